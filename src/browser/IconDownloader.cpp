#include "browser/IconDownloader.hpp"

#include "framework/image/ItemPictures.hpp"

#include <sys/stat.h>

#include <utility>

namespace vx::browser {

using platform::dispatch::JobContext;

IconDownloader::~IconDownloader() {
    releaseThread();
}

std::string IconDownloader::filepath() const {
    std::lock_guard lock(mutex_);
    return filepath_;
}

void IconDownloader::setFilepath(std::string path) {
    std::lock_guard lock(mutex_);
    filepath_ = std::move(path);
}

platform::ui::IndexPath IconDownloader::indexPathInTableView() const {
    std::lock_guard lock(mutex_);
    return indexPath_;
}

void IconDownloader::setIndexPathInTableView(platform::ui::IndexPath indexPath) {
    std::lock_guard lock(mutex_);
    indexPath_ = indexPath;
}

void IconDownloader::setDelegate(IconDownloaderDelegate* delegate) {
    // Waits for a report in progress, so a delegate that clears itself is never called afterwards.
    std::lock_guard report(condition_);
    delegate_ = delegate;
}

bool IconDownloader::hasDelegate() const {
    std::lock_guard report(condition_);
    return delegate_ != nullptr;
}

platform::ui::ImagePtr IconDownloader::icon() const {
    std::lock_guard lock(mutex_);
    return icon_;
}

void IconDownloader::startDownload() {
    if (isSearching_.load())
        return;
    platform::dispatch::Job previous;
    {
        std::lock_guard lock(mutex_);
        if (isSearching_.exchange(true))
            return;
        previous = std::exchange(job_, {});
        previous.cancel();
        // The work keeps the downloader alive until it has reported; the report is its answer.
        job_ = platform::dispatch::startJob(
            {}, "thumbnail", [self = shared_from_this()](JobContext<>& job) { self->thumbnailImg(job); });
    }
    // A finished earlier run is let go outside the lock.
    previous.join();
}

void IconDownloader::cancelDownload() {
    std::lock_guard lock(mutex_);
    if (!job_.isFinished())
        job_.cancel();
}

void IconDownloader::releaseThread() {
    platform::dispatch::Job job;
    {
        std::lock_guard lock(mutex_);
        job = std::exchange(job_, {});
    }
    job.cancel();
    job.join();
}

void IconDownloader::thumbnailImg(const JobContext<>& job) {
    if (!job.isCancelled()) {
        if (auto picture = image::ItemPictures::getThumbnailImage(filepath())) {
            std::lock_guard lock(mutex_);
            icon_ = std::move(picture);
        }
    }
    updateDelegate(job.isCancelled());
}

void IconDownloader::updateDelegate(bool cancelled) {
    std::lock_guard report(condition_);
    isImageDidLoad_.store(true);
    // Settled before the delegate hears of it, so the listing never sees a reported job that looks
    // unfinished and starts it again. A cancelled run that made no picture is not final: the row
    // would keep its placeholder for good although its item is there.
    const std::string path = filepath();
    struct stat st {};
    const bool present = !path.empty() && ::lstat(path.c_str(), &st) == 0;
    isFinished_.store(icon() != nullptr || (present && !cancelled));
    if (delegate_) {
        isSearching_.store(false);
        IconDownloaderDelegate* told = delegate_;
        delegate_ = nullptr;
        told->appImageDidLoad(indexPathInTableView());
    }
}

} // namespace vx::browser
