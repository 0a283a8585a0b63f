/*
 * Runs the rename and new-folder modal. setFilesName or createControl builds one RenameTextView
 * per entry, tagged with its section index, and the table shows one single-row section per editor.
 * Done, or Return at a desktop keyboard, calls save. save checks every name (not blank, a single
 * segment, no duplicate, not taken) before handing any creation or rename to the delegate. Renames
 * finish asynchronously: working_ blocks a second save, and the alive_ flag lets the completion
 * tell whether the screen still exists.
 */
#include "browser/RenameMutipleController.hpp"

#include "browser/ItemName.hpp"
#include "common/CommonUtil.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

namespace {

// lstat examines a symbolic link itself, so a link to a folder does not count as a folder here.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For example, "/a/b/c.txt" gives "/a/b".
std::string parentFolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

RenameMutipleController::RenameMutipleController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

// A pending rename callback holds only a weak copy of alive_. That copy expires once this object's
// member is destroyed, and the callback checks for this. The table's data source and delegate are
// cleared so the table stops calling into this object.
RenameMutipleController::~RenameMutipleController() {
    *alive_ = false;
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void RenameMutipleController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    // The same factory is registered under both the phone and tablet nib names. The nib name
    // passed in becomes the controller's.
    for (const auto name : {kNibName, kNibNameTablet})
        registry.registerScreen(std::string(name), [](const std::string& nibName) {
            return std::make_shared<RenameMutipleController>(nibName);
        });
}

std::shared_ptr<RenameTextView> RenameMutipleController::makeEditor(const std::string& name, bool isDir) {
    auto editor = std::make_shared<RenameTextView>(ui::Rect(8, 5, 304, 34), name, isDir);
    // The section index is the number of editors so far, so editors must be appended in order.
    // setFilesName clears the list first so indices start at 0.
    editor->setIndexPath({static_cast<int>(txtControls_.size()), 0});
    editor->setDelegate(this);
    editor->setAutoresizingMask(ui::FlexibleWidth);
    return editor;
}

void RenameMutipleController::setFilesName(const std::vector<std::string>& paths) {
    files_ = paths;
    txtControls_.clear();
    for (const auto& path : files_)
        txtControls_.push_back(makeEditor(CommonUtil::getFileName(path), isFolder(path)));
}

void RenameMutipleController::createControl() {
    // A blank path keeps files_ and txtControls_ the same length. titleForHeader relies on this
    // for new-folder sections.
    files_.emplace_back();
    txtControls_.push_back(makeEditor({}, true));
}

void RenameMutipleController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    if (isCreate_) {
        setTitle(localizedString("NewFolderName"));
        // A blank entry is added only when no entries were given beforehand.
        if (files_.empty())
            createControl();
    } else {
        setTitle(localizedString("Rename"));
    }
    navigationItem().setTitle(title());
    createCancel();
    shell::CommonUtil::createRightDoneItem(*this, [this] { save(); });
    tableView_ = std::make_shared<ui::TableView>(view()->bounds());
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
    tableView_->reloadData();
}

void RenameMutipleController::viewDidAppear(bool animated) {
    AppOtherUIViewController::viewDidAppear(animated);
    if (!txtControls_.empty())
        txtControls_.front()->becomeFirstResponder();
}

int RenameMutipleController::numberOfSections(ui::TableView&) {
    return static_cast<int>(txtControls_.size());
}

// Sections out of range get no header. In create mode, headers are numbered from 1: section 0
// shows "…[1]".
std::optional<std::string> RenameMutipleController::titleForHeader(ui::TableView&, int section) {
    if (section < 0 || static_cast<std::size_t>(section) >= files_.size())
        return std::nullopt;
    if (isCreate_)
        return localizedString("NewFolderName") + "[" + std::to_string(section + 1) + "]";
    return CommonUtil::getFileName(files_[static_cast<std::size_t>(section)]);
}

std::shared_ptr<ui::TableViewCell> RenameMutipleController::cellForRow(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) {
    // The identifier is unique per section and row, so each cell keeps its own editor. The editor
    // is added only when it is not already inside this cell.
    const std::string identifier =
        "Cell" + std::to_string(indexPath.section) + "_" + std::to_string(indexPath.row);
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell)
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    if (indexPath.section >= 0 && static_cast<std::size_t>(indexPath.section) < txtControls_.size()) {
        const auto& editor = txtControls_[static_cast<std::size_t>(indexPath.section)];
        if (editor->superview() != cell->contentView().get())
            cell->contentView()->addSubview(editor);
    }
    return cell;
}

void RenameMutipleController::textFieldDidReturnWithIndexPath(const ui::IndexPath& indexPath) {
    // At a desktop keyboard Return confirms, as the Done item does.
    if (ui::Application::sharedApplication().isInDesktopWindow()) {
        save();
        return;
    }
    const auto section = static_cast<std::size_t>(indexPath.section);
    // On the last entry, Return adds a new entry and moves the keyboard to it in create mode; in
    // rename mode it only closes the keyboard. On any other entry, the keyboard moves to the next
    // one.
    if (section + 1 >= txtControls_.size()) {
        if (!txtControls_.empty())
            txtControls_.back()->resignFirstResponder();
        if (isCreate_) {
            createControl();
            if (tableView_)
                tableView_->reloadData();
            txtControls_.back()->becomeFirstResponder();
        }
        return;
    }
    txtControls_[section + 1]->becomeFirstResponder();
}

// `key` is a string-table key. An entry out of range only shows the alert.
void RenameMutipleController::refuse(std::size_t entry, std::string_view key) {
    shell::MessageUtil::alertMsg(localizedString(key));
    if (entry < txtControls_.size())
        txtControls_[entry]->becomeFirstResponder();
}

void RenameMutipleController::save() {
    // Ignored while a rename is running, during a search, or when no delegate is set.
    if (working_ || isSearching() || !delegate_)
        return;
    for (const auto& editor : txtControls_)
        editor->resignFirstResponder();
    if (isCreate_)
        saveFolders();
    else
        saveRenames();
}

// Blank entries are skipped untrimmed, so a name of spaces is still checked. The whole batch is
// checked before any folder is made: for "A", "", "A", the third entry is refused as FileExists.
// If a later creation fails, folders made earlier remain, and the alert points at the failing
// entry.
void RenameMutipleController::saveFolders() {
    std::vector<std::pair<std::size_t, std::string>> names;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < txtControls_.size(); ++i) {
        const std::string name = txtControls_[i]->text();
        if (name.empty())
            continue;
        if (!ItemName::isSingleSegment(name))
            return refuse(i, ItemName::kRefusedKey);
        if (!seen.insert(name).second || delegate_->isNameTaken(name))
            return refuse(i, "FileExists");
        names.emplace_back(i, name);
    }
    // When every entry is blank, the first entry is refused.
    if (names.empty())
        return refuse(0, "NameNotNull");
    for (const auto& [entry, name] : names)
        if (!delegate_->createFolder(name, std::nullopt, nullptr))
            return refuse(entry, ItemName::kRefusedKey);
    finish();
}

// A blank name is refused here after trimming. Targets are compared as full paths in each item's
// own folder: /x/a and /y/b may both become "c", but /x/a and /x/b may not. Entries whose target
// equals their path are dropped. If none remain, nothing happens and the screen stays open.
void RenameMutipleController::saveRenames() {
    std::vector<std::pair<std::string, std::string>> renames;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < txtControls_.size() && i < files_.size(); ++i) {
        const std::string name = txtControls_[i]->text();
        if (StringUtil::trim(name).empty())
            return refuse(i, "NameNotNull");
        if (!ItemName::isSingleSegment(name))
            return refuse(i, ItemName::kRefusedKey);
        const std::string target = (std::filesystem::path(parentFolderOf(files_[i])) / name).string();
        if (!seen.insert(target).second)
            return refuse(i, "FileExists");
        if (target != files_[i])
            renames.emplace_back(files_[i], name);
    }
    if (renames.empty())
        return;
    // working_ is set before the call, so a save or cancel during the work sees it.
    working_ = true;
    startAnimating();
    std::weak_ptr<bool> alive = alive_;
    // The outcome names no entry, so NameTaken and Failed point at the first entry. Cancelled only
    // clears the busy state.
    delegate_->renameItems(std::move(renames), [this, alive](RenameOutcome outcome) {
        if (alive.expired())
            return;
        working_ = false;
        stopAnimating();
        switch (outcome) {
        case RenameOutcome::Done:
            finish();
            break;
        case RenameOutcome::NameTaken:
            refuse(0, "FileExists");
            break;
        case RenameOutcome::Failed:
            refuse(0, "RenameFailed");
            break;
        case RenameOutcome::Cancelled:
            break;
        }
    });
}

// Closes through the base cancelAct, skipping this class's override, so no cancelRename is sent.
void RenameMutipleController::finish() {
    AppOtherUIViewController::cancelAct();
}

// A running rename is cancelled at the delegate before the screen closes.
void RenameMutipleController::cancelAct() {
    if (working_ && delegate_)
        delegate_->cancelRename();
    working_ = false;
    AppOtherUIViewController::cancelAct();
}

} // namespace vx::browser
