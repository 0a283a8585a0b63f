/*
 * Runs the copy and cut destination picker as a folder browser whose Done pastes the copy list
 * into the shown folder. viewDidLoad writes a prompt naming the operation and the source folder,
 * and puts Done on the right. saveCategory pauses the source's watcher, unlocks the screen once,
 * and starts the clipboard's paste. When the paste ends, pasteActionEnd reloads the source, locks
 * the screen again and goes through cancelAct, which resumes the source's watcher and closes.
 * holding_ pairs each unLockScreen with exactly one lockScreen.
 */
#include "browser/FileTransferController.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/ControlUtil.hpp"

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using shell::ControlUtil;

FileTransferController::FileTransferController(std::string nibName)
    : FileManagerController(std::move(nibName)) {}

void FileTransferController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<FileTransferController>(nibName);
    });
}

void FileTransferController::viewDidLoad() {
    FileManagerController::viewDidLoad();
    // source_ may be null; an empty folder path is the documents folder itself and is shown as
    // "/".
    std::string from = source_ ? source_->folderpath() : std::string();
    if (from.empty())
        from = "/";
    // A non-zero transfer type reads as Cut and zero as Copy, giving a prompt such as "Cut From
    // /Photos" with the words localized.
    navigationItem().setPrompt(localizedString(transferType() != 0 ? "Cut" : "Copy") + " " +
                               localizedString("From") + " " + from);
    shell::CommonUtil::createRightDoneItem(*this, [this] { saveCategory(); });
    // Only the picker at the documents folder gets a Cancel item; a picker for a subfolder clears
    // its left item instead.
    if (folderpath().empty())
        createCancel();
    else
        navigationItem().setLeftBarButtonItem(nullptr);
}

void FileTransferController::createToolbarItems(bool) {
    // Only the name and type orders show the ascending picture; every other display type shows the
    // descending one.
    const bool ascending = displayType() == DisplayByName || displayType() == DisplayByType;
    const std::string_view orderImage = ascending ? kOrderAscImage : kOrderDecImage;
    auto order = ControlUtil::createCustomBarButtonItem(
        std::string(orderImage), [this] { orderChange(); }, this);
    // The listing's direction is read from this item's picture.
    keepToolItem(kOrderItem, order, orderImage);
    auto folder = ControlUtil::createCustomBarButtonItem(
        "NewFolder.png", [this] { addFolder(); }, this);
    ViewController::setToolbarItems(
        {order, ControlUtil::createSpaceItem(), folder, ControlUtil::createSpaceItem()}, false);
}

std::shared_ptr<FileManagerController> FileTransferController::createFileManager() {
    // Each subfolder picker carries the same source and transfer type, so Done at any depth pastes
    // the same way.
    auto picker = std::make_shared<FileTransferController>();
    picker->setSource(source_);
    picker->setTransferType(transferType());
    return picker;
}

void FileTransferController::saveCategory() {
    if (source_)
        source_->clearWatcher();
    // A second Done before the paste ends does not unlock again, and pasteActionEnd relocks only
    // when this flag is set.
    if (!holding_) {
        unLockScreen();
        holding_ = true;
    }
    selectedRows().clear();
    clipboard().pasteAction();
}

void FileTransferController::pasteActionEnd(bool) {
    // A copy may have landed in the folder the source shows (or one inside it): its rows and count
    // are read again, as after a move.
    if (source_)
        source_->reloadData();
    if (holding_) {
        lockScreen();
        holding_ = false;
    }
    cancelAct();
}

// Runs on every close, paste or not, so the source's watcher is reloaded even when saveCategory
// never paused it.
void FileTransferController::cancelAct() {
    if (source_)
        source_->loadWatcher();
    // From a picker pushed for a subfolder this closes the whole modal stack.
    FileManagerController::cancelAct();
}

} // namespace vx::browser
