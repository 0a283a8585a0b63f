/*
 * The browser screen built on the shared listing base. It registers its screens and builds two
 * toolbars, one for browsing and one for edit mode with rows chosen, keeping each item by name in
 * a dictionary beside its image name. The edit-mode choice lives in selectedRows_, not in the
 * table: taps, long presses and swipe deletes fill it and hand the work to clipboard_, archive_,
 * deletion_, opener_, gate_ and search_. Jobs drive the busy overlay through startAnimating,
 * stopAnimating and the progress callbacks, which also swap the right bar button between edit and
 * cancel.
 */
#include "browser/FileManagerController.hpp"

#include "browser/AddFile.hpp"
#include "browser/FileManagerController_ipad.hpp"
#include "browser/FileTransferController.hpp"
#include "browser/RenameMutipleController.hpp"
#include "platform/ui/DropEvent.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/pasteboard/ExternalClipboard.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/GlobalUtil.hpp"
#include "shell/UActivityView.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using shell::ControlUtil;

namespace {

// Set once at start-up, read by Cancel on the main thread.
std::atomic<IBackgroundImport*> gBackgroundImport{nullptr};

using platform::foundation::lowerAscii;

// Uses lstat, so a link (even one to a file) and a folder are not regular files; an empty path is
// false without a system call.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

FileManagerController::FileManagerController(std::string nibName)
    : FileManagerBaseController(std::move(nibName)) {}

// Runs the same release as viewDidUnload, so it may run a second time after it; each step resets,
// clears, cancels or dismisses.
FileManagerController::~FileManagerController() {
    releaseObjectsFileManager();
}

// Registers the phone and tablet factories and then the screens this one presents. Without
// RenameMutipleController::registerScreens, addFolder finds nothing registered and does nothing.
void FileManagerController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    registry.registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<FileManagerController>(nibName);
    });
    registry.registerScreen(
        std::string(FileManagerController_ipad::kNibName),
        [](const std::string& nibName) { return std::make_shared<FileManagerController_ipad>(nibName); });
    RenameMutipleController::registerScreens();
    AddFile::registerScreens();
    FileTransferController::registerScreens();
}

// ---- Lifecycle -----------------------------------------------------------------------------------

void FileManagerController::viewDidLoad() {
    FileManagerBaseController::viewDidLoad();
    // Only the top-level folder named "inbox", compared ASCII case-insensitively ("Inbox",
    // "INBOX"), gets the no-permission suffix in its title.
    if (parentpath().empty() && lowerAscii(folderpath()) == "inbox") {
        const std::string title = folderpath() + "(" + localizedString("Nopermission") + ")";
        setTitle(title);
        navigationItem().setTitle(title);
    }
    navigationItem().setRightBarButtonItem(editButtonItem());
    // Built once here; setEditItemOrCancelItem puts it in place of the right item while a search
    // runs.
    listOrCancelButton_ = ControlUtil::createSystemBarButtonItem(
        ui::SystemItemCancel, [this] { cancelAction(); }, this);
    // Paste is re-enabled or disabled whenever the outside clipboard reports a change, not only
    // when the screen appears.
    outsideClipboardObserver_ = platform::foundation::ScopedObserver(
        std::string(platform::pasteboard::ExternalClipboard::kChangedNotification), nullptr,
        [this](const platform::foundation::Notification&) { setPasteItemEnabled(); });
}

void FileManagerController::viewWillAppear(bool animated) {
    FileManagerBaseController::viewWillAppear(animated);
    setPasteItemEnabled();
    // A screen left in edit mode by an action it started comes back out of edit mode, with its
    // selection cleared by setEditing.
    if (editing_ && isAction_) {
        isAction_ = false;
        setEditing(false, true);
    }
    // The search bar starts tucked under the navigation bar; later the user's position stays.
    if (!isHadLoaded_ && defaultTable())
        defaultTable()->setContentOffset(ui::Point{0, SearchSegmentView::kSearchBarHeight});
    isHadLoaded_ = true;
    if (auto* nav = navigationController(); nav && nav->isToolbarHidden())
        nav->setToolbarHidden(false);
    // startAnimating turns toolbar touches off; they come back here only when no worker thread is
    // still running.
    if (!toolbarTakesTouches_ && !hasRunningWorkers())
        toolbarTakesTouches_ = true;
}

void FileManagerController::viewDidAppear(bool animated) {
    FileManagerBaseController::viewDidAppear(animated);
    scrollToTableViewCell();
}

void FileManagerController::viewDidUnload() {
    FileManagerBaseController::viewDidUnload();
    releaseObjectsFileManager();
}

void FileManagerController::releaseObjectsFileManager() {
    listOrCancelButton_.reset();
    cancelThread();
    toolEditArray_.clear();
    toolNoEditArray_.clear();
    toolDictionary_.clear();
    // Any open menu sheet goes with the screen so it cannot act on released toolbar items.
    sheets_.menu().dismiss();
}

// ---- Toolbars ------------------------------------------------------------------------------------

void FileManagerController::createToolbarItems(bool) {
    const bool pad = ui::Application::sharedApplication().isPad();
    toolDictionary_.clear();
    auto custom = [this](std::string_view image, std::function<void()> action) {
        return ControlUtil::createCustomBarButtonItem(std::string(image), std::move(action), this);
    };
    auto system = [this](int item, std::function<void()> action) {
        return ControlUtil::createSystemBarButtonItem(item, std::move(action), this);
    };
    // Registers an item under its name; the image name is recorded only for the order and
    // select-all items, whose state is read back from it.
    auto keep = [this](std::string_view name, BarItem item, std::string_view image = {}) {
        keepToolItem(name, item, image);
        return item;
    };

    auto paste = keep(kPasteItem, custom("Paste.png", [this] { clipboard_.pasteFile(); }));
    auto zip = keep(kZipItem, custom("Compression.png", [this] { archive_.compress(); }));
    keep(kUnzipItem, custom("Decompression.png", [this] { archive_.showUnzipSheet(); }));
    auto allSelect =
        keep(kAllSelectItem, custom(kSelectAllImage, [this] { allSelectFile(); }), kSelectAllImage);
    keep(kEmailItem, custom("mailto.png", [this] { imports_.emailFiles(); }));
    auto edit = keep(kEditItem, system(ui::SystemItemCompose, [this] { edits_.editFile(); }));
    // Date and size orders start descending and name and type ascending, the same split
    // setDefaultAsc applies.
    const bool descending = displayType() == DisplayByDate || displayType() == DisplayBySize;
    const std::string_view orderImage = descending ? kOrderDecImage : kOrderAscImage;
    auto order = keep(kOrderItem, custom(orderImage, [this] { orderChange(); }), orderImage);
    auto action = keep(kActionItem, system(ui::SystemItemAction, [this] { alertActionSheet(); }));
    auto actionNoEdit =
        keep(kActionItemNoEdit, system(ui::SystemItemAction, [this] { sheets_.showFolderSheet(); }));
    auto trash = keep(kDeleteItem, system(ui::SystemItemTrash, [this] { deletion_.showSheet(); }));

    // On a tablet the first slot holds the order item; on a phone it holds Done, and the order
    // item stays in the dictionary without being placed in either bar.
    auto first = pad ? order : system(ui::SystemItemDone, [this] { cancelAct(); });
    // Puts a space item between neighbours: {a, b, c} becomes a, space, b, space, c, so the six
    // browsing items give eleven entries.
    auto spaced = [](std::initializer_list<BarItem> items) {
        std::vector<BarItem> out;
        for (const auto& item : items) {
            if (!out.empty())
                out.push_back(ControlUtil::createSpaceItem());
            out.push_back(item);
        }
        return out;
    };
    toolNoEditArray_ =
        spaced({first, custom("NewFolder.png", [this] { addFolder(); }),
                custom("NewFile.png", [this] { edits_.addFile(); }), actionNoEdit, paste, allSelect});
    // allSelect is the same item object in both bars, so its image change shows whichever bar is
    // up.
    toolEditArray_ = spaced({trash, action, zip, custom("Copy.png", [this] { clipboard_.copyToFolder(); }),
                             custom("Cut.png", [this] { clipboard_.moveToFolder(); }), edit, allSelect});
    // The screen starts on the browsing bar; setToolbarItems swaps to the edit bar once a row is
    // chosen in edit mode.
    ViewController::setToolbarItems(toolNoEditArray_, false);
}

void FileManagerController::keepToolItem(std::string_view name, BarItem item, std::string_view image) {
    // A later call with the same name replaces the earlier item.
    toolDictionary_[std::string(name)] = std::move(item);
    if (!image.empty())
        toolImages_[std::string(name)] = std::string(image);
}

FileManagerController::BarItem FileManagerController::toolItem(std::string_view name) const {
    const auto found = toolDictionary_.find(name);
    // Null for a name never kept, so callers must test before use.
    return found == toolDictionary_.end() ? nullptr : found->second;
}

std::string FileManagerController::toolImageName(std::string_view name) const {
    const auto found = toolImages_.find(name);
    return found == toolImages_.end() ? std::string() : found->second;
}

// The order direction is stored only as the order item's image name: before any image is recorded
// this returns false, which means descending.
bool FileManagerController::isOrderAsc() const {
    return toolImageName(kOrderItem) == kOrderAscImage;
}

// The image name is recorded even when no button exists yet, so the state survives until the
// toolbar is built.
void FileManagerController::setToolImage(std::string_view name, std::string_view image) {
    toolImages_[std::string(name)] = std::string(image);
    if (const auto item = toolItem(name))
        if (auto button = std::dynamic_pointer_cast<ui::Button>(item->customView())) {
            button->setImage(platform::graphics::Image::imageNamed(std::string(image)),
                             ui::ControlStateNormal);
            // The accessibility label and identifier drop the extension: "Paste.png" gives
            // "Paste"; a name with no '.' is kept whole.
            const std::string picture(image.substr(0, image.rfind('.')));
            button->setAccessibilityLabel(localizedString(picture));
            button->setAccessibilityIdentifier(picture);
        }
}

void FileManagerController::setAscending(bool ascending) {
    setToolImage(kOrderItem, ascending ? kOrderAscImage : kOrderDecImage);
}

void FileManagerController::setDefaultAsc() {
    // Name and type are always set ascending; date and size are set descending only when currently
    // ascending, so an already descending order is left alone.
    if (displayType() == DisplayByName || displayType() == DisplayByType)
        setAscending(true);
    else if (isOrderAsc())
        setAscending(false);
}

void FileManagerController::orderChange() {
    // Flips the direction by swapping the image, then reloads so the listing is ordered again.
    setAscending(toolImageName(kOrderItem) == kOrderDecImage);
    reloadData();
}

void FileManagerController::setToolItemsEnabled() {
    // Only the edit bar has an unzip item to update; on the browsing bar nothing changes.
    if (toolbarItems() != toolEditArray_)
        return;
    const auto unzip = toolItem(kUnzipItem);
    if (!unzip)
        return;
    bool archives = true;
    // Unzip stays enabled only if every chosen path ends in zip, rar or cbr, in any case: {a.ZIP,
    // b.rar} enables it, {a.zip, b.txt} does not.
    for (const auto& path : selectedRows_) {
        const std::string extension = lowerAscii(CommonUtil::getFileExtension(path));
        if (extension != "zip" && extension != "rar" && extension != "cbr") {
            archives = false;
            break;
        }
    }
    unzip->setEnabled(archives);
}

void FileManagerController::setPasteItemEnabled() {
    if (const auto item = toolItem(kPasteItem))
        item->setEnabled(ClipboardFlow::isCanPaste());
}

bool FileManagerController::isCanOpenIn() const {
    // Exactly one chosen row, and it must be a regular file; a folder, a link or several rows
    // refuse.
    return selectedRows_.size() == 1 && isRegularFile(selectedRows_.front());
}

bool FileManagerController::isCanShare() const {
    return selectedRows_.size() == 1 && USupportFile::isSystemPreview(selectedRows_.front());
}

void FileManagerController::cancelAction() {
    cancelThread();
    stopAnimating();
}

// ---- Taps ----------------------------------------------------------------------------------------

void FileManagerController::didSelectRow(ui::TableView&, const IndexPath& indexPath) {
    // A tap first takes the keyboard away from the search bar.
    if (const auto& header = searchSegmentView();
        header && header->searchBar() && header->searchBar()->isFirstResponder())
        header->searchBar()->resignFirstResponder();
    // While a search runs (its segment is not interactive) rows are not acted on.
    const auto item = isCurrentSearching() ? std::nullopt : getItem(indexPath);
    if (!item)
        return;
    // In edit mode a tap adds the row to the choice and updates the bars instead of opening it.
    if (editing_) {
        selectedRows_.push_back(*item);
        setToolbarItems();
        return;
    }
    // A locked folder opens after its own password.
    std::vector<std::string> locked;
    // Only a folder whose own password entry is non-empty is put through the gate; files and
    // unlocked folders pass an empty list.
    if (const auto own = FileManagerUtil::getFilePassword(*item); isDirectory(*item) && own && !own->empty())
        locked.push_back(*item);
    // The opener receives the path through the gate's callback, so a locked folder opens only
    // after its password is answered.
    gate_.ask(std::move(locked), [this, path = *item] { opener_.open(path); });
}

std::shared_ptr<FileManagerController> FileManagerController::createFileManager() {
    // The tablet gets the tablet subclass with its own nib name; the phone gets this class with
    // the default nib.
    if (ui::Application::sharedApplication().isPad())
        return std::make_shared<FileManagerController_ipad>(
            std::string(FileManagerController_ipad::kNibName));
    return std::make_shared<FileManagerController>();
}

void FileManagerController::accessoryButtonTapped(ui::TableView&, const IndexPath& indexPath) {
    if (const auto item = getFullItem(indexPath))
        opener_.handOpenIn(*item);
}

void FileManagerController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                               const IndexPath& indexPath) {
    // Only a swipe delete outside a running search is acted on; other editing styles are ignored.
    const auto item = style == ui::TableViewCellEditingStyle::Delete && !isCurrentSearching()
                          ? getItem(indexPath)
                          : std::nullopt;
    if (!item)
        return;
    // The swiped row replaces the whole choice, because deletion_ acts on selectedRows_.
    selectedRows_ = {*item};
    deletion_.confirmed();
}

bool FileManagerController::performDrop(const platform::ui::DropEvent& drop) {
    // The drop is always reported as accepted; the outside items go to the clipboard flow for
    // import.
    clipboard_.importOutsideItems(drop.items);
    return true;
}

bool FileManagerController::pasteFromOutside() {
    clipboard_.pasteFile();
    return true;
}

// ---- Edit mode and selection ---------------------------------------------------------------------

const FileManagerController::BarItem& FileManagerController::editButtonItem() {
    // Created on first use; its action toggles edit mode, and setEditing keeps its title as Edit
    // or Done.
    if (!editButtonItem_) {
        editButtonItem_ = ui::BarButtonItem::withSystemItem(
            ui::SystemItemEdit, [this](ui::BarButtonItem&) { setEditing(!editing_, true); }, this);
        editButtonItem_->setTitle(localizedString("Edit"));
    }
    return editButtonItem_;
}

void FileManagerController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    if (editButtonItem_)
        editButtonItem_->setTitle(localizedString(editing ? "Done" : "Edit"));
    if (const auto& table = defaultTable()) {
        // The row last opened or pressed is the table's own selection: carried into edit mode it
        // would look chosen while nothing is.
        if (const auto selected = table->indexPathForSelectedRow())
            table->deselectRow(*selected, false);
        table->setEditing(editing, animated);
    }
    // Every switch, in or out, starts with nothing chosen, so a caller that wants rows chosen must
    // choose them after this.
    selectedRows_.clear();
    markChosenRows();
    refreshTitle();
    // Entering edit mode leaves the bars as they are; the edit bar appears through setToolbarItems
    // once a row is chosen.
    if (editing) {
        if (const auto& header = searchSegmentView();
            header && header->searchBar() && header->searchBar()->isFirstResponder())
            header->searchBar()->resignFirstResponder();
        return;
    }
    // Rows chosen in edit mode are drawn plain again (copying or cutting leaves edit mode with them).
    if (const auto& table = defaultTable())
        for (const auto& cell : table->visibleCells())
            cell->setSelected(false, false);
    // Leaving edit mode resets the select-all toggle so the next press selects all again.
    if (toolImageName(kAllSelectItem) == kDeselectAllImage)
        setToolImage(kAllSelectItem, kSelectAllImage);
    setToolbarItems();
}

void FileManagerController::markChosenRows() {
    // Does nothing without a table or outside edit mode; otherwise each visible cell is marked
    // exactly when its item is chosen.
    const auto& table = defaultTable();
    if (!table || !editing_)
        return;
    for (const auto& cell : table->visibleCells())
        if (const auto path = table->indexPathForCell(cell.get()))
            if (const auto item = getItem(*path))
                cell->setSelected(std::find(selectedRows_.begin(), selectedRows_.end(), *item) !=
                                      selectedRows_.end(),
                                  false);
}

void FileManagerController::setEditingObject(bool editing) {
    // Changes mode only when it differs, without animation, so a screen already out of edit mode
    // keeps its state.
    if (editing != editing_)
        setEditing(editing, false);
}

void FileManagerController::leaveEditingToSelect() {
    setEditingObject(false);
}

void FileManagerController::setToolbarItems() {
    // The edit bar needs both edit mode and at least one chosen row; any other case shows the
    // browsing bar.
    const auto& wanted = !selectedRows_.empty() && editing_ ? toolEditArray_ : toolNoEditArray_;
    // The same array is not set again, avoiding a needless toolbar rebuild.
    if (toolbarItems() != wanted)
        ViewController::setToolbarItems(wanted, false);
    setToolItemsEnabled();
    if (editing_)
        refreshTitle();
}

std::optional<std::string> FileManagerController::choosingTitle() const {
    // No replacement title outside edit mode or with nothing chosen, so the folder name is shown.
    if (!editing_ || selectedRows_.empty())
        return std::nullopt;
    std::string title = localizedString("ItemsSelected");
    // Only the first "%d" is replaced: with three rows chosen it becomes "3"; a string with no
    // "%d" is shown unchanged.
    if (const auto at = title.find("%d"); at != std::string::npos)
        title.replace(at, 2, std::to_string(selectedRows_.size()));
    return title;
}

void FileManagerController::allSelectFile() {
    const auto item = toolItem(kAllSelectItem);
    // The select-all toggle's state is its image name, switched before the choice changes.
    if (toolImageName(kAllSelectItem) == kSelectAllImage) {
        setToolImage(kAllSelectItem, kDeselectAllImage);
        // setEditing clears selectedRows_, which is why the choice is filled only after it.
        if (!editing_)
            setEditing(true, true);
        selectedRows_.clear();
        // Takes every item of every section of the current listing, so a search listing selects
        // its results.
        for (const auto& section : sectionsArray())
            selectedRows_.insert(selectedRows_.end(), section.begin(), section.end());
    } else {
        setToolImage(kAllSelectItem, kSelectAllImage);
        selectedRows_.clear();
    }
    // Edit mode's chosen rows are drawn by the cells: the table's one selected row would unmark
    // each row as the next is marked.
    markChosenRows();
    setToolbarItems();
}

void FileManagerController::handleLongPress(const IndexPath& indexPath) {
    // Long presses do nothing while a search runs or when the row has no item.
    if (isCurrentSearching())
        return;
    const auto item = getItem(indexPath);
    if (!item)
        return;
    if (editing_) {
        // Erasing before appending moves the pressed row to the end of the choice without adding
        // it twice.
        std::erase(selectedRows_, *item);
        selectedRows_.push_back(*item);
        markChosenRows();
        setToolbarItems();
    } else {
        // Outside edit mode the pressed row becomes the only choice and is highlighted so the
        // sheet's target is visible.
        selectedRows_ = {*item};
        // The row the sheet acts on is the one highlighted, not one opened before.
        if (defaultTable())
            defaultTable()->selectRow(indexPath, false, ui::TableViewScrollPosition::None);
    }
    // The action sheet follows in both modes and acts on selectedRows_ as just set.
    alertActionSheet();
}

// Decides whether the table may select the row; in edit mode it never may, because the choice is
// tracked here instead.
std::optional<FileManagerController::IndexPath>
FileManagerController::willSelectRow(ui::TableView&, const IndexPath& indexPath) {
    if (const auto& header = searchSegmentView();
        header && header->searchBar() && header->searchBar()->isFirstResponder())
        header->searchBar()->resignFirstResponder();
    // While a search runs no row can be selected.
    if (isCurrentSearching())
        return std::nullopt;
    if (!editing_)
        return indexPath;
    // Edit mode chooses several rows, which the table itself (one selected row) cannot hold: the
    // selection lives here, a tap on a chosen row releases it, and the table's own is left alone.
    if (const auto item = getItem(indexPath)) {
        // True when the item was not chosen yet, so the tap chooses it; a chosen item is released
        // instead.
        const bool chosen =
            std::find(selectedRows_.begin(), selectedRows_.end(), *item) == selectedRows_.end();
        if (chosen)
            selectedRows_.push_back(*item);
        else
            std::erase(selectedRows_, *item);
        // The row shows whether it is chosen.
        if (defaultTable())
            if (auto cell = defaultTable()->cellForRow(indexPath))
                cell->setSelected(chosen, false);
        setToolbarItems();
    }
    // Returning none keeps the table's one selected row out of edit mode's choice.
    return std::nullopt;
}

void FileManagerController::didDeselectRow(ui::TableView&, const IndexPath& indexPath) {
    // Outside edit mode a deselection leaves the choice untouched.
    if (!editing_)
        return;
    if (const auto item = getItem(indexPath))
        std::erase(selectedRows_, *item);
    setToolbarItems();
}

ui::TableViewCellEditingStyle FileManagerController::editingStyleForRow(ui::TableView&, const IndexPath&) {
    // Edit mode shows the multiple-selection marks; otherwise rows offer swipe to delete.
    return editing_ ? ui::TableViewCellEditingStyle::MultipleSelection
                    : ui::TableViewCellEditingStyle::Delete;
}

void FileManagerController::isSelectedTableViewCell(FileListCell& cell, const IndexPath& indexPath,
                                                    const std::string& item) {
    // Only rows whose item is in the choice are marked; others keep what the cell had.
    if (std::find(selectedRows_.begin(), selectedRows_.end(), item) == selectedRows_.end() || !defaultTable())
        return;
    // Edit mode's several chosen rows are not the table's one selected row (moving that would
    // unmark the row chosen before): the cell alone shows it.
    if (!editing_)
        defaultTable()->selectRow(indexPath, false, ui::TableViewScrollPosition::None);
    cell.setSelected(true, false);
}

// Reused cells would otherwise carry the marked state of the row they showed before.
void FileManagerController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                            const IndexPath& indexPath) {
    // In edit mode a row shows whether it is chosen, whatever the table's own selected row is.
    if (!editing_)
        return;
    if (const auto item = getItem(indexPath))
        cell.setSelected(std::find(selectedRows_.begin(), selectedRows_.end(), *item) != selectedRows_.end(),
                         false);
}

std::shared_ptr<FileListCell> FileManagerController::createTableViewCell(ui::TableView& table,
                                                                         const std::string& identifier) {
    // A reused cell already has its fonts and long-press recogniser, so it is returned as is.
    if (auto reused = std::dynamic_pointer_cast<FileListCell>(table.dequeueReusableCell(identifier)))
        return reused;
    auto cell = std::make_shared<FileListCell>(ui::TableViewCellStyle::Subtitle, identifier);
    cell->textLabel()->setFont(ui::Font::boldSystemFont(14));
    if (auto* detail = cell->detailTextLabel())
        detail->setFont(ui::Font::systemFont(14));
    // Called with no path only to attach the long-press recogniser once per new cell.
    handleCell(*cell, false, {});
    return cell;
}

void FileManagerController::handleCell(FileListCell& cell, bool, const std::string&) {
    // Cells are reused: one recogniser per cell, asking the table for the row it shows now.
    if (!cell.gestureRecognizers().empty())
        return;
    cell.addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& gesture) {
            // The row is looked up at press time from the cell, since a reused cell shows a
            // different row than when the recogniser was attached.
            const auto* touched = dynamic_cast<const ui::TableViewCell*>(gesture.view());
            if (!touched || !defaultTable())
                return;
            if (const auto indexPath = defaultTable()->indexPathForCell(touched))
                handleLongPress(*indexPath);
        }));
}

// ---- Jobs and busy overlay -----------------------------------------------------------------------

FileManagerController::KeepAwake::KeepAwake() {
    // Pairs GlobalUtil::unLockScreen at construction with lockScreen at destruction, keeping the
    // two calls balanced on every exit of the holding scope.
    GlobalUtil::unLockScreen();
}

FileManagerController::KeepAwake::~KeepAwake() {
    GlobalUtil::lockScreen();
}

void FileManagerController::setBackgroundImport(IBackgroundImport* import) {
    // Stored for cancelThread; until it is set, cancelling skips the background import.
    gBackgroundImport = import;
}

void FileManagerController::cancelThread() {
    // The import is stopped only if one was set, then the running jobs and the search are
    // cancelled.
    if (IBackgroundImport* import = gBackgroundImport)
        import->stopIfBusy();
    jobs_.cancel();
    search_.cancel();
}

void FileManagerController::startAnimating() {
    // Shows the busy overlay, swaps the right button for the search case and stops the toolbar
    // taking touches until stopAnimating.
    BaseUIViewController::startAnimating();
    setEditItemOrCancelItem();
    toolbarTakesTouches_ = false;
}

void FileManagerController::stopAnimating() {
    // A cancelled job answering late must not take down the box of the job started after it.
    if (const auto box = jobs_.answeringBox(); box && *box != busyGeneration())
        return;
    // Hides the overlay, restores the right button and lets the toolbar take touches again.
    BaseUIViewController::stopAnimating();
    setEditItemOrCancelItem();
    toolbarTakesTouches_ = true;
}

void FileManagerController::setEditItemOrCancelItem() {
    VX_ASSERT_MAIN_THREAD();
    auto& item = navigationItem();
    // While searching, the current right item is remembered and the cancel button shown in its
    // place.
    if (isSearching()) {
        // Already showing cancel, so the remembered item is not overwritten with the cancel button
        // itself.
        if (!listOrCancelButton_ || item.rightBarButtonItem() == listOrCancelButton_)
            return;
        restoreBarButtonItem_ = item.rightBarButtonItem();
        item.setRightBarButtonItem(listOrCancelButton_);
        return;
    }
    // After a search the remembered item is put back once and forgotten; with none remembered the
    // edit button is shown.
    if (restoreBarButtonItem_) {
        if (item.rightBarButtonItem() != restoreBarButtonItem_)
            item.setRightBarButtonItem(restoreBarButtonItem_);
        restoreBarButtonItem_.reset();
        return;
    }
    item.setRightBarButtonItem(editButtonItem());
}

void FileManagerController::progressFinished(std::uint32_t count) {
    // Adds a finished count to the running figure, whereas progressUpdateCurrentSize replaces it
    // with an absolute size.
    currentSize_ += count;
    updateAnimating(statusText());
}

void FileManagerController::progressUpdateCurrentSize(std::uint64_t size) {
    currentSize_ = size;
    updateAnimating(statusText());
}

void FileManagerController::showFigures(JobSlot::Figures figures) {
    currentSize_ = figures.done;
    totalSize_ = figures.total;
    updateAnimating(statusText());
}

std::string FileManagerController::statusText() const {
    std::string text;
    // The job's label is localized from actionFlag_, falling back to "Loading..." when the flag is
    // empty or localizes to an empty string.
    if (!actionFlag_.empty())
        text = localizedString(actionFlag_);
    if (text.empty())
        text = localizedString("Loading...");
    // With no total known there is no percentage, which also avoids dividing by zero.
    if (totalSize_ != 0) {
        // Rounded to a whole percent before formatting: 1234 of 5000 gives 24.68, rounded to 25,
        // shown as " 25.0%".
        const double percent =
            std::round(static_cast<double>(currentSize_) * 100.0 / static_cast<double>(totalSize_));
        char figure[32];
        std::snprintf(figure, sizeof figure, " %.1f%%", percent);
        text += figure;
    }
    return text;
}

// ---- Search --------------------------------------------------------------------------------------

bool FileManagerController::isCurrentSearching() const {
    // A running search is signalled by the header's segment no longer taking touches; with no
    // header or segment this is false.
    const auto& header = searchSegmentView();
    return header && header->segment() && !header->segment()->isUserInteractionEnabled();
}

void FileManagerController::searchBarCancelButtonClicked() {
    // The search and jobs are cancelled before the base class hides the keyboard.
    cancelThread();
    FileManagerBaseController::searchBarCancelButtonClicked();
}

void FileManagerController::scrollViewDidEndDecelerating(ui::TableView& table) {
    // A scroll coming to rest takes the keyboard away before the base class restarts thumbnail
    // polling.
    if (const auto& header = searchSegmentView();
        header && header->searchBar() && header->searchBar()->isFirstResponder())
        header->searchBar()->resignFirstResponder();
    FileManagerBaseController::scrollViewDidEndDecelerating(table);
}

void FileManagerController::reloadData() {
    VX_ASSERT_MAIN_THREAD();
    // No reload while a search runs, so the search results on screen are not replaced by the
    // folder listing.
    if (isSearching())
        return;
    FileManagerBaseController::reloadData();
    // The listing changed, so thumbnail polling restarts for the rows now on screen.
    startTimer();
}

void FileManagerController::addToSearchResultOrReload(const std::string& path,
                                                      const std::vector<std::string>& removed) {
    VX_ASSERT_MAIN_THREAD();
    // An empty path passes an empty list, so only the removed paths are reported to the search
    // flow.
    search_.addOrReload(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path}, removed);
}

} // namespace vx::browser
