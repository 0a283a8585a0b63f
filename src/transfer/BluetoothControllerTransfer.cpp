// The transfer screen's side of a transfer: starting sends, the same-file question, progress, cancel and
// the end as its TransferSession tells them.
#include "transfer/BluetoothController.hpp"

#include "common/FileUtil.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace vx {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::dispatch::JobContext;
using platform::foundation::localizedString;
using platform::foundation::MainLoop;

// ---- sending ----

void BluetoothController::startUploadFiles(const std::vector<std::string>& paths) {
    dismissPopover();
    if (paths.empty())
        return;
    // A preparing job left from an earlier send is cancelled first, so that its reply cannot start
    // a second upload next to this one.
    cancelThread();
    startAnimating();
    setEditItemOrCancelItem();
    // The destination is read on the main loop when the send is asked for, before the walk runs
    // off it; the reply uses this folder.
    const std::string parent = getDelegateFullPath();
    struct Walk {
        std::vector<std::string> queue;
        std::uint64_t total = 0;
    };
    // Walking a large tree takes a while: off the main loop, the result handed back to it.
    job_ = platform::dispatch::startJob(
        alive_, "transfer",
        [paths](JobContext<>&) {
            // The chosen paths lead the queue and everything found below them follows, so each
            // folder is queued ahead of its contents.
            Walk walk{paths};
            const auto below = FileUtil::subpathsFullPathAtPaths(paths, walk.total);
            walk.queue.insert(walk.queue.end(), below.begin(), below.end());
            return walk;
        },
        {.reply = [this, parent](Walk walk) {
            // If the user cancelled while the tree was being walked, the walk's result is dropped
            // and nothing is sent.
            if (!session_.isCancelSending())
                session_.startUpload(walk.queue, BluetoothData::kTypeFile, parent, walk.total);
        }});
}

void BluetoothController::cancelThread() {
    // With no job running there is nothing to cancel or retire.
    if (!job_)
        return;
    // Not waited for: its answer only undoes what it made, and a job that finds itself cancelled
    // undoes it itself, for a screen that may be gone by then.
    job_.cancel();
    // The cancelled job's handle is kept until it finishes and job_ is left empty; finished
    // handles are pruned on each call, so the list holds only jobs still running.
    retiredJobs_.push_back(std::exchange(job_, {}));
    std::erase_if(retiredJobs_, [](const auto& job) { return job.isFinished(); });
}

// ---- photos and contacts ----

void BluetoothController::multiImagePickerController(
    MultiImagePickerController&, const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) {
    dismissPopover();
    // An empty choice closes the picker's navigation and starts nothing.
    if (assets.empty()) {
        eimagePickerController_.reset();
        return;
    }
    importPhotos(assets);
}

void BluetoothController::multiImagePickerControllerDidCancel(MultiImagePickerController&) {
    dismissPopover();
    eimagePickerController_.reset();
}

void BluetoothController::importPhotos(std::vector<std::shared_ptr<platform::photos::Asset>> assets) {
    cancelThread();
    // The session learns the kind and estimated size before the export ends, so the percentage and
    // "Loading..." show while photos are still being written.
    session_.prepare(BluetoothData::kTypePhoto, UAudioCommonUtil::getPhotosFileSize(assets),
                     localizedString("Loading..."));
    startAnimating();
    setEditItemOrCancelItem();
    displayAnimatingText(std::nullopt);
    // A folder of this transfer's own in the private temporary folder, removed when it ends.
    static std::uint64_t exports = 0;
    const std::string folder = (platform::foundation::ApplicationHome::tmp() /
                                ("photos-" + std::to_string(++exports) + "-" + std::to_string(::getpid())))
                                   .string();
    struct Export {
        std::vector<std::string> paths;
        std::uint64_t total = 0;
    };
    // Shared by the reply when there is nothing to send and by the discarded path: removes the
    // export folder and stops the busy overlay.
    const auto giveUp = [this, folder] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        stopAnimating();
    };
    job_ = platform::dispatch::startJob(
        alive_, "transfer photos",
        [assets = std::move(assets), folder](JobContext<>& job) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            Export made{UPickPhotoUtil::exportAssetsFromLibrary(assets, folder, nullptr)};
            // A cancelled job removes its own folder and returns nothing, since its reply may
            // never run or may find the screen gone.
            if (job.isCancelled()) {
                fs::remove_all(folder, ignored);
                return Export{};
            }
            for (const auto& path : made.paths)
                made.total += fs::file_size(path, ignored);
            return made;
        },
        {.reply =
             [this, folder, giveUp](Export made) {
                 // The picker's navigation is released whichever way the export ends, here and in
                 // the discarded path.
                 eimagePickerController_.reset();
                 if (made.paths.empty() || session_.isCancelSending())
                     return giveUp();
                 // The exported paths are sent relative to the export folder, which is also named
                 // again in the last list.
                 session_.startUpload(made.paths, BluetoothData::kTypePhoto, folder, made.total, {folder});
             },
         .discarded =
             [this, giveUp](Export) {
                 eimagePickerController_.reset();
                 giveUp();
             }});
}

bool BluetoothController::PickMultiplePeopleControllerFinished(
    const std::vector<platform::addressbook::RecordRef>& people) {
    // False leaves the picker up: nothing was chosen, or no peer can take the cards; true means
    // they were taken.
    if (people.empty() || !checkBluetoothStatus())
        return false;
    startUploadAddressBookMain(people);
    return true;
}

void BluetoothController::startUploadAddressBookMain(std::vector<platform::addressbook::RecordRef> people) {
    cancelThread();
    startAnimating();
    setEditItemOrCancelItem();
    const std::string parent = getDelegateFullPath();
    struct Cards {
        std::vector<std::string> paths;
        std::uint64_t total = 0;
    };
    // Used for an empty or cancelled result and as the discarded handler: closes a shown modal,
    // deletes whatever vCards were written and stops the overlay.
    const auto giveUp = [this](const Cards& cards) {
        if (modalViewController())
            dismissModalViewControllerAnimated(true);
        for (const auto& path : cards.paths) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        stopAnimating();
    };
    job_ =
        platform::dispatch::startJob(alive_, "transfer contacts",
                                     [people = std::move(people)](JobContext<>& job) {
                                         Cards cards{ContactsUtil::personToFiles(people, nullptr)};
                                         // On cancellation the job deletes the cards it wrote and
                                         // returns none, so a late reply has nothing left to send.
                                         if (job.isCancelled()) {
                                             for (const auto& path : cards.paths) {
                                                 std::error_code ignored;
                                                 fs::remove(path, ignored);
                                             }
                                             return Cards{};
                                         }
                                         cards.total = FileUtil::getFileSizeFiles(cards.paths);
                                         return cards;
                                     },
                                     {.reply =
                                          [this, parent, giveUp](Cards cards) {
                                              if (cards.paths.empty() || session_.isCancelSending())
                                                  return giveUp(cards);
                                              // The modal closes only once the cards are ready;
                                              // the cards go both as the queue and as the last
                                              // list.
                                              if (modalViewController())
                                                  dismissModalViewControllerAnimated(true);
                                              session_.startUpload(cards.paths, BluetoothData::kTypeContact,
                                                                   parent, cards.total, cards.paths);
                                          },
                                      .discarded = giveUp});
}

// ---- what the session tells ----

std::string BluetoothController::receiveFolder(std::int32_t kind) {
    // Received contacts go to the application's contacts folder, every other kind into the
    // browser's current folder.
    return kind == BluetoothData::kTypeContact ? contactsFolder() : getDelegateFullPath();
}

void BluetoothController::transferStarted(bool receiving) {
    // A notice from an earlier transfer must not be treated as this one's.
    transferNotice_.clear();
    startAnimating();
    if (receiving) {
        // Whatever was open gives way to the transfer; a question left from before is void.
        prompt_.reset();
        if (popover_ || modalViewController())
            dismissPopover(false);
    }
    setEditItemOrCancelItem();
    updateAnimating(localizedString(receiving ? "Receiving" : "Sending"));
    if (!receiving)
        return;
    // Arriving files trigger no listing reloads: the browser watches again when the transfer ends.
    currentFileManager_ = getFileManager();
    if (currentFileManager_)
        currentFileManager_->clearWatcher();
}

void BluetoothController::sameFileQuestion(const receive::SameFileQuestion& question, std::int32_t) {
    openSameFileController(question);
}

void BluetoothController::transferNotice(const std::string& words) {
    // Kept so that the end's words can follow it rather than cover it.
    transferNotice_ = words;
    showMessage(words);
}

void BluetoothController::transferFinished(const std::string& words) {
    // The screen is restored before the summary so that the message is not drawn over a
    // still-running overlay.
    stopSending();
    // The end's words sum up every item: a notice about one of them, shown while it came, is not
    // repeated above them.
    transferNotice_.clear();
    // Empty words show nothing; otherwise the summary stays up long enough to be read.
    if (!words.empty())
        showMessage(words, true, readingSeconds(words));
}

void BluetoothController::openSameFileController(const receive::SameFileQuestion& question) {
    if (modalViewController())
        dismissModalViewControllerAnimated(false);
    auto screen = ui::ScreenRegistry::shared().make(std::string(kPromptNibName));
    auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(screen.get());
    // If the registry makes a screen of another type no question is shown, and with prompt_ left
    // empty any answer is ignored.
    if (!prompt)
        return;
    // The choices removed from the prompt depend on whether contacts or files are arriving.
    if (session_.receiveKind() == BluetoothData::kTypeContact)
        prompt->setRemoveValues({std::begin(BluetoothPromptSameFileController::kRemoveForContact),
                                 std::end(BluetoothPromptSameFileController::kRemoveForContact)});
    else
        prompt->setRemoveValues({std::begin(BluetoothPromptSameFileController::kRemoveForFile),
                                 std::end(BluetoothPromptSameFileController::kRemoveForFile)});
    prompt->setQuestion(question);
    // What is here and what comes, so that Override says what it replaces, and what Resume does.
    const std::string sides = TransferSession::sameFileSides(question),
                      note = TransferSession::sameFileNote(question);
    // A newline is added only when both parts have words: sides "A" with an empty note gives just
    // "A".
    prompt->setNote(sides.empty() || note.empty() ? sides + note : sides + "\n" + note);
    prompt->setDelegate(this);
    // prompt_ marks the question as open; selectedIndex and stopSending check it.
    prompt_ = screen;
    pushViewController(std::make_shared<ui::NavigationController>(screen), nullptr);
}

void BluetoothController::selectedIndex(int index, std::optional<std::int32_t> value, bool isApplyToAll) {
    // An answer with no open question, such as a second tap or one voided by a new transfer, does
    // nothing.
    if (!prompt_)
        return;
    prompt_.reset();
    // A negative index or a missing value means the user declined, which cancels the whole
    // transfer.
    if (index < 0 || !value) {
        dismissPopover();
        cancelAction();
        return;
    }
    dismissPopover();
    if (popover_)
        popover_.reset();
    session_.answerSameFile(*value, isApplyToAll);
}

// ---- progress, cancel, end ----

std::string BluetoothController::progressText() const {
    // Offset over total in double, times 100, capped at 100; a zero total shows 0.0. Three of
    // eight megabytes gives "37.5%...".
    const std::uint64_t total = session_.totalBytes();
    float percent = total == 0 ? 0.0f
                               : static_cast<float>(static_cast<double>(session_.currentOffset()) /
                                                    static_cast<double>(total) * 100.0);
    percent = std::min(percent, 100.0f);
    char number[32];
    std::snprintf(number, sizeof number, "%.1f%%...", static_cast<double>(percent));
    return number;
}

void BluetoothController::displayAnimatingText(const std::optional<std::string>& text) {
    using Clock = std::chrono::steady_clock;
    // Called for every packet: the words are put together only when they are shown.
    progressPending_ = text;
    // Only one show is posted at a time; later calls just replace the waiting words, and the
    // latest wins.
    if (progressPosted_)
        return;
    progressPosted_ = true;
    const std::uint64_t generation = progressGeneration_;
    // Time left until 500 ms after the last show, never negative: shown 200 ms ago gives a 300 ms
    // wait, shown a second ago gives none.
    const auto wait = std::max(Clock::duration::zero(), progressShownAt_ + kProgressInterval - Clock::now());
    auto show = [this, generation] {
        // A stale generation means the transfer ended; dropPendingProgress already cleared the
        // flag, so nothing is touched.
        if (generation != progressGeneration_)
            return;
        progressPosted_ = false;
        progressShownAt_ = Clock::now();
        ++progressShown_;
        // Taken and cleared together: no words means the item's operation name follows the
        // percentage.
        const auto pending = std::exchange(progressPending_, std::nullopt);
        updateAnimating(progressText() + pending.value_or(session_.operationName()));
    };
    if (wait == Clock::duration::zero()) {
        show();
        return;
    }
    // The timer's callback checks the weak handle first, so a show that fires after the screen is
    // destroyed does nothing.
    platform::foundation::Timer::scheduled(wait, false, [alive = std::weak_ptr<int>(alive_), show](auto&) {
        if (alive.lock())
            show();
    });
}

void BluetoothController::dropPendingProgress() {
    // The bump makes any scheduled show return; clearing the flag lets the next transfer's first
    // change post again.
    ++progressGeneration_;
    progressPosted_ = false;
    progressPending_.reset();
}

void BluetoothController::cancelAction() {
    // Acts only while the right-hand button is the Cancel button, which is the case only while a
    // transfer is shown.
    if (navigationItem().rightBarButtonItem() != listOrCancelButton_)
        return;
    cancelThread();
    session_.cancel();
}

void BluetoothController::stopSending() {
    // The browser is restored only after a receive, and only the one that transferStarted
    // recorded.
    if (session_.isReceiving() && currentFileManager_) {
        currentFileManager_->removeAllDownloadIcons();
        currentFileManager_->loadWatcher();
        currentFileManager_->reloadData();
    }
    currentFileManager_ = nullptr;
    // Counted only while busy, so a stop with nothing running is not counted; this check must come
    // before session_.stop().
    if (isBusy())
        ++transfersEnded_;
    // A photo export or vCard writer still running belongs to the transfer that ends here.
    if (job_ && !job_.isFinished())
        cancelThread();
    session_.stop();
    if (prompt_) {
        prompt_.reset();
        dismissPopover();
    }
    // The throttle may hold a figure of this transfer for up to half a second: shown after the end,
    // it would leave the ended transfer's percentage in the box, or show it in the next one's.
    dropPendingProgress();
    stopAnimating();
}

} // namespace vx
