#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace vx::platform::pasteboard {

// Files and pictures another program put on the desktop's clipboard, beside the application's own
// pasteboard. A desktop host supplies it; without one nothing outside is offered. Main thread only.
class ExternalClipboard {
public:
    // What was fetched: the files' paths, or one picture as PNG bytes. `cut` when the other program
    // cut the files: a paste moves them.
    struct Items {
        std::vector<std::filesystem::path> files;
        std::vector<std::uint8_t> picture;
        bool cut = false;
    };
    // Posted (no object) when what other programs offer changes, so that a Paste item follows it.
    static constexpr std::string_view kChangedNotification = "ExternalClipboardChanged";

    virtual ~ExternalClipboard() = default;

    // Whether another program's files or a picture are on the clipboard now.
    virtual bool hasItems() const = 0;
    // Starts fetching them and answers true; `received` gets them later, on the main thread. False
    // (and `received` never runs) when there are none.
    virtual bool fetchItems(std::function<void(Items)> received) = 0;
    // The files another program cut were moved here: a cut is used once, so the clipboard is
    // emptied, as file managers do after pasting a cut, and no later paste finds them gone.
    virtual void cutPasted() {}

    // The desktop's clipboard while a host offers one, else null.
    static ExternalClipboard* current() { return current_; }
    static void setCurrent(ExternalClipboard* clipboard) { current_ = clipboard; }

private:
    static inline ExternalClipboard* current_ = nullptr;
};

} // namespace vx::platform::pasteboard
