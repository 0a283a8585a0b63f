#pragma once

#include <functional>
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
    // Told of each change (the new text, nullopt when emptied) on the thread that made it, outside
    // the lock: a desktop host mirrors the pasteboard onto the system clipboard. Empty clears it.
    void setObserver(std::function<void(const std::optional<std::string>&)> observer);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::function<void(const std::optional<std::string>&)> observer_;
};

} // namespace vx::platform::pasteboard
