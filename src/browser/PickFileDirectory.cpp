/*
 * A listing screen for picking a folder, or files with or without folders. It is pushed once per
 * folder level, and every level shares one delegate whose selectedRows carries the picks across
 * screens. Tapping a row toggles it in that list and updates its checkmark; Done hands the picks,
 * or the current folder path, to the delegate and dismisses. Locked items go through two alert
 * tags: one for a single locked row, remembered in the pending fields, and one for the chain of
 * locked items under a folder being chosen.
 */
#include "browser/PickFileDirectory.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FolderReader.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

PickFileDirectory::PickFileDirectory(std::string nibName) : FileManagerBaseController(std::move(nibName)) {}

PickFileDirectory::~PickFileDirectory() = default;

// Parent "Music" and folder "Live" join into "Music/Live"; the root screen, with both empty, gives
// an empty string.
std::string PickFileDirectory::relativeFolder() const {
    if (parentpath().empty())
        return folderpath();
    if (folderpath().empty())
        return parentpath();
    return appendPathComponent(parentpath(), folderpath());
}

bool PickFileDirectory::isSelected(const std::string& path) const {
    if (!delegate_)
        return false;
    const auto& rows = delegate_->selectedRows();
    return std::find(rows.begin(), rows.end(), path) != rows.end();
}

void PickFileDirectory::viewDidLoad() {
    FileManagerBaseController::viewDidLoad();
    // Folder picking always has Done; the file modes show it only while something is picked.
    if (picktype_ == PickFolder)
        shell::CommonUtil::createRightDoneItem(*this, [this] { saveCategory(); });
    // Only the first screen, whose folder name is empty, gets Cancel.
    if (folderpath().empty())
        createCancel();
}

void PickFileDirectory::viewWillAppear(bool animated) {
    FileManagerBaseController::viewWillAppear(animated);
    // Refreshed on reappearing because a deeper screen may have changed the shared selection.
    isCreateRightButton();
}

void PickFileDirectory::isCreateRightButton() {
    if (picktype_ == PickFolder)
        return;
    if (delegate_ && !delegate_->selectedRows().empty())
        shell::CommonUtil::createRightDoneItem(*this, [this] { saveCategory(); });
    else
        navigationItem().setRightBarButtonItem(nullptr);
}

void PickFileDirectory::saveCategory() {
    if (picktype_ != PickFolder) {
        // A copy is taken because cancelAct clears the delegate's rows.
        const std::vector<std::string> chosen =
            delegate_ ? delegate_->selectedRows() : std::vector<std::string>{};
        if (delegate_)
            delegate_->saveMusicListFile(chosen);
        cancelAct();
        return;
    }
    // The shown folder itself and the locked items inside it.
    if (getAllPasswordFilesBySelect({fullFolderPath()}) > 0) {
        // getAllPasswordFilesBySelect fills passwordRows; the first entry is asked here, and the
        // rest chain in clickedButtonAtIndex.
        openCheckPasswordAlert(kChoosePasswordTag, passwordRows().front());
        return;
    }
    saveCategory(relativeFolder());
}

void PickFileDirectory::saveCategory(const std::string& relativePath) {
    if (delegate_)
        delegate_->selectDirectory(relativePath);
    cancelAct();
}

void PickFileDirectory::cancelAct() {
    if (delegate_)
        delegate_->selectedRows().clear();
    // Holds a reference to this screen until the function returns, so dismissing it cannot destroy
    // it mid-call.
    const auto keep = shared_from_this();
    dismissModalViewControllerAnimated(false);
}

void PickFileDirectory::askOpenPassword(const std::string& path, const IndexPath& indexPath, bool open) {
    // Remembered so the alert's answer knows which row to act on, and how.
    pendingPath_ = path;
    pendingIndexPath_ = indexPath;
    pendingOpen_ = open;
    openCheckPasswordAlert(kOpenPasswordTag, path);
}

void PickFileDirectory::didSelectRow(ui::TableView&, const IndexPath& indexPath) {
    const auto item = getItem(indexPath);
    if (!item)
        return;
    // A locked file is guarded as a locked folder is: picking it hands it out.
    if (FileManagerUtil::isPasswordFile(*item)) {
        // After a right password, the row is selected just as a tap would select it.
        askOpenPassword(*item, indexPath, false);
        return;
    }
    tableSelect(*item, indexPath);
}

void PickFileDirectory::accessoryButtonTapped(ui::TableView&, const IndexPath& indexPath) {
    const auto item = getItem(indexPath);
    // The detail button acts only on folders and always enters the folder, whatever the pick type.
    if (!item || !isDirectory(*item))
        return;
    if (FileManagerUtil::isPasswordFile(*item)) {
        askOpenPassword(*item, indexPath, true);
        return;
    }
    pushSelfController(*item);
}

void PickFileDirectory::tableSelect(const std::string& path, const IndexPath& indexPath) {
    const bool isDir = isDirectory(path);
    // Folder mode only enters folders and ignores files. Files mode enters folders and toggles
    // files. Files-and-folders mode toggles anything, and folders are entered only by the detail
    // button.
    switch (picktype_) {
    case PickFolder:
        if (isDir)
            pushSelfController(path);
        break;
    case PickFiles:
        if (isDir)
            pushSelfController(path);
        else
            selectFile(path, indexPath, false);
        break;
    default:
        selectFile(path, indexPath, isDir);
        break;
    }
}

void PickFileDirectory::selectFile(const std::string& path, const IndexPath& indexPath, bool isDir) {
    if (!delegate_)
        return;
    auto& rows = delegate_->selectedRows();
    auto cell = defaultTable()
                    ? std::dynamic_pointer_cast<FileListCell>(defaultTable()->cellForRow(indexPath))
                    : nullptr;
    // Unpicking restores the detail button for a folder in files-and-folders mode, and otherwise
    // clears the accessory.
    if (const auto found = std::find(rows.begin(), rows.end(), path); found != rows.end()) {
        rows.erase(found);
        if (cell)
            cell->setAccessoryType(picktype_ == PickFilesAndFolders && isDir
                                       ? ui::TableViewCellAccessoryType::DetailDisclosureButton
                                       : ui::TableViewCellAccessoryType::None);
    } else {
        rows.push_back(path);
        if (cell)
            cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        if (picktype_ == PickFilesAndFolders && isDir) {
            // A chosen folder stands for everything in it.
            const std::string prefix = path + "/";
            // Picking "/A" drops an already picked "/A/x.mp3"; because of the trailing slash, "/A"
            // itself and "/AB" stay. Empty entries are dropped as well.
            for (std::size_t i = rows.size(); i-- > 0;)
                if (rows[i].empty() || rows[i].compare(0, prefix.size(), prefix) == 0)
                    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    isCreateRightButton();
}

std::shared_ptr<PickFileDirectory> PickFileDirectory::createPickFileDirectory() {
    return std::make_shared<PickFileDirectory>(std::string(kNibName));
}

std::shared_ptr<PickFileDirectory> PickFilesController::createPickFileDirectory() {
    return std::make_shared<PickFilesController>(std::string(kNibName));
}

void PickFileDirectory::pushSelfController(const std::string& folder) {
    auto* nav = navigationController();
    if (!nav)
        return;
    auto next = createPickFileDirectory();
    next->setFileterType(fileterType());
    next->setPicktype(picktype_);
    next->setDelegate(delegate_);
    // The new screen gets only the folder's own name, with this screen's relative folder as its
    // parent, so its relativeFolder is the nested path.
    next->setFolderpath(CommonUtil::getFileName(folder));
    next->setParentpath(relativeFolder());
    nav->pushViewController(next, true);
}

// Cells are drawn from the shared selection, so picks made on another screen show here too.
void PickFileDirectory::handleCell(FileListCell& cell, bool isDir, const std::string& path) {
    if (isSelected(path))
        cell.setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    else
        cell.setAccessoryType(isDir ? ui::TableViewCellAccessoryType::DetailDisclosureButton
                                    : ui::TableViewCellAccessoryType::None);
}

void PickFileDirectory::alertWrongPassword(const std::string& shownPath) {
    shell::MessageUtil::alertMsg("'" + shownPath + "' " + localizedString("PasswordIsError"));
}

void PickFileDirectory::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    auto* field = passwordTxt();
    if (alert.tag() == kOpenPasswordTag) {
        // Button 0 ends the question with nothing done.
        if (index == 0)
            return;
        if (!field)
            return;
        field->resignFirstResponder();
        const std::string path = pendingPath_;
        // A wrong password is told, and nothing else happens.
        if (!FileManagerUtil::checkFilePassword(path, field->text())) {
            alertWrongPassword(FileOpertion::getDocumentRelativePath(path));
            return;
        }
        if (pendingOpen_)
            pushSelfController(path);
        else
            tableSelect(path, pendingIndexPath_);
        return;
    }
    if (alert.tag() == kChoosePasswordTag) {
        if (field)
            field->resignFirstResponder();
        // Button 0, or an empty chain, abandons the choice.
        if (index == 0 || passwordRows().empty()) {
            passwordRows().clear();
            return;
        }
        const std::string path = passwordRows().front();
        if (!field || !FileManagerUtil::checkFilePassword(path, field->text())) {
            alertWrongPassword(getAlertRelativePath(path));
            passwordRows().clear();
            return;
        }
        passwordRows().erase(passwordRows().begin());
        // After the last right answer, the shown folder itself is chosen.
        if (!passwordRows().empty())
            openCheckPasswordAlert(kChoosePasswordTag, passwordRows().front());
        else
            saveCategory(relativeFolder());
    }
}

} // namespace vx::browser
