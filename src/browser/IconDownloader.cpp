#include "browser/IconDownloader.hpp"

#include "framework/image/ItemPictures.hpp"

#include <sys/stat.h>

#include <utility>

namespace vx::browser {

using platform::dispatch::JobContext;

IconDownloader::~IconDownloader() {
    releaseThread();
}

void IconDownloader::startDownload() {
    if (isSearching_)
        return;
    isSearching_ = true;
    // An earlier run has reported, so its work has returned.
    job_.cancel();
    // Every run reports, even once the listing has let the downloader go: the answers keep it
    // alive until then, and the listing counts its running jobs down on the report.
    auto report = [self = shared_from_this()](Found found) { self->updateDelegate(std::move(found)); };
    auto cancelled = [report](Found found) {
        found.cancelled = true;
        report(std::move(found));
    };
    job_ = platform::dispatch::startJob(
        platform::dispatch::unowned(), "thumbnail",
        [path = filepath_](JobContext<>& job) { return thumbnailImg(path, job); },
        {.reply = report, .discarded = cancelled});
}

void IconDownloader::cancelDownload() {
    if (!job_.isFinished())
        job_.cancel();
}

// A run under way finishes its picture on its own: it holds only its path, and its report, which
// keeps the downloader alive, tells the listing it was cancelled.
void IconDownloader::releaseThread() {
    std::exchange(job_, {}).cancel();
}

IconDownloader::Found IconDownloader::thumbnailImg(const std::string& path, const JobContext<>& job) {
    Found found;
    if (!job.isCancelled())
        found.picture = image::ItemPictures::getThumbnailImage(path);
    struct stat st {};
    found.present = !path.empty() && ::lstat(path.c_str(), &st) == 0;
    found.cancelled = job.isCancelled();
    return found;
}

void IconDownloader::updateDelegate(Found found) {
    if (found.picture)
        icon_ = std::move(found.picture);
    isImageDidLoad_ = true;
    // Settled before the delegate hears of it, so the listing never sees a reported job that looks
    // unfinished and starts it again. A cancelled run that made no picture is not final: the row
    // would keep its placeholder for good although its item is there.
    isFinished_ = icon_ != nullptr || (found.present && !found.cancelled);
    if (delegate_) {
        isSearching_ = false;
        IconDownloaderDelegate* told = std::exchange(delegate_, nullptr);
        told->appImageDidLoad(indexPath_);
    }
}

} // namespace vx::browser
