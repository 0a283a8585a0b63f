/*
 * Creates and edits text files, renames items, copies or moves them to a picked folder, and
 * deletes the selected items of the browser list. Several actions first pass lockGate with a tag,
 * which asks for any item passwords and then runs the matching operation. The heavy work runs as a
 * background job whose completion handler refreshes the list or the search results. Each job
 * pauses the folder watcher with clearWatcher before it starts and restarts it with loadWatcher in
 * its completion. selectedRows_ is the shared input to these actions, and the handlers clear it
 * when they are done.
 */
#include "browser/FileManagerController.hpp"

#include "browser/AddFile.hpp"
#include "browser/FileTransferController.hpp"
#include "browser/ItemName.hpp"
#include "browser/NamedItems.hpp"
#include "browser/jobs/BatchRename.hpp"
#include "browser/jobs/DeleteJob.hpp"
#include "browser/jobs/ItemNames.hpp"
#include "browser/jobs/TextFileJob.hpp"
#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/MessageUtil.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

namespace vx::browser {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using platform::foundation::WorkerThread;

namespace {

// Largest file, 104857600 bytes (100 MiB), that editFile opens in the text editor; anything bigger
// goes to the rename flow instead.
constexpr std::uint64_t kMaxEditableBytes = 104857600;

// Wraps the screen in a new navigation controller and presents it modally and animated over the
// given controller.
void presentInNavigation(ui::ViewController& over, const std::shared_ptr<ui::ViewController>& screen) {
    over.presentModalViewController(std::make_shared<ui::NavigationController>(screen), true);
}

} // namespace

// ---- New and edited text files -------------------------------------------------------------------

void FileManagerController::addFile() {
    // The new file is named from the stem "Untitle" with extension txt in the current folder, and
    // getCreateFileName picks the actual name. addType 0 opens the editor in create mode.
    addFileWithPath(CommonUtil::getCreateFileName(fullFolderPath(), "Untitle", "txt"), 0);
}

// addType 0 creates and any other value edits. Here it only switches the title; it is also handed
// to the AddFile screen, which passes it back to CreateFile. The screen comes from the registry by
// its nib name, or is built directly when the registry gives nothing or something that is not an
// AddFile.
void FileManagerController::addFileWithPath(const std::string& path, std::int32_t addType) {
    auto screen = std::dynamic_pointer_cast<AddFile>(ui::ScreenRegistry::shared().make(AddFile::kNibName));
    if (!screen)
        screen = std::make_shared<AddFile>();
    screen->setAddType(addType);
    const std::string name = CommonUtil::getFileName(path);
    screen->setMynewFileName(stemOf(name));
    screen->setFullpath(path);
    screen->setExtension(CommonUtil::getFileExtension(name));
    screen->setTitle(localizedString(addType == 0 ? "CreateFile" : "EditFile"));
    screen->setDelegate(this);
    presentInNavigation(*this, screen);
}

void FileManagerController::editFile() {
    if (selectedRows_.empty())
        return;
    const std::string& first = selectedRows_.front();
    const auto mime = CommonUtil::getEmailMimeType(first);
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(first));
    // The editor opens only for one selected non-folder item of at most kMaxEditableBytes whose
    // MIME type is known and has no "image" in it, and which is text/plain or has an extension in
    // the text list (both compared lowercase). For example, two selected text files fail the
    // size-one test, and a file with no MIME type also fails; both go to rename.
    const bool editable =
        !isDirectory(first) && selectedRows_.size() == 1 &&
        FileUtil::getFileSize(first) <= kMaxEditableBytes && mime &&
        lowerAscii(*mime).find("image") == std::string::npos &&
        (USupportFile::textExtension().contains(extension) || lowerAscii(*mime) == "text/plain");
    if (editable)
        addFileWithPath(first, 1);
    else
        renameFiles();
}

// Completes the AddFile screen by writing content under name in the current folder and reporting
// through written whether the file landed. Each early exit calls written(false); otherwise the
// job's completion calls it.
void FileManagerController::CreateFile(const std::string& name, const std::string& content,
                                       std::int32_t addType, const std::optional<std::string>& oldName,
                                       std::function<void(bool)> written) {
    // placeIn returns an empty path for a name it refuses; that case shows the refusal notice and
    // fails.
    const std::string path = ItemName::placeIn(fullFolderPath(), name);
    if (path.empty()) {
        displayNotice(localizedString(ItemName::kRefusedKey));
        written(false);
        return;
    }
    std::optional<std::string> oldPath;
    // Only an edit with an old name can rename, and the old name is resolved in the same folder.
    // renamed holds when that path is valid and differs from the new one, e.g. editing a.txt and
    // saving it as b.txt.
    if (addType == 1 && oldName)
        oldPath = ItemName::placeIn(fullFolderPath(), *oldName);
    const bool renamed = oldPath && !oldPath->empty() && *oldPath != path;
    // A new file, or an edit saved under another name, must not land on an existing item; this
    // fails silently through written(false). An edit kept under its own name overwrites in place.
    if ((addType == 0 || renamed) && somethingAt(path)) {
        written(false);
        return;
    }
    // The watcher is paused for the job, and the new path is set as the scroll target for the
    // coming reload.
    clearWatcher();
    setScrollToValue(path);
    // The new text lands whole or not at all; an edit under a new name drops the old file only
    // once the new one is there.
    if (!renamed)
        oldPath.reset();
    startJob({}, TextFileJob::at(path, content, oldPath),
             [this, path, oldPath, written = std::move(written)](const TextFileJob::Result& result) {
                 // A non-empty result.path means the write succeeded. Only then is the file's
                 // encoding recorded as UTF-8, and after a rename the bookmarks are checked.
                 stopAnimating();
                 if (!result.path.empty()) {
                     EncodingUtil::saveFileEncoding(path, "UTF-8");
                     if (oldPath)
                         CommonUtil::checkBookMark();
                 }
                 // The refresh drops the old path and adds the new one. written is called last,
                 // after the watcher is back.
                 selectedRows_.clear();
                 std::vector<std::string> removed;
                 if (oldPath)
                     removed.push_back(*oldPath);
                 addToSearchResultOrReload(std::vector<std::string>{path}, removed);
                 loadWatcher();
                 written(!result.path.empty());
             });
}

// ---- Rename --------------------------------------------------------------------------------------

void FileManagerController::renameFiles() {
    // Rename passes the password gate; with no locked item selected, runLockedOperation opens the
    // rename screen directly.
    lockGate(kRenameLockTag);
}

void FileManagerController::openRenameController(const std::vector<std::string>& paths) {
    const bool pad = ui::Application::sharedApplication().isPad();
    auto& registry = ui::ScreenRegistry::shared();
    // The iPad layout is used only when the registry knows it. A screen that is not a
    // RenameMutipleScreen leaves nothing shown.
    auto screen = registry.make(pad && registry.contains("RenameMutipleController_ipad")
                                    ? "RenameMutipleController_ipad"
                                    : "RenameMutipleController");
    auto* face = dynamic_cast<RenameMutipleScreen*>(screen.get());
    if (!face)
        return;
    face->setIsOnline(true);
    face->setRenameDelegate(this);
    face->setIsCreate(false);
    face->setFilesName(paths);
    presentInNavigation(*this, screen);
}

// Each pair is a source path and a new bare name, placed in the source's own folder. Every item is
// checked before any file is touched: one refused name or one source outside Documents fails the
// whole batch. done may be empty.
void FileManagerController::renameItems(std::vector<std::pair<std::string, std::string>> renames,
                                        std::function<void(RenameOutcome)> done) {
    std::vector<BatchRename::Item> items;
    std::set<std::string> sources;
    for (const auto& [from, name] : renames) {
        const std::string to = ItemName::placeIn(CommonUtil::getFileDirectory(from), name);
        if (to.empty() || !liesInsideDocuments(from)) {
            if (done)
                done(RenameOutcome::Failed);
            return;
        }
        items.push_back({from, to});
        sources.insert(from);
    }
    // In search results the items live in many folders: a name taken there takes the next free
    // numbered name instead of failing.
    for (auto& item : items) {
        // A target counts as taken only if something exists there and it is not itself one of the
        // sources, so swapping a.txt and b.txt passes. In a normal folder a taken name ends the
        // batch with NameTaken. In search results the target is replaced by a free name from
        // getCreateFolderName or getCreateFileName in that folder.
        if (!somethingAt(item.to) || sources.contains(item.to))
            continue;
        if (!isSearchResult()) {
            if (done)
                done(RenameOutcome::NameTaken);
            return;
        }
        const std::string folder = CommonUtil::getFileDirectory(item.to);
        const std::string name = CommonUtil::getFileName(item.to);
        item.to = isDirectory(item.from) ? CommonUtil::getCreateFolderName(folder, name)
                                         : CommonUtil::getCreateFileName(folder, stemOf(name),
                                                                         CommonUtil::getFileExtension(name));
    }
    clearWatcher();
    runJob(
        {},
        [items](WorkerThread& worker, JobProgress& progress) {
            progress.begin(items.size());
            BatchRename rename(BatchRename::defaultJournalFolder());
            return rename.run(
                items, [&worker] { return worker.isCancelled(); },
                [&progress](std::size_t count) { progress.moveTo(count); });
        },
        [this, items, done = std::move(done)](BatchRename::Outcome outcome) {
            stopAnimating();
            // Only a finished batch updates bookmarks, leaves edit mode and moves the items in the
            // list. Every outcome restarts the watcher and maps to a RenameOutcome, with Refused
            // reported as NameTaken.
            if (outcome == BatchRename::Outcome::Done) {
                std::vector<std::string> added;
                std::vector<std::string> removed;
                for (const auto& item : items) {
                    added.push_back(item.to);
                    removed.push_back(item.from);
                }
                CommonUtil::replaceBookMarks(removed, added);
                selectedRows_.clear();
                setEditingObject(false);
                addToSearchResultOrReload(added, removed);
            }
            loadWatcher();
            if (!done)
                return;
            switch (outcome) {
            case BatchRename::Outcome::Done:
                done(RenameOutcome::Done);
                break;
            case BatchRename::Outcome::Refused:
                done(RenameOutcome::NameTaken);
                break;
            case BatchRename::Outcome::Failed:
                done(RenameOutcome::Failed);
                break;
            case BatchRename::Outcome::Cancelled:
                done(RenameOutcome::Cancelled);
                break;
            }
        });
}

// ---- Copy or move to a folder --------------------------------------------------------------------

void FileManagerController::copyFolder() {
    // Stops the timer, then gates the Copy To action on item passwords; moveFolder does the same
    // for Move To.
    waitStopTimer();
    lockGate(kCopyToLockTag);
}

void FileManagerController::moveFolder() {
    waitStopTimer();
    lockGate(kMoveToLockTag);
}

void FileManagerController::moveToFolder(std::int32_t type) {
    // type 1 puts the selection on the copy list as a cut, and any other value puts it there as a
    // copy. Both clear selectedRows_, so the picker works from the copy list, with this controller
    // as its source.
    isAction_ = true;
    if (type == 1)
        cutSingle();
    else
        copySingle();
    auto picker = std::make_shared<FileTransferController>();
    picker->setTransferType(type);
    picker->setSource(this);
    presentInNavigation(*this, picker);
}

// ---- Delete --------------------------------------------------------------------------------------

void FileManagerController::deleteItems() {
    deleteFileActionSheet();
}

void FileManagerController::deleteFileActionSheet() {
    dismissActionSheet();
    // The red choice names what it does.
    actionSheet_ = ui::ActionSheet::create(NamedItems::deleteQuestion(selectedRows_), this, {},
                                           localizedString("Delete"), {localizedString("Cancel")});
    // The tag tells this sheet's answer apart from other sheets. In edit mode the sheet hangs from
    // the toolbar's delete item, otherwise from the table. Any earlier sheet was dismissed above,
    // so actionSheet_ holds only one.
    actionSheet_->setTag(kDeleteSheetTag);
    if (isEditing())
        actionSheet_->showFromBarButtonItem(toolItem(kDeleteItem).get(), true);
    else
        actionSheet_->showInView(defaultTable().get());
}

// Swipe-to-delete on a single row. It is ignored while a search runs; otherwise the selection
// becomes just that row and the delete passes the password gate.
void FileManagerController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                               const IndexPath& indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete || isCurrentSearching())
        return;
    const auto item = getItem(indexPath);
    if (!item)
        return;
    selectedRows_ = {*item};
    lockGate(kDeleteLockTag);
}

void FileManagerController::deleteAction() {
    clearWatcher();
    // Removed items lose their download icons, and in search results the entries whose files are
    // gone are dropped. The timer restarts only when the delete was not cancelled.
    startJob("Deleting", DeleteJob(selectedRows_), [this](const DeleteJob::Result& result) {
        for (const auto& path : result.removed)
            removeDownloadIcon(path);
        selectedRows_.clear();
        if (isSearchResult() && searchArray()) {
            auto kept = *searchArray();
            checkFilesExistsAndRemove(kept);
            setSearchArray(std::move(kept));
        }
        setEditingObject(false);
        stopAnimating();
        reloadData();
        if (!result.cancelled)
            startTimer();
        loadWatcher();
    });
}

} // namespace vx::browser
