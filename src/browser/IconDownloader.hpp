#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/TableView.hpp"

#include <memory>
#include <string>

namespace vx::browser {

class IconDownloaderDelegate {
public:
    virtual ~IconDownloaderDelegate() = default;
    // On the main thread: the row's thumbnail job has reported.
    virtual void appImageDidLoad(const platform::ui::IndexPath& indexPath) = 0;
};

// The thumbnail job of one listing row: the item's cached thumbnail made or read on a worker, then
// one report to the delegate per start on the main thread (also when cancelled, so that the
// listing's count of running jobs comes down). Main thread only: the worker sees the path it was
// given and hands back what it found.
class IconDownloader : public std::enable_shared_from_this<IconDownloader> {
public:
    IconDownloader() = default;
    ~IconDownloader();
    IconDownloader(const IconDownloader&) = delete;
    IconDownloader& operator=(const IconDownloader&) = delete;

    const std::string& filepath() const { return filepath_; }
    void setFilepath(std::string path) { filepath_ = std::move(path); }
    platform::ui::IndexPath indexPathInTableView() const { return indexPath_; }
    void setIndexPathInTableView(platform::ui::IndexPath indexPath) { indexPath_ = indexPath; }
    // Not owned; cleared once told, and by the owner before it goes away.
    void setDelegate(IconDownloaderDelegate* delegate) { delegate_ = delegate; }
    bool hasDelegate() const { return delegate_ != nullptr; }
    platform::ui::ImagePtr icon() const { return icon_; }

    bool isSearching() const { return isSearching_; }
    // The result is final: a picture was made, or a run that was not cancelled found the item.
    bool isFinished() const { return isFinished_; }
    bool isImageDidLoad() const { return isImageDidLoad_; }

    // Nothing while a run has not reported; otherwise a new job.
    void startDownload();
    // Marks the running job cancelled; it still reports.
    void cancelDownload();
    void releaseThread();

private:
    // What a run hands back from its worker.
    struct Found {
        platform::ui::ImagePtr picture;
        bool present = false;   // the item is there
        bool cancelled = false; // the worker was cancelled while it ran
    };
    static Found thumbnailImg(const std::string& path, const platform::dispatch::JobContext<>& job);
    void updateDelegate(Found found);

    std::string filepath_;
    platform::ui::IndexPath indexPath_;
    IconDownloaderDelegate* delegate_ = nullptr;
    platform::ui::ImagePtr icon_;
    platform::dispatch::Job job_;
    bool isSearching_ = false;
    bool isFinished_ = false;
    bool isImageDidLoad_ = false;
};

} // namespace vx::browser
