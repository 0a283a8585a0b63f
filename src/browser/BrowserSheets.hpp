#pragma once

#include "browser/SheetMenu.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

class FileManagerController;

// The browser's action sheets, built from entries that carry their own action: the item sheet (what
// can be done with the chosen items) and the folder sheet (what can be brought into the folder). The
// unzip and delete sheets belong to their flows, through sheet().
class BrowserSheets {
public:
    explicit BrowserSheets(FileManagerController& screen) : screen_(screen) {}

    void showItemSheet();
    void showFolderSheet();
    // The one sheet on screen.
    SheetMenu& menu() { return menu_; }

    // Every existing item is a file with `extension` (compared in lower case); missing items are passed over.
    static bool allOfKind(const std::vector<std::string>& paths, std::string_view extension);
    // Pictures and films the photo library takes.
    static bool isSupportImportToPhotoLib(const std::vector<std::string>& paths);

private:
    FileManagerController& screen_;
    SheetMenu menu_;
};

} // namespace vx::browser
