#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vx::platform::pasteboard {

// The system-wide pasteboard as the application sees it. Without a desktop session the store lives in
// the process, which is all the copy/cut list between screens needs.
class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    // The text on the pasteboard, or nullopt when it holds none.
    std::optional<std::string> string() const;
    // Replaces whatever the pasteboard held.
    void setString(std::string text);
    // Empties the pasteboard (it then holds no text at all).
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

} // namespace vx::platform::pasteboard
