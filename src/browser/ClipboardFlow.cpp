/*
 * Moves items between folders through a copy list kept on the pasteboard, and brings in text,
 * pictures and other programs' files as new items. Copy and cut hand the chosen rows to the
 * screen's gate before keep() lists them. Pasting checks every listed item, then runs a job on the
 * screen; when the job ends, the listing is refreshed and the list is cleared. Each job pauses the
 * folder watcher with clearWatcher() first and restarts it with loadWatcher() in its completion,
 * after the busy overlay stops. lastPasteOutcome_ records how the last copy-list paste ended.
 */
#include "browser/ClipboardFlow.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/FileTransferController.hpp"
#include "browser/NamedItems.hpp"
#include "browser/PictureJob.hpp"
#include "browser/jobs/ImportJob.hpp"
#include "browser/jobs/PasteJob.hpp"
#include "browser/jobs/TextFileJob.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/pasteboard/ExternalClipboard.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <algorithm>

namespace vx::browser {

using platform::foundation::localizedString;
using platform::pasteboard::ExternalClipboard;
using platform::pasteboard::Pasteboard;

namespace {

// Pasteboard text containing this marker is treated as a copy list, never as text to save.
constexpr std::string_view kCopyListSeparator = ";Quelmoth;";

} // namespace

bool ClipboardFlow::isCanPaste() {
    // An empty text is what a consumed copy list leaves.
    auto& board = Pasteboard::generalPasteboard();
    // True when the pasteboard holds non-empty text or pictures, or another program's clipboard
    // has items.
    const auto text = board.string();
    return (text && !text->empty()) || !board.images().empty() ||
           (ExternalClipboard::current() && ExternalClipboard::current()->hasItems());
}

// ---- Copy and cut --------------------------------------------------------------------------------

void ClipboardFlow::copy() {
    // With no chosen rows nothing happens; otherwise keep(true) is passed to the gate as the step
    // to run for those rows.
    if (!screen_.selectedRows().empty())
        screen_.gate().lockGate(screen_.selectedRows(), [this] { keep(true); });
}

void ClipboardFlow::cut() {
    if (!screen_.selectedRows().empty())
        screen_.gate().lockGate(screen_.selectedRows(), [this] { keep(false); });
}

void ClipboardFlow::keep(bool isCopy) {
    // The list is written before the selection is cleared, since it is built from it; the
    // toolbar's Paste is then updated from the new list.
    shell::CommonUtil::saveCopySystemPath(screen_.selectedRows(), isCopy);
    screen_.setPasteItemEnabled();
    screen_.selectedRows().clear();
    if (screen_.isEditing())
        screen_.setEditing(false, false);
}

void ClipboardFlow::copyToFolder() {
    // Waits for the thumbnail jobs, then goes through the gate before the picker opens.
    screen_.afterThumbnailJobs(
        [this] { screen_.gate().lockGate(screen_.selectedRows(), [this] { openPicker(false); }); });
}

void ClipboardFlow::moveToFolder() {
    screen_.afterThumbnailJobs(
        [this] { screen_.gate().lockGate(screen_.selectedRows(), [this] { openPicker(true); }); });
}

void ClipboardFlow::openPicker(bool move) {
    screen_.setIsAction(true);
    // A move lists the items as cut (isCopy false); transfer type 1 tells the picker to move, 0 to
    // copy.
    keep(!move);
    auto picker = std::make_shared<FileTransferController>();
    picker->setTransferType(move ? 1 : 0);
    picker->setSource(&screen_);
    screen_.presentModalViewController(std::make_shared<platform::ui::NavigationController>(picker), true);
}

// ---- Paste of the copy list ----------------------------------------------------------------------

void ClipboardFlow::paste() {
    // Pasting into a locked folder asks for its own password.
    std::vector<std::string> locked;
    // Only a single chosen item with a non-empty password is passed to the gate; otherwise the
    // gate gets an empty list before pasteAction().
    if (const auto& chosen = screen_.selectedRows(); chosen.size() == 1) {
        const auto own = FileManagerUtil::getFilePassword(chosen.front());
        if (own && !own->empty())
            locked.push_back(chosen.front());
    }
    screen_.gate().ask(std::move(locked), [this] { pasteAction(); });
}

void ClipboardFlow::pasteAction() {
    bool isCopy = false;
    auto listed = shell::CommonUtil::getCopySystemPath(&isCopy);
    const auto& chosen = screen_.selectedRows();
    // One chosen row is the target, else the shown folder; a chosen file is replaced by its
    // folder, so /docs/a.txt becomes /docs.
    std::string destination = chosen.size() == 1 ? chosen.front() : screen_.fullFolderPath();
    if (somethingAt(destination) && !FileManagerBaseController::isDirectory(destination))
        destination = CommonUtil::getFileDirectory(destination);
    // Every item is checked before the first one is touched: a refusal leaves everything as it was.
    const auto allowed = [&](const std::string& source) {
        const std::string target = appendPathComponent(destination, CommonUtil::getFileName(source));
        // An item pasted back into its own folder is allowed without asking; any other clash is
        // put to isCanReplae.
        return target == source || screen_.isCanReplae(source, target);
    };
    // all_of stops at the first refusal, so no item after it is asked about.
    if (!listed || listed->empty() || !std::all_of(listed->begin(), listed->end(), allowed)) {
        // A folder pasted into itself has been told already; a list that is not ours is told here.
        if (!listed || listed->empty())
            shell::MessageUtil::alertMsg(localizedString("PasteRefusedOutside"));
        lastPasteOutcome_ = PasteOutcome::Refused;
        screen_.pasteActionEnd(isCopy);
        return;
    }
    // The watcher stays paused for the whole job and is restarted at the end of its completion.
    screen_.clearWatcher();
    screen_.startJob("Pasting", PasteJob(std::move(*listed), destination, isCopy),
                     [this, isCopy](const PasteJob::Result& result) {
                         // A cancelled paste shows no failure notice; either way the copy list is
                         // emptied below.
                         if (!result.failed.empty() && !result.cancelled)
                             shell::MessageUtil::alertMsg(NamedItems::notice(
                                 isCopy ? "CopyFailedItems" : "MoveFailedItems", result.failed));
                         screen_.selectedRows().clear();
                         shell::CommonUtil::saveCopySystemPath({}, false);
                         screen_.setPasteItemEnabled();
                         lastPasteOutcome_ = result.cancelled ? PasteOutcome::Cancelled : PasteOutcome::Done;
                         screen_.stopAnimating();
                         if (!result.cancelled)
                             screen_.search().addOrReload(result.added, result.removed);
                         else
                             // The watcher was paused, so the listing would otherwise keep showing the old
                             // folder.
                             screen_.reloadData();
                         screen_.pasteActionEnd(isCopy);
                         screen_.loadWatcher();
                     });
}

// ---- The toolbar's Paste -------------------------------------------------------------------------

void ClipboardFlow::pasteFile() {
    // Order: another program's clipboard first, then the copy list, then text, then pictures.
    if (pasteFromOutsideClipboard())
        return;
    if (!isCanPaste())
        return;
    const auto text = Pasteboard::generalPasteboard().string().value_or("");
    // A copy list (also one the reader refuses) is never turned into a text file of paths.
    if (text.find(kCopyListSeparator) != std::string::npos) {
        paste();
        return;
    }
    if (!text.empty())
        pasteText(text);
    else
        pasteImages(Pasteboard::generalPasteboard().images());
    // After text or pictures the copy list is emptied; the copy-list branch returns before this,
    // so its list stays until the paste job ends.
    shell::CommonUtil::saveCopySystemPath({}, false);
    screen_.setPasteItemEnabled();
}

void ClipboardFlow::pasteImages(const std::vector<std::vector<std::uint8_t>>& images) {
    // The PictureJob saves into the shown folder, and its written paths come back to
    // picturesSaved().
    screen_.clearWatcher();
    screen_.startJob("Pasting", PictureJob(screen_.fullFolderPath(), images),
                     [this](const std::vector<std::string>& written) { picturesSaved(written); });
}

void ClipboardFlow::picturesSaved(const std::vector<std::string>& written) {
    screen_.stopAnimating();
    if (!written.empty()) {
        // The listing scrolls to the last picture written; with none written, only the watcher
        // restarts.
        screen_.setScrollToValue(written.back());
        screen_.search().addOrReload(written, {});
    }
    screen_.loadWatcher();
}

void ClipboardFlow::pasteText(const std::string& text) {
    screen_.clearWatcher();
    // The text goes into a new file made by TextFileJob::newIn in the shown folder; an empty
    // result path leaves the listing as it was.
    screen_.startJob("Pasting", TextFileJob::newIn(screen_.fullFolderPath(), "Paste", "txt", text),
                     [this](const TextFileJob::Result& result) {
                         screen_.stopAnimating();
                         if (!result.path.empty()) {
                             screen_.setScrollToValue(result.path);
                             screen_.search().addOrReload({result.path}, {});
                         }
                         screen_.loadWatcher();
                     });
}

// ---- What other programs hand over ---------------------------------------------------------------

void ClipboardFlow::importOutsideItems(std::vector<std::filesystem::path> items, bool move) {
    // An empty list starts no job and leaves the watcher running.
    if (items.empty())
        return;
    screen_.clearWatcher();
    screen_.startJob(move ? "Moving" : "Copying", ImportJob(std::move(items), screen_.fullFolderPath(), move),
                     [this, move](const ImportJob::Result& result) {
                         // The other program's cut is used up, wholly moved or not.
                         if (move && !result.cancelled)
                             if (auto* outside = ExternalClipboard::current())
                                 outside->cutPasted();
                         screen_.stopAnimating();
                         screen_.search().addOrReload(result.added, result.removed);
                         screen_.loadWatcher();
                         if (!result.failed.empty())
                             screen_.showMessage(ImportJob::failureNotice(result.failed));
                     });
}

bool ClipboardFlow::pasteFromOutsideClipboard() {
    auto* outside = ExternalClipboard::current();
    if (!outside)
        return false;
    // Files are copied in as they are (moved when they were cut); a picture is saved as the browser
    // saves its own pasted ones.
    std::weak_ptr<platform::ui::ViewController> weak = screen_.weak_from_this();
    return outside->fetchItems([this, weak](ExternalClipboard::Items items) {
        const auto self = weak.lock();
        if (!self)
            return;
        // A picture takes precedence over files when both are handed over.
        if (!items.picture.empty())
            pasteImages({std::move(items.picture)});
        else
            importOutsideItems(std::move(items.files), items.cut);
    });
}

} // namespace vx::browser
