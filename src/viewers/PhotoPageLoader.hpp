#pragma once

#include "platform/foundation/WorkerThread.hpp"
#include "platform/graphics/Image.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class ImageScrollView;

// The photo viewer's page loader: a short list of load requests served by a chain of short-lived
// worker threads, one step each; when no request waits, each step caches the screen-size image of
// one more item of the folder so that later pages open fast.
class PhotoPageLoader {
public:
    static constexpr std::string_view kNotificationName = "PSImageViewScrollLoadedNotification";
    static constexpr std::uint32_t NSNotFound = 0x7FFFFFFF;
    static constexpr std::size_t kMaxPending = 3;

    struct Request {
        std::weak_ptr<ImageScrollView> page;
        std::uint32_t index = NSNotFound;
        std::shared_ptr<const platform::graphics::Image> image;
    };

    // What the loader reads of its viewer; called on the loader's threads.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual std::uint32_t currentIndex() const = 0;
        // Folder mode: the full paths of the viewer's items; library mode answers false.
        virtual bool isFolderMode() const = 0;
        virtual std::vector<std::string> itemPaths() const = 0;
    };

    explicit PhotoPageLoader(Owner& owner);
    // Stops the chain and waits for the step under way.
    ~PhotoPageLoader();
    PhotoPageLoader(const PhotoPageLoader&) = delete;
    PhotoPageLoader& operator=(const PhotoPageLoader&) = delete;

    void postNotification(std::uint32_t index, std::shared_ptr<const platform::graphics::Image> image,
                          const std::shared_ptr<ImageScrollView>& page);
    // A request, or none: the signal to continue.
    void imageLoaded(std::optional<Request> request);
    void setisLoadingNo();
    void stopThread();
    // Drops the pending requests of pages other than the current one.
    void didReceiveMemoryWarning();

    bool isLoading() const;
    std::size_t pendingCount() const;
    // Waits for the step under way (tests and teardown).
    void waitForCurrentStep();

    // Trims a pending list to at most three: earlier requests for the newest request's page, then
    // for the second-newest's, then the oldest.
    static void trimRequests(std::deque<Request>& requests);

private:
    void loadImageForPath(platform::foundation::WorkerThread& thread);
    std::optional<std::string> firstUncachedItem(std::size_t pendingAtStart, bool& interrupted);
    bool lacksScreenImage(const std::string& path);

    Owner& owner_;
    mutable std::mutex condition_;
    std::deque<Request> filesSet_;
    bool isLoading_ = false;
    std::set<std::string> unmakeable_; // items whose screen image cannot be made: not retried

    std::mutex threadLock_;
    std::shared_ptr<platform::foundation::WorkerThread> thread_;
    std::shared_ptr<platform::foundation::WorkerThread> retired_;
    std::atomic<bool> stopped_{false};
};

} // namespace vx
