#pragma once

namespace vx::browser {

class FileManagerController;

// Files and pictures another program put on the desktop's clipboard: the browser's Paste takes them
// before its own pasteboard. The desktop host supplies it; without one there is nothing outside.
// Main thread only.
class IOutsideClipboard {
public:
    virtual ~IOutsideClipboard() = default;
    virtual bool hasItems() const = 0;
    // Starts copying them into the browser's folder; false when there are none.
    virtual bool pasteInto(FileManagerController& browser) = 0;
};

} // namespace vx::browser
