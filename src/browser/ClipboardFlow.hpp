#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::browser {

class FileManagerController;

// Copy, cut and paste in the browser: the copy list on the pasteboard, pasting it into a folder as a
// job, what other programs hand over (files, a picture, dropped items), pasted text and pictures, and
// the copy-to and move-to destination picker. Locked items are asked for before they are listed.
class ClipboardFlow {
public:
    // How the last paste of the copy list ended.
    enum class PasteOutcome { None, Done, Cancelled, Refused };

    explicit ClipboardFlow(FileManagerController& screen) : screen_(screen) {}

    // The chosen items onto the copy list, to be copied or moved by the next paste.
    void copy();
    void cut();
    // Lists the chosen items at once (their locks were asked for) and leaves edit mode.
    void keep(bool isCopy);
    // Copy to or move to a folder the destination picker chooses.
    void copyToFolder();
    void moveToFolder();
    // The toolbar's Paste: other programs' files or picture on the desktop's clipboard, else the copy
    // list, else the pasteboard's text as a new text file.
    void pasteFile();
    // Checks the copy list on the main thread (a refusal changes nothing), then copies or moves as a
    // job into the chosen folder (or the shown one), told to the screen when it ends.
    void pasteAction();
    // Items another program hands over, copied (moved when it cut them) into the folder under the
    // busy overlay; a notice names what was not copied.
    void importOutsideItems(std::vector<std::filesystem::path> items, bool move = false);
    PasteOutcome lastPasteOutcome() const { return lastPasteOutcome_; }

    static bool isCanPaste();

    // The answer of a picture job: the busy box goes and the list shows the pictures written.
    void picturesSaved(const std::vector<std::string>& written);

private:
    void paste();
    void openPicker(bool move);
    // Encoded pictures (PNG, JPEG, …) saved into the folder as new JPEG files ("Picture.jpg").
    void pasteImages(const std::vector<std::vector<std::uint8_t>>& images);
    void pasteText(const std::string& text);
    // Other programs' files or picture on the desktop's clipboard, fetched and then imported or
    // saved; false when there are none.
    bool pasteFromOutsideClipboard();

    FileManagerController& screen_;
    PasteOutcome lastPasteOutcome_ = PasteOutcome::None;
};

} // namespace vx::browser
