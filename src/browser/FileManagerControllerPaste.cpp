/*
 * Puts items on the browser's copy list and pastes them, and brings in text, pictures and files
 * from the system clipboard or from drops. Copy, cut and the other gated actions go through
 * lockGate, which asks for each locked item's password in turn through alerts answered in
 * clickedButtonAtIndex, then calls runLockedOperation with the action's tag. pasteFile picks the
 * source: an outside clipboard first, then a copy list found in the pasteboard text, then plain
 * text, then pictures. Each paste runs as a job between clearWatcher and loadWatcher and ends by
 * refreshing the list or the search results.
 */
#include "browser/FileManagerController.hpp"

#include "browser/NamedItems.hpp"
#include "browser/PictureJob.hpp"
#include "browser/jobs/ImportJob.hpp"
#include "browser/jobs/PasteJob.hpp"
#include "browser/jobs/TextFileJob.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/pasteboard/ExternalClipboard.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/DropEvent.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

namespace {

// Its presence in the pasteboard text tells a copy list apart from ordinary text.
constexpr std::string_view kCopyListSeparator = ";Quelmoth;";

} // namespace

// ---- Copy and cut --------------------------------------------------------------------------------

void FileManagerController::copy() {
    if (!selectedRows_.empty())
        lockGate(kCopyLockTag);
}

void FileManagerController::cut() {
    if (!selectedRows_.empty())
        lockGate(kCutLockTag);
}

// Saving with true marks the list as a copy, while cutSingle saves false for a move. Both clear
// the selection and leave edit mode without animation.
void FileManagerController::copySingle() {
    shell::CommonUtil::saveCopySystemPath(selectedRows_, true);
    setPasteItemEnabled();
    selectedRows_.clear();
    if (isEditing())
        setEditing(false, false);
}

void FileManagerController::cutSingle() {
    shell::CommonUtil::saveCopySystemPath(selectedRows_, false);
    setPasteItemEnabled();
    selectedRows_.clear();
    if (isEditing())
        setEditing(false, false);
}

// ---- Lock gate -----------------------------------------------------------------------------------

void FileManagerController::lockGate(int tag) {
    // With no password-protected item in the selection, the action runs at once. Otherwise the
    // first path in passwordRows() is asked for, and clickedButtonAtIndex works through the rest.
    if (getAllPasswordFilesBySelect() == 0) {
        runLockedOperation(tag);
        return;
    }
    openCheckPasswordAlert(tag, passwordRows().front());
}

void FileManagerController::runLockedOperation(int tag) {
    switch (tag) {
    case kCopyLockTag:
        copySingle();
        break;
    case kCutLockTag:
        cutSingle();
        break;
    case kPasteLockTag:
        pasteAction();
        break;
    case kRenameLockTag:
        openRenameController(selectedRows_);
        break;
    case kOpenFolderLockTag:
        // The folder waiting to open is taken and cleared in one step, so a later answer finds it
        // empty.
        if (!pendingOpen_.empty())
            loadFilePath(std::exchange(pendingOpen_, {}));
        break;
    case kEmailLockTag:
        emailStart();
        break;
    case kZipLockTag:
        compressFileThread();
        break;
    case kCopyToLockTag:
        moveToFolder(0);
        break;
    case kMoveToLockTag:
        moveToFolder(1);
        break;
    case kDeleteLockTag:
        deleteAction();
        break;
    default:
        break;
    }
}

void FileManagerController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    const int tag = alert.tag();
    // The unzip password alert is handled on its own. Cancel clears the selection; any other
    // button unzips with the typed password, or without one when the alert has no field.
    if (tag == kUnzipPasswordTag) {
        if (index == alert.cancelButtonIndex())
            selectedRows_.clear();
        else if (const auto* field = alert.textFieldAtIndex(0))
            decompressFile(field->text());
        else
            decompressFile();
        return;
    }
    // Only the lock tags go on from here. This relies on every lock tag lying numerically between
    // kRenameLockTag and kDeleteLockTag.
    if (tag < kRenameLockTag || tag > kDeleteLockTag)
        return;
    auto* field = alert.textFieldAtIndex(0);
    if (field && field->isFirstResponder())
        field->resignFirstResponder();
    auto& pending = passwordRows();
    // Button 0 cancels: the queue and any pending folder open are dropped, and nothing runs.
    if (index == 0 || pending.empty()) {
        pending.clear();
        pendingOpen_.clear();
        return;
    }
    const std::string path = pending.front();
    const std::string typed = field ? field->text() : std::string();
    const auto stored = FileManagerUtil::getFilePassword(path);
    // An item without a stored password passes. A wrong password drops the whole queue and names
    // the item by its Documents-relative path, trimmed of slashes at both ends.
    if (stored && !stored->empty() && !FileManagerUtil::checkFilePassword(path, typed)) {
        pending.clear();
        pendingOpen_.clear();
        shell::MessageUtil::alertMsg(
            "'" +
            std::string(platform::foundation::trimAscii(FileOpertion::getDocumentRelativePath(path), "/")) +
            "' " + localizedString("PasswordIsError"));
        return;
    }
    // Each accepted item leaves the queue, so with three locked items the user answers three
    // alerts before the action runs once.
    pending.erase(pending.begin());
    if (!pending.empty())
        openCheckPasswordAlert(tag, pending.front());
    else
        runLockedOperation(tag);
}

// ---- Paste of the copy list ----------------------------------------------------------------------

void FileManagerController::paste() {
    // Only the destination is checked here: a single selected item with its own password is asked
    // for before pasting into it.
    auto& pending = passwordRows();
    pending.clear();
    if (selectedRows_.size() == 1) {
        const auto own = FileManagerUtil::getFilePassword(selectedRows_.front());
        if (own && !own->empty())
            pending.push_back(selectedRows_.front());
    }
    if (!pending.empty())
        openCheckPasswordAlert(kPasteLockTag, pending.front());
    else
        pasteAction();
}

void FileManagerController::pasteAction() {
    bool isCopy = false;
    auto listed = shell::CommonUtil::getCopySystemPath(&isCopy);
    // The target is the single selected item, or otherwise the current folder; a selected file
    // stands for its own folder.
    std::string destination = selectedRows_.size() == 1 ? selectedRows_.front() : fullFolderPath();
    if (somethingAt(destination) && !isDirectory(destination))
        destination = CommonUtil::getFileDirectory(destination);
    // Every item is checked before the first one is touched: a refusal leaves everything as it was.
    const auto allowed = [&](const std::string& source) {
        // Each source keeps its name in the target folder, so /Docs/B/x.txt pasted into /Docs/A
        // checks /Docs/A/x.txt. Pasting back into the same folder is always allowed; otherwise
        // isCanReplae decides.
        const std::string target = appendPathComponent(destination, CommonUtil::getFileName(source));
        return target == source || isCanReplae(source, target);
    };
    if (!listed || listed->empty() || !std::all_of(listed->begin(), listed->end(), allowed)) {
        // A folder pasted into itself has been told already; a list that is not ours is told here.
        if (!listed || listed->empty())
            shell::MessageUtil::alertMsg(localizedString("PasteRefusedOutside"));
        // A refused paste still records Refused and calls pasteActionEnd, as a finished one does.
        lastPasteOutcome_ = PasteOutcome::Refused;
        pasteActionEnd(isCopy);
        return;
    }
    clearWatcher();
    startJob({}, PasteJob(std::move(*listed), destination, isCopy), [this, isCopy](const PasteJob::Result& result) {
        // Failed items are listed unless the user cancelled. The copy list is emptied after a copy
        // as well as after a move, so it pastes once.
        if (!result.failed.empty() && !result.cancelled)
            shell::MessageUtil::alertMsg(
                NamedItems::notice(isCopy ? "CopyFailedItems" : "MoveFailedItems", result.failed));
        selectedRows_.clear();
        shell::CommonUtil::saveCopySystemPath({}, false);
        setPasteItemEnabled();
        lastPasteOutcome_ = result.cancelled ? PasteOutcome::Cancelled : PasteOutcome::Done;
        stopAnimating();
        if (!result.cancelled)
            addToSearchResultOrReload(result.added, result.removed);
        else
            // The watcher was paused, so the listing would otherwise keep showing the old folder.
            reloadData();
        pasteActionEnd(isCopy);
        loadWatcher();
    });
}

// ---- The toolbar's Paste -------------------------------------------------------------------------

void FileManagerController::pasteFile() {
    // An outside clipboard that takes the request handles it alone.
    if (pasteFromOutsideClipboard())
        return;
    if (!isCanPaste())
        return;
    const auto text = platform::pasteboard::Pasteboard::generalPasteboard().string().value_or("");
    // A copy list (also one the reader refuses) is never turned into a text file of paths.
    if (text.find(kCopyListSeparator) != std::string::npos) {
        paste();
        return;
    }
    if (!text.empty())
        pasteText(text);
    else
        pasteImages(platform::pasteboard::Pasteboard::generalPasteboard().images());
    // After a text or picture paste the copy list is cleared and the Paste item updated.
    shell::CommonUtil::saveCopySystemPath({}, false);
    setPasteItemEnabled();
}

void FileManagerController::pasteImages(const std::vector<std::vector<std::uint8_t>>& images) {
    clearWatcher();
    startJob({}, PictureJob(fullFolderPath(), images), [this](const std::vector<std::string>& written) {
        stopAnimating();
        if (!written.empty()) {
            // The list scrolls to the last picture written; when none was written, nothing is
            // refreshed.
            setScrollToValue(written.back());
            addToSearchResultOrReload(written, {});
        }
        loadWatcher();
    });
}

void FileManagerController::pasteText(const std::string& text) {
    clearWatcher();
    // The new file is named from the stem "Paste" with extension txt in the current folder and
    // holds the text.
    startJob({}, TextFileJob::newIn(fullFolderPath(), "Paste", "txt", text),
             [this](const TextFileJob::Result& result) {
                 stopAnimating();
                 if (!result.path.empty()) {
                     setScrollToValue(result.path);
                     addToSearchResultOrReload(std::vector<std::string>{result.path}, {});
                 }
                 loadWatcher();
             });
}

// ---- What other programs hand over ---------------------------------------------------------------

void FileManagerController::importOutsideItems(std::vector<std::filesystem::path> items, bool move) {
    // An empty list starts no job. Failed items are reported only after the list and the watcher
    // are back.
    if (items.empty())
        return;
    clearWatcher();
    startJob({}, ImportJob(std::move(items), fullFolderPath(), move),
             [this](const ImportJob::Result& result) {
                 stopAnimating();
                 addToSearchResultOrReload(result.added, result.removed);
                 loadWatcher();
                 if (!result.failed.empty())
                     displayNotice(ImportJob::failureNotice(result.failed));
             });
}

bool FileManagerController::pasteFromOutsideClipboard() {
    using platform::pasteboard::ExternalClipboard;
    auto* outside = ExternalClipboard::current();
    if (!outside)
        return false;
    // Files are copied in as they are (moved when they were cut); a picture is saved as the browser
    // saves its own pasted ones.
    std::weak_ptr weak = std::static_pointer_cast<FileManagerController>(shared_from_this());
    return outside->fetchItems([weak](ExternalClipboard::Items items) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!items.picture.empty())
            self->pasteImages({std::move(items.picture)});
        else
            self->importOutsideItems(std::move(items.files), items.cut);
    });
}

bool FileManagerController::performDrop(const platform::ui::DropEvent& drop) {
    // Dropped items are imported with importOutsideItems' default for move, and the drop is always
    // reported as taken.
    importOutsideItems(drop.items);
    return true;
}

bool FileManagerController::pasteFromOutside() {
    // Always reports the paste as handled, whatever pasteFile did.
    pasteFile();
    return true;
}

} // namespace vx::browser
