/*
 * Runs one import at a time as a chain: begin queues the files, runChain saves the head file, and
 * each save ends by posting the item notification, whose observer (finistedItem) pops the head and
 * starts the next. Pictures are decoded and written as JPEG, videos are copied, and files of other
 * kinds or failing checks are counted without a write. mutex_ guards the queue, counters and flags
 * shared by the starting thread, the library's queue and the main thread, while observerLock
 * guards the process-wide item observer. A busy answer keeps the head file and retries it without
 * counting it again.
 */
#include "platform/photos/LibraryImport.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/photos/MediaImage.hpp"

#include <algorithm>

namespace vx::platform::photos {

using foundation::NotificationCenter;

namespace {

constexpr std::string_view kItemNotification = "PhotoImportFinishedItemNotification";
constexpr std::string_view kFinishedNotification = "PhotoImportFinishedNotification";
// Compared in writeEnded and finistedItem to tell a retry apart from a finished item.
constexpr std::int64_t kLibraryBusy = AssetsLibrary::WriteBusyError;

// The whole picture, upright; the decoder's pixel limit still applies.
std::shared_ptr<const graphics::Image> decodeWhole(const std::string& path) {
    // The header's longer side is the bound, so a 4000x3000 picture is decoded at 4000 and not
    // scaled down.
    auto size = imageHeaderSize(path);
    if (!size)
        return nullptr;
    return loadImage(path, std::max(size->first, size->second));
}

void postItemEnd(std::int64_t result) {
    NotificationCenter::defaultCenter().postNotification(std::string(kItemNotification), nullptr,
                                                         {{"result", foundation::Value(result)}});
}

// The observer of the item notification during an import; one import runs at a time.
foundation::ScopedObserver& itemObserver() {
    // A function-local static: one observer for the whole process, and assigning a new one drops
    // the previous import's subscription.
    static foundation::ScopedObserver observer;
    return observer;
}

std::mutex& observerLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

LibraryImport& LibraryImport::shared() {
    static LibraryImport instance;
    return instance;
}

bool LibraryImport::isBusy() const {
    std::lock_guard lock(mutex_);
    return isSearching_;
}

void LibraryImport::setIsCopy(bool isCopy) {
    std::lock_guard lock(mutex_);
    isCopy_ = isCopy;
}

bool LibraryImport::isCopy() const {
    std::lock_guard lock(mutex_);
    return isCopy_;
}

void LibraryImport::setIsStop(bool isStop) {
    std::lock_guard lock(mutex_);
    isStop_ = isStop;
}

bool LibraryImport::isStop() const {
    std::lock_guard lock(mutex_);
    return isStop_;
}

std::uint32_t LibraryImport::totalCount() const {
    std::lock_guard lock(mutex_);
    return totalCount_;
}

std::uint32_t LibraryImport::updateCount() const {
    std::lock_guard lock(mutex_);
    return updateCount_;
}

void LibraryImport::begin(const std::vector<std::string>& paths, ProgressTarget target, Rules rules) {
    // Copied before `rules` is moved into rules_ below.
    const auto listFiles = rules.files;
    {
        std::lock_guard lock(mutex_);
        importFiles_.clear();
        isSearching_ = true;
        target_ = std::move(target);
        rules_ = std::move(rules);
        totalCount_ = 0;
        updateCount_ = 0;
        isStop_ = false;
        lastSaved_ = false;
    }
    {
        std::lock_guard lock(observerLock());
        // Installed before the first file starts, because a file can end synchronously inside
        // runChain and its notification must already be observed.
        itemObserver() = foundation::ScopedObserver(
            std::string(kItemNotification), nullptr, [this](const foundation::Notification& note) {
                auto found = note.userInfo.find("result");
                finistedItem(found != note.userInfo.end() ? found->second.asInteger() : 0);
            });
    }
    // The caller's listing rule runs outside mutex_.
    std::vector<std::string> files = listFiles ? listFiles(paths) : paths;
    std::optional<std::string> first;
    {
        std::lock_guard lock(mutex_);
        importFiles_.assign(files.begin(), files.end());
        // Three files give a total of 3, shown as "[n/3]" in the progress text.
        totalCount_ = static_cast<std::uint32_t>(files.size());
        if (!importFiles_.empty())
            first = importFiles_.front();
    }
    if (first)
        runChain(*first);
    else
        stopAction(); // nothing to save: end at once, so a caller waiting for the end is released
}

void LibraryImport::runChain(std::string file) {
    {
        std::lock_guard lock(mutex_);
        // A start requested while another is on this stack (item end → finistedItem → runChain) is
        // parked, and the outer loop below runs it after the current call returns.
        if (starting_) {
            pendingStart_ = std::move(file);
            return;
        }
        starting_ = true;
    }
    for (;;) {
        importFileToLibrary(file);
        std::lock_guard lock(mutex_);
        // Only one file can be parked, since each chain step asks for exactly one next file.
        if (!pendingStart_) {
            starting_ = false;
            return;
        }
        file = std::move(*pendingStart_);
        pendingStart_.reset();
    }
}

void LibraryImport::importFileToLibrary(const std::string& file) {
    std::function<Kind(const std::string&)> kindOf;
    {
        std::lock_guard lock(mutex_);
        kindOf = rules_.kindOf;
    }
    // Without a kindOf rule every file is Other and is counted like an undecodable picture.
    const Kind kind = kindOf ? kindOf(file) : Kind::Other;
    if (kind == Kind::Video) {
        saveVideoFile(file);
        return;
    }
    // A picture, or a file of no known kind, which is counted like an undecodable picture so that
    // the chain never waits for an answer that will not come.
    auto picture = kind == Kind::Picture ? decodeWhole(file) : nullptr;
    if (picture) {
        library_.get()->writeImageToSavedPhotosAlbum(
            picture, picture->orientation(),
            [this](const std::string&, const std::optional<foundation::Error>& error) {
                // The completion's error code, or 0 on success, decides counting and source
                // removal.
                writeEnded(error ? error->code : 0);
            });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Counted as done without a write; lastSaved_ false keeps the source from being removed.
        ++updateCount_;
        lastSaved_ = false;
    }
    // Code 0 is not the busy code, so finistedItem pops this file and moves on.
    itemEnded(0, true);
}

void LibraryImport::saveVideoFile(const std::string& file) {
    auto target = library_.get();
    // An incompatible video is counted and ends with code -1, which is not a library error code.
    if (!target->videoAtPathIsCompatibleWithSavedPhotosAlbum(file)) {
        {
            std::lock_guard lock(mutex_);
            ++updateCount_;
            lastSaved_ = false;
        }
        itemEnded(-1, true);
        return;
    }
    target->writeVideoAtPathToSavedPhotosAlbum(
        file, [this](const std::string&, const std::optional<foundation::Error>& error) {
            writeEnded(error ? error->code : 0);
        });
}

void LibraryImport::writeEnded(std::int64_t code) {
    {
        std::lock_guard lock(mutex_);
        // A busy answer is not counted because the same file is tried again.
        if (code != kLibraryBusy)
            ++updateCount_;
        // Only a clean write sets lastSaved_, which finistedItem needs before removing a moved
        // source.
        lastSaved_ = code == 0;
    }
    itemEnded(code, code != kLibraryBusy);
}

void LibraryImport::itemEnded(std::int64_t code, bool counted) {
    auto& loop = foundation::MainLoop::main();
    // Busy retries and turns already on the main thread end here directly; others hop to the main
    // thread first.
    if (!counted || loop.isMainThread()) {
        // The text goes first, so that the last one is shown before the end is announced.
        if (counted)
            sendProgress();
        postItemEnd(code);
        return;
    }
    // The text is shown on the main thread and the chain goes on from the library's queue after it,
    // so a stop asked from the text holds for the next file and no thread waits for another.
    auto queue = library_.get()->queue();
    // The progress text runs on the main loop, and the item end is then posted from the library's
    // queue, so finistedItem and the next file run there.
    loop.post([this, code, queue] {
        sendProgress();
        queue->async([code] { postItemEnd(code); });
    });
}

void LibraryImport::sendProgress() {
    ProgressTarget target;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // No text when there is nothing to count or no target to show it.
        if (totalCount_ == 0 || !target_)
            return;
        target = target_;
        // E.g. the second of five files shows the localized "Importing" followed by "...[2/5]".
        text = foundation::localizedString("Importing") + "...[" + std::to_string(updateCount_) + "/" +
               std::to_string(totalCount_) + "]";
    }
    target(text);
}

void LibraryImport::finistedItem(std::int64_t result) {
    std::optional<std::string> next, removeSource;
    std::function<void(const std::string&)> remove;
    bool stop = false, finished = false;
    {
        std::lock_guard lock(mutex_);
        remove = rules_.removeSource;
        // An empty queue means the import already ended, so a late notification is ignored.
        if (importFiles_.empty())
            return;
        // Busy keeps the head file; it is retried unless a stop was asked for.
        if (result == kLibraryBusy) {
            if (isStop_)
                stop = true;
            else
                next = importFiles_.front();
        } else {
            // The source is removed only when moving, the result is 0 and the write itself
            // succeeded; a skipped file also ends with 0 but has lastSaved_ false.
            if (!isCopy_ && result == 0 && lastSaved_)
                removeSource = importFiles_.front();
            importFiles_.pop_front();
            if (importFiles_.empty())
                finished = true;
            else if (isStop_)
                stop = true;
            else
                next = importFiles_.front();
        }
    }
    // The caller's removal rule runs outside mutex_.
    if (removeSource && remove)
        remove(*removeSource);
    if (stop) {
        stopAction();
    } else if (finished) {
        std::uint32_t total;
        {
            std::lock_guard lock(observerLock());
            // The item observer is removed before the end is announced.
            itemObserver().reset();
        }
        {
            std::lock_guard lock(mutex_);
            total = totalCount_;
        }
        {
            std::lock_guard lock(mutex_);
            isSearching_ = false;
        }
        // Cleared first, so that an observer of the end already finds the job idle.
        if (total != 0)
            NotificationCenter::defaultCenter().postNotification(std::string(kFinishedNotification));
    } else if (next) {
        runChain(*next);
    }
}

void LibraryImport::stopAction() {
    {
        std::lock_guard lock(observerLock());
        itemObserver().reset();
    }
    {
        std::lock_guard lock(mutex_);
        // No stop request is left behind for a later import.
        isStop_ = false;
        isSearching_ = false;
    }
    // Always announced, even for an empty file list, so a caller waiting for the end is released.
    NotificationCenter::defaultCenter().postNotification(std::string(kFinishedNotification));
}

} // namespace vx::platform::photos
