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
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    images_.clear();
}

std::vector<std::vector<std::uint8_t>> Pasteboard::images() const {
    std::lock_guard lock(mutex_);
    return images_;
}

void Pasteboard::setImages(std::vector<std::vector<std::uint8_t>> images) {
    std::lock_guard lock(mutex_);
    text_.reset();
    images_ = std::move(images);
}

void Pasteboard::clear() {
    std::lock_guard lock(mutex_);
    text_.reset();
    images_.clear();
}

} // namespace vx::platform::pasteboard
