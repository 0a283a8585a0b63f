/*
 * Creates and edits text files and renames items for a FileManagerController screen. addFile and
 * editFile open an AddFile editor, and renameFiles opens the rename screen once the gate has
 * locked the selection; those screens then call back into CreateFile and renameItems. Both write
 * paths stop the folder watcher and run the work as a job on the screen. When the job completes
 * they clear the selection, hand the added and removed paths to the screen's search and restart
 * the watcher. Names are resolved with ItemName::placeIn, which gives an empty path when a name is
 * refused.
 */
#include "browser/FileEdits.hpp"

#include "browser/AddFile.hpp"
#include "browser/FileManagerController.hpp"
#include "browser/ItemName.hpp"
#include "browser/jobs/BatchRename.hpp"
#include "browser/jobs/ItemNames.hpp"
#include "browser/jobs/TextFileJob.hpp"
#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"

#include <set>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using platform::foundation::WorkerThread;

namespace {

// Upper bound, in bytes, on a file that editFile opens in the text editor; a larger file goes to
// the rename screen instead.
constexpr std::uint64_t kMaxEditableBytes = 104857600;

// Wraps the screen in its own navigation controller and presents that modally, animated, over the
// given controller.
void presentInNavigation(ui::ViewController& over, const std::shared_ptr<ui::ViewController>& screen) {
    over.presentModalViewController(std::make_shared<ui::NavigationController>(screen), true);
}

} // namespace

void FileEdits::addFile() {
    // addType 0 marks a new file; getCreateFileName picks a free name in the current folder from
    // the given stem and extension.
    openEditor(CommonUtil::getCreateFileName(screen_.fullFolderPath(), "Untitle", "txt"), 0);
}

void FileEdits::renameFiles() {
    // The rename screen opens only from the gate's callback, and the selection is read again at
    // that point rather than captured now.
    screen_.gate().lockGate(screen_.selectedRows(), [this] { openRenameScreen(screen_.selectedRows()); });
}

bool FileEdits::createFolder(const std::string& name, const std::optional<std::string>& password,
                             platform::foundation::Error* error) {
    return screen_.createFolder(name, password, error);
}

bool FileEdits::isNameTaken(const std::string& name) const {
    return screen_.isExists(name, true);
}

void FileEdits::cancelRename() {
    screen_.cancelAction();
}

// addType 0 creates and 1 edits an existing file; it picks the title here and, in CreateFile,
// whether an existing target blocks the write.
void FileEdits::openEditor(const std::string& path, std::int32_t addType) {
    // Falls back to a plainly constructed AddFile when the registry makes nothing for the nib or
    // makes a screen of another type.
    auto editor = std::dynamic_pointer_cast<AddFile>(ui::ScreenRegistry::shared().make(AddFile::kNibName));
    if (!editor)
        editor = std::make_shared<AddFile>();
    editor->setAddType(addType);
    const std::string name = CommonUtil::getFileName(path);
    // The editor gets the name split into stem and extension, as well as the full path.
    editor->setMynewFileName(stemOf(name));
    editor->setFullpath(path);
    editor->setExtension(CommonUtil::getFileExtension(name));
    editor->setTitle(localizedString(addType == 0 ? "CreateFile" : "EditFile"));
    editor->setDelegate(this);
    presentInNavigation(screen_, editor);
}

void FileEdits::editFile() {
    if (screen_.selectedRows().empty())
        return;
    // Only the first selected row is examined; the size check below sends any selection of more
    // than one row to renameFiles.
    const std::string& first = screen_.selectedRows().front();
    const auto mime = CommonUtil::getEmailMimeType(first);
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(first));
    // Editing needs all of these: not a directory, the only selection, size within
    // kMaxEditableBytes, a known mime type without "image" in it, and a listed text extension or a
    // mime of exactly "text/plain". For example, a lone file with a listed text extension and no
    // known mime type still goes to rename.
    const bool editable =
        !FileManagerBaseController::isDirectory(first) && screen_.selectedRows().size() == 1 &&
        FileUtil::getFileSize(first) <= kMaxEditableBytes && mime &&
        lowerAscii(*mime).find("image") == std::string::npos &&
        (USupportFile::textExtension().contains(extension) || lowerAscii(*mime) == "text/plain");
    if (editable)
        openEditor(first, 1);
    else
        renameFiles();
}

void FileEdits::CreateFile(const std::string& name, const std::string& content, std::int32_t addType,
                           const std::optional<std::string>& oldName, std::function<void(bool)> written) {
    const std::string path = ItemName::placeIn(screen_.fullFolderPath(), name);
    // An empty path means the name was refused, so the user sees the refusal message and the
    // caller is told nothing was written.
    if (path.empty()) {
        screen_.showMessage(localizedString(ItemName::kRefusedKey));
        written(false);
        return;
    }
    std::optional<std::string> oldPath;
    // Only an edit that brings its original name can rename; for a new file oldPath stays empty.
    if (addType == 1 && oldName)
        oldPath = ItemName::placeIn(screen_.fullFolderPath(), *oldName);
    // True only when the old name resolves and differs from the new one, e.g. editing a.txt and
    // saving it as b.txt; saving under the same name is a plain overwrite.
    const bool renamed = oldPath && !oldPath->empty() && *oldPath != path;
    // A new file, or an edit moved to a new name, never overwrites an item already there; the
    // caller gets false and nothing is written.
    if ((addType == 0 || renamed) && somethingAt(path)) {
        written(false);
        return;
    }
    // The watcher is dropped so the job's own writes don't start a background reload; the
    // completion restarts it.
    screen_.clearWatcher();
    // The next listing reload selects the written file and scrolls to it.
    screen_.setScrollToValue(path);
    // The new text lands whole or not at all; an edit under a new name drops the old file only
    // once the new one is there.
    if (!renamed)
        oldPath.reset();
    screen_.startJob({}, TextFileJob::at(path, content, oldPath),
                     [this, path, oldPath, written = std::move(written)](const TextFileJob::Result& result) {
                         // An empty result path means the job failed; even then the selection is
                         // cleared, the listing refreshed and the watcher restarted.
                         screen_.stopAnimating();
                         if (!result.path.empty()) {
                             // The written text is recorded as UTF-8 for this path; bookmarks are
                             // checked only after a rename, when the old path no longer exists.
                             EncodingUtil::saveFileEncoding(path, "UTF-8");
                             if (oldPath)
                                 CommonUtil::checkBookMark();
                         }
                         screen_.selectedRows().clear();
                         std::vector<std::string> removed;
                         if (oldPath)
                             removed.push_back(*oldPath);
                         // The listing gets the written path as added and, after a rename, the old
                         // path as removed.
                         screen_.search().addOrReload({path}, removed);
                         screen_.loadWatcher();
                         written(!result.path.empty());
                     });
}

void FileEdits::openRenameScreen(const std::vector<std::string>& paths) {
    const bool pad = ui::Application::sharedApplication().isPad();
    auto& registry = ui::ScreenRegistry::shared();
    // On a tablet the _ipad variant is used when the registry knows it; otherwise the common
    // rename screen is used.
    auto renamer = registry.make(pad && registry.contains("RenameMutipleController_ipad")
                                     ? "RenameMutipleController_ipad"
                                     : "RenameMutipleController");
    auto* face = dynamic_cast<RenameMutipleScreen*>(renamer.get());
    // A screen that isn't a RenameMutipleScreen is dropped and nothing is shown.
    if (!face)
        return;
    face->setIsOnline(true);
    face->setRenameDelegate(this);
    // Rename mode, as opposed to the create mode addFolder uses for the same screen.
    face->setIsCreate(false);
    face->setFilesName(paths);
    presentInNavigation(screen_, renamer);
}

void FileEdits::renameItems(std::vector<std::pair<std::string, std::string>> renames,
                            std::function<void(RenameOutcome)> done) {
    // Each pair holds a source path and a bare new name; the new path is placed in the source's
    // own folder.
    std::vector<BatchRename::Item> items;
    std::set<std::string> sources;
    for (const auto& [from, name] : renames) {
        const std::string to = ItemName::placeIn(CommonUtil::getFileDirectory(from), name);
        // One refused name, or a source outside the documents folder, fails the whole batch before
        // anything is renamed.
        if (to.empty() || !FileManagerBaseController::liesInsideDocuments(from)) {
            if (done)
                done(RenameOutcome::Failed);
            return;
        }
        items.push_back({from, to});
        // Sources are remembered so that a target equal to another item's source, as when a and b
        // swap names, is not treated as a clash here.
        sources.insert(from);
    }
    // In search results the items live in many folders: a name taken there takes the next free
    // numbered name instead of failing.
    for (auto& item : items) {
        if (!somethingAt(item.to) || sources.contains(item.to))
            continue;
        // Outside search results, any clash stops the batch with NameTaken.
        if (!screen_.isSearchResult()) {
            if (done)
                done(RenameOutcome::NameTaken);
            return;
        }
        const std::string folder = CommonUtil::getFileDirectory(item.to);
        const std::string name = CommonUtil::getFileName(item.to);
        // A folder takes the next free folder name and a file the next free name with its
        // extension kept, both in the target's folder.
        item.to =
            FileManagerBaseController::isDirectory(item.from)
                ? CommonUtil::getCreateFolderName(folder, name)
                : CommonUtil::getCreateFileName(folder, stemOf(name), CommonUtil::getFileExtension(name));
    }
    screen_.clearWatcher();
    screen_.runJob(
        {},
        [items](WorkerThread& worker, JobProgress& progress) {
            // Progress counts items; the rename reports how many are done and polls the worker to
            // see whether it was cancelled.
            progress.begin(items.size());
            BatchRename rename(BatchRename::defaultJournalFolder());
            return rename.run(
                items, [&worker] { return worker.isCancelled(); },
                [&progress](std::size_t count) { progress.moveTo(count); });
        },
        [this, items, done = std::move(done)](BatchRename::Outcome outcome) {
            screen_.stopAnimating();
            if (outcome == BatchRename::Outcome::Done) {
                std::vector<std::string> added;
                std::vector<std::string> removed;
                for (const auto& item : items) {
                    added.push_back(item.to);
                    removed.push_back(item.from);
                }
                CommonUtil::replaceBookMarks(removed, added);
                screen_.selectedRows().clear();
                screen_.setEditingObject(false);
                screen_.search().addOrReload(added, removed);
            }
            screen_.loadWatcher();
            if (!done)
                return;
            switch (outcome) {
            case BatchRename::Outcome::Done:
                done(RenameOutcome::Done);
                break;
            case BatchRename::Outcome::Refused:
                // Refused is reported as NameTaken, the same answer the clash check above gives.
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

} // namespace vx::browser
