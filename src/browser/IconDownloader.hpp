#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/TableView.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace vx::browser {

class IconDownloaderDelegate {
public:
    virtual ~IconDownloaderDelegate() = default;
    // On the job's own thread: the row's thumbnail job has reported.
    virtual void appImageDidLoad(const platform::ui::IndexPath& indexPath) = 0;
};

// The thumbnail job of one listing row: the item's cached thumbnail made or read on a worker
// thread of its own, then one report to the delegate per start (also when cancelled, so that the
// listing's count of running jobs comes down).
class IconDownloader : public std::enable_shared_from_this<IconDownloader> {
public:
    IconDownloader() = default;
    ~IconDownloader();
    IconDownloader(const IconDownloader&) = delete;
    IconDownloader& operator=(const IconDownloader&) = delete;

    std::string filepath() const;
    void setFilepath(std::string path);
    platform::ui::IndexPath indexPathInTableView() const;
    void setIndexPathInTableView(platform::ui::IndexPath indexPath);
    // Not owned; cleared once told, and by the owner before it goes away.
    void setDelegate(IconDownloaderDelegate* delegate);
    bool hasDelegate() const;
    platform::ui::ImagePtr icon() const;

    bool isSearching() const { return isSearching_.load(); }
    // The result is final: a picture was made, or a run that was not cancelled found the item.
    bool isFinished() const { return isFinished_.load(); }
    bool isImageDidLoad() const { return isImageDidLoad_.load(); }

    // Nothing while a run has not reported; otherwise a new thread.
    void startDownload();
    // Marks the running thread cancelled; it still reports.
    void cancelDownload();
    void releaseThread();

private:
    void thumbnailImg(const platform::dispatch::JobContext<>& job);
    void updateDelegate(bool cancelled);

    mutable std::mutex mutex_;     // the fields and the job
    mutable std::mutex condition_; // the report to the delegate
    std::string filepath_;
    platform::ui::IndexPath indexPath_;
    IconDownloaderDelegate* delegate_ = nullptr;
    platform::ui::ImagePtr icon_;
    platform::dispatch::Job job_;
    std::atomic<bool> isSearching_{false};
    std::atomic<bool> isFinished_{false};
    std::atomic<bool> isImageDidLoad_{false};
};

} // namespace vx::browser
