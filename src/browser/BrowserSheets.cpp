/*
 * Builds the browser's two action sheets from entries that each carry their own action. Which
 * entries appear depends on the chosen items, the screen's edit mode, the clipboard, the camera
 * and the Bluetooth connection. Each action captures the screen by reference and calls into one of
 * its flows (clipboard, deletion, imports, archive, opener, edits), so the screen must outlive the
 * sheet. The two static checks decide the entries that depend on the items' kind.
 */
#include "browser/BrowserSheets.hpp"

#include "browser/FileManagerController.hpp"
#include "common/PathPrimitives.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/IAppDelegate.hpp"

#include <set>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using Style = SheetMenu::Style;

// Missing items are skipped, so an empty list or one of only missing paths answers true. A folder
// or any other extension answers false at once; for example {"a.ZIP", "b.zip"} lowers both to
// "zip" and passes.
bool BrowserSheets::allOfKind(const std::vector<std::string>& paths, std::string_view extension) {
    for (const auto& path : paths) {
        if (!somethingAt(path))
            continue;
        if (FileManagerBaseController::isDirectory(path) ||
            lowerAscii(CommonUtil::getFileExtension(path)) != extension)
            return false;
    }
    return true;
}

// Unlike allOfKind, a missing item is not passed over: its extension alone decides, and any folder
// refuses the whole list.
bool BrowserSheets::isSupportImportToPhotoLib(const std::vector<std::string>& paths) {
    static const std::set<std::string, std::less<>> kinds{"mp4",  "mov", "m4v", "3gp", "jpg",
                                                          "jpeg", "bmp", "gif", "ico", "png"};
    for (const auto& path : paths)
        if (FileManagerBaseController::isDirectory(path) ||
            !kinds.contains(lowerAscii(CommonUtil::getFileExtension(path))))
            return false;
    return true;
}

void BrowserSheets::showItemSheet() {
    auto& screen = screen_;
    const auto& chosen = screen.selectedRows();
    std::vector<SheetMenu::Entry> entries;
    // Entries show in the order they are added, and each title is looked up in the string table.
    const auto add = [&entries](const char* key, std::function<void()> run) {
        entries.push_back({localizedString(key), Style::Plain, std::move(run)});
    };
    auto* app = shell::IAppDelegate::sharedAppDelegate();
    if (auto* transfer = app ? app->transferDelete() : nullptr; transfer && transfer->isConnected())
        add("Send files via Bluetooth", [&screen] { screen.imports().sendViaBluetooth(); });
    if (!screen.isEditing())
        add("Delete", [&screen] { screen.deletion().showSheet(); });
    add("Copy", [&screen] { screen.clipboard().copy(); });
    add("Cut", [&screen] { screen.clipboard().cut(); });
    add("Email", [&screen] { screen.imports().emailFiles(); });
    if (ClipboardFlow::isCanPaste())
        add("Paste", [&screen] { screen.clipboard().pasteFile(); });
    add("Rename", [&screen] { screen.edits().renameFiles(); });
    // Zip is tested first, so a list that passes both checks gets only UnZip.
    if (allOfKind(chosen, "zip"))
        add("UnZip", [&screen] { screen.archive().decompress(); });
    else if (allOfKind(chosen, "vcf"))
        add("Import into address book", [&screen] { screen.imports().importIntoAddressBook(); });
    if (screen.isCanOpenIn())
        add("Open In...", [&screen] {
            // The rows are read again when tapped, and only the first chosen item is handed over.
            if (!screen.selectedRows().empty())
                screen.opener().handOpenIn(screen.selectedRows().front());
        });
    if (isSupportImportToPhotoLib(chosen))
        add("ImportToPhotoLibrary", [&screen] { screen.imports().importIntoPhotoLibrary(); });
    entries.push_back({localizedString("Cancel"), Style::Cancel, [&screen] {
                           // In edit mode Cancel keeps the chosen rows; otherwise it clears them
                           // and the table's highlight.
                           if (screen.isEditing())
                               return;
                           screen.selectedRows().clear();
                           // Nothing is acted on: nothing stays highlighted.
                           if (const auto& table = screen.defaultTable())
                               if (const auto selected = table->indexPathForSelectedRow())
                                   table->deselectRow(*selected, false);
                       }});
    menu_.showInView({}, std::move(entries), screen.defaultTable().get());
}

void BrowserSheets::showFolderSheet() {
    auto& screen = screen_;
    std::vector<SheetMenu::Entry> entries{
        {localizedString("PhotoLibrary"), Style::Plain, [&screen] { screen.imports().openPhotoLibrary(); }}};
    // Camera is offered only where the device reports one; the Cancel entry carries no action.
    if (ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera))
        entries.push_back(
            {localizedString("Camera"), Style::Plain, [&screen] { screen.imports().openCamera(); }});
    entries.push_back(
        {localizedString("Bookmarks"), Style::Plain, [&screen] { screen.opener().openBookMark(); }});
    entries.push_back({localizedString("Cancel"), Style::Cancel});
    menu_.showFromItem({}, std::move(entries),
                       screen.toolItem(FileManagerController::kActionItemNoEdit).get());
}

} // namespace vx::browser
