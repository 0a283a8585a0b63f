#include "contacts/UAudioCommonUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileUtil.hpp"
#include "contacts/PhotoFileWriter.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/photos/MediaImage.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vx {

namespace fs = std::filesystem;
using platform::foundation::NotificationCenter;

namespace {

constexpr std::string_view kItemNotification = "PhotoImportFinishedItemNotification";
constexpr std::string_view kFinishedNotification = "PhotoImportFinishedNotification";
constexpr std::int64_t kLibraryBusy = platform::photos::AssetsLibrary::WriteBusyError;

// The whole picture, upright; the decoder's pixel limit still applies.
UAudioCommonUtil::ImagePtr decodeWhole(const std::string& path) {
    auto size = platform::photos::imageHeaderSize(path);
    if (!size)
        return nullptr;
    return platform::photos::loadImage(path, std::max(size->first, size->second));
}

void postItemEnd(std::int64_t result) {
    NotificationCenter::defaultCenter().postNotification(std::string(kItemNotification), nullptr,
                                                         {{"result", platform::foundation::Value(result)}});
}

// The observer of the item notification during an import; one import runs at a time.
platform::foundation::ScopedObserver& itemObserver() {
    static platform::foundation::ScopedObserver observer;
    return observer;
}

std::mutex& observerLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// ---- Export helpers --------------------------------------------------------------------------------

bool UAudioCommonUtil::saveImageFromALAsset(const platform::photos::Asset& asset,
                                            const std::string& newPath) {
    return PhotoFileWriter::replaceWithAsset(asset, newPath, nullptr);
}

std::uint64_t
UAudioCommonUtil::getPhotosFileSize(const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) {
    std::uint64_t total = 0;
    for (const auto& asset : assets)
        if (asset)
            total += asset->defaultRepresentation().size();
    return total;
}

void UAudioCommonUtil::updateExportedDate(const platform::photos::Asset& asset, const std::string& newPath) {
    auto date = asset.date();
    if (!date)
        return;
    struct stat info {};
    if (::lstat(newPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const auto since = date->time_since_epoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    times[0].tv_nsec = times[1].tv_nsec =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since % std::chrono::seconds(1)).count();
    ::utimensat(AT_FDCWD, newPath.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// ---- Import ----------------------------------------------------------------------------------------

UAudioCommonUtil& UAudioCommonUtil::currentAudioCommonUtil() {
    static UAudioCommonUtil instance;
    return instance;
}

void UAudioCommonUtil::importFilesToLibrary(const std::vector<std::string>& paths, ProgressTarget target) {
    currentAudioCommonUtil().begin(paths, std::move(target));
}

bool UAudioCommonUtil::isCurrentBusy() {
    auto& shared = currentAudioCommonUtil();
    std::lock_guard lock(shared.mutex_);
    return shared.isSearching_;
}

void UAudioCommonUtil::setLibrary(std::shared_ptr<platform::photos::AssetsLibrary> library) {
    std::lock_guard lock(mutex_);
    library_ = std::move(library);
}

std::shared_ptr<platform::photos::AssetsLibrary> UAudioCommonUtil::library() {
    std::lock_guard lock(mutex_);
    if (!library_)
        library_ = platform::photos::AssetsLibrary::create();
    return library_;
}

void UAudioCommonUtil::setIsCopy(bool isCopy) {
    std::lock_guard lock(mutex_);
    isCopy_ = isCopy;
}

bool UAudioCommonUtil::isCopy() const {
    std::lock_guard lock(mutex_);
    return isCopy_;
}

void UAudioCommonUtil::setIsStop(bool isStop) {
    std::lock_guard lock(mutex_);
    isStop_ = isStop;
}

bool UAudioCommonUtil::isStop() const {
    std::lock_guard lock(mutex_);
    return isStop_;
}

std::uint32_t UAudioCommonUtil::totalCount() const {
    std::lock_guard lock(mutex_);
    return totalCount_;
}

std::uint32_t UAudioCommonUtil::updateCount() const {
    std::lock_guard lock(mutex_);
    return updateCount_;
}

void UAudioCommonUtil::begin(const std::vector<std::string>& paths, ProgressTarget target) {
    {
        std::lock_guard lock(mutex_);
        importFiles_.clear();
        isSearching_ = true;
        target_ = std::move(target);
        totalCount_ = 0;
        updateCount_ = 0;
        isStop_ = false;
        lastSaved_ = false;
    }
    {
        std::lock_guard lock(observerLock());
        itemObserver() = platform::foundation::ScopedObserver(
            std::string(kItemNotification), nullptr, [this](const platform::foundation::Notification& note) {
                auto found = note.userInfo.find("result");
                finistedItem(found != note.userInfo.end() ? found->second.asInteger() : 0);
            });
    }
    std::vector<std::string> files;
    for (const auto& path : paths) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            CommonUtil::filesInFolder(path, files, false, &mediaSet());
        else
            files.push_back(path);
    }
    std::optional<std::string> first;
    {
        std::lock_guard lock(mutex_);
        importFiles_.assign(files.begin(), files.end());
        totalCount_ = static_cast<std::uint32_t>(files.size());
        if (!importFiles_.empty())
            first = importFiles_.front();
    }
    if (first)
        runChain(*first);
    else
        stopAction(); // nothing to save: end at once, so a caller waiting for the end is released
}

void UAudioCommonUtil::runChain(std::string file) {
    {
        std::lock_guard lock(mutex_);
        if (starting_) {
            pendingStart_ = std::move(file);
            return;
        }
        starting_ = true;
    }
    for (;;) {
        importFileToLibrary(file);
        std::lock_guard lock(mutex_);
        if (!pendingStart_) {
            starting_ = false;
            return;
        }
        file = std::move(*pendingStart_);
        pendingStart_.reset();
    }
}

void UAudioCommonUtil::importFileToLibrary(const std::string& file) {
    const std::string extension = platform::foundation::lowerAscii(FileUtil::getFileExtension(file));
    if (videoSet().contains(extension)) {
        saveVideoFile(file);
        return;
    }
    // An image, or a file of no known kind, which is counted like an undecodable image so that the
    // chain never waits for an answer that will not come.
    ImagePtr picture = imageSet().contains(extension) ? decodeWhole(file) : nullptr;
    if (picture) {
        saveImageToLibrary(picture, file);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++updateCount_;
        lastSaved_ = false;
    }
    itemEnded(0, true);
}

void UAudioCommonUtil::saveImageToLibrary(const ImagePtr& image, const std::string&) {
    library()->writeImageToSavedPhotosAlbum(
        image, image->orientation(),
        [this](const std::string&, const std::optional<platform::foundation::Error>& error) {
            writeEnded(error ? error->code : 0);
        });
}

void UAudioCommonUtil::saveVideoFile(const std::string& file) {
    auto target = library();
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
        file, [this](const std::string&, const std::optional<platform::foundation::Error>& error) {
            writeEnded(error ? error->code : 0);
        });
}

void UAudioCommonUtil::writeEnded(std::int64_t code) {
    {
        std::lock_guard lock(mutex_);
        if (code != kLibraryBusy)
            ++updateCount_;
        lastSaved_ = code == 0;
    }
    itemEnded(code, code != kLibraryBusy);
}

void UAudioCommonUtil::itemEnded(std::int64_t code, bool counted) {
    auto& loop = platform::foundation::MainLoop::main();
    if (!counted || loop.isMainThread()) {
        // The text goes first, so that the last one is shown before the end is announced.
        if (counted)
            sendProgress();
        postItemEnd(code);
        return;
    }
    // The text is shown on the main thread and the chain goes on from the library's queue after it,
    // so a stop asked from the text holds for the next file and no thread waits for another.
    auto queue = library()->queue();
    loop.post([this, code, queue] {
        sendProgress();
        queue->async([code] { postItemEnd(code); });
    });
}

void UAudioCommonUtil::sendProgress() {
    ProgressTarget target;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (totalCount_ == 0 || !target_)
            return;
        target = target_;
        text = platform::foundation::localizedString("Importing") + "...[" + std::to_string(updateCount_) +
               "/" + std::to_string(totalCount_) + "]";
    }
    target(text);
}

void UAudioCommonUtil::finistedItem(std::int64_t result) {
    std::optional<std::string> next, removeSource;
    bool stop = false, finished = false;
    {
        std::lock_guard lock(mutex_);
        if (importFiles_.empty())
            return;
        if (result == kLibraryBusy) {
            if (isStop_)
                stop = true;
            else
                next = importFiles_.front();
        } else {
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
    if (removeSource)
        FileManagerUtil::removePath(*removeSource);
    if (stop) {
        stopAction();
    } else if (finished) {
        std::uint32_t total;
        {
            std::lock_guard lock(observerLock());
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

void UAudioCommonUtil::stopAction() {
    {
        std::lock_guard lock(observerLock());
        itemObserver().reset();
    }
    {
        std::lock_guard lock(mutex_);
        isStop_ = false;
        isSearching_ = false;
    }
    NotificationCenter::defaultCenter().postNotification(std::string(kFinishedNotification));
}

} // namespace vx
