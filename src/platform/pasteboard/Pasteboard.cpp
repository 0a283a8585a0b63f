/*
 * Keeps one in-process pasteboard holding either text or pictures, never both, under a mutex. Each
 * setter changes the contents and copies the observer while locked, then calls that copy after
 * unlocking. An observer can therefore read or change the pasteboard without deadlocking.
 */
#include "platform/pasteboard/Pasteboard.hpp"

namespace vx::platform::pasteboard {

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard board;
    return board;
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void Pasteboard::setString(std::string text) {
    std::function<void(const std::optional<std::string>&)> observer;
    std::optional<std::string> now;
    {
        std::lock_guard lock(mutex_);
        // Setting text discards any pictures, which keeps text and pictures mutually exclusive.
        text_ = std::move(text);
        images_.clear();
        observer = observer_;
        // The text is copied while locked, so the observer sees this change even if another thread
        // writes before it runs.
        now = text_;
    }
    if (observer)
        observer(now);
}

std::vector<std::vector<std::uint8_t>> Pasteboard::images() const {
    std::lock_guard lock(mutex_);
    return images_;
}

void Pasteboard::setImages(std::vector<std::vector<std::uint8_t>> images) {
    std::function<void(const std::optional<std::string>&)> observer;
    {
        std::lock_guard lock(mutex_);
        text_.reset();
        images_ = std::move(images);
        observer = observer_;
    }
    if (observer)
        observer(std::nullopt);
}

void Pasteboard::clear() {
    std::function<void(const std::optional<std::string>&)> observer;
    {
        std::lock_guard lock(mutex_);
        text_.reset();
        images_.clear();
        observer = observer_;
    }
    if (observer)
        observer(std::nullopt);
}

void Pasteboard::setObserver(std::function<void(const std::optional<std::string>&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

} // namespace vx::platform::pasteboard
