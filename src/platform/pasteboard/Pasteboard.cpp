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
}

void Pasteboard::clear() {
    std::lock_guard lock(mutex_);
    text_.reset();
}

} // namespace vx::platform::pasteboard
