#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    // Pictures on the pasteboard, each as its file bytes (PNG, JPEG, ...); none when it holds text.
    std::vector<std::vector<std::uint8_t>> images() const;
    // Replaces whatever the pasteboard held.
    void setImages(std::vector<std::vector<std::uint8_t>> images);
    // Empties the pasteboard (it then holds no text and no pictures).
    void clear();
    // Told of each change (the new text, nullopt when emptied) on the thread that made it, outside
    // the lock: a desktop host mirrors the pasteboard onto the system clipboard. Empty clears it.
    void setObserver(std::function<void(const std::optional<std::string>&)> observer);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::vector<std::vector<std::uint8_t>> images_;
    std::function<void(const std::optional<std::string>&)> observer_;
};

} // namespace vx::platform::pasteboard
