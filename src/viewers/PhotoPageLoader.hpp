#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "platform/graphics/Image.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class ImageScrollView;

// The photo viewer's page loader: a short list of load requests served one step at a time, each step
// a job on a worker whose result comes back on the main loop; when no request waits, each step
// caches the screen-size image of one more item of the folder so that later pages open fast. Main
// thread only: the jobs hold copies of what they read, never the loader, its viewer or a page, and
// their results are dropped once the loader is gone.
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

    // What the loader reads of its viewer, on the main thread.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual std::uint32_t currentIndex() const = 0;
        // Folder mode: the full paths of the viewer's items; library mode answers false.
        virtual bool isFolderMode() const = 0;
        virtual std::vector<std::string> itemPaths() const = 0;
    };

    explicit PhotoPageLoader(Owner& owner);
    // Stops the chain; the step under way is cancelled, not waited for.
    ~PhotoPageLoader();
    PhotoPageLoader(const PhotoPageLoader&) = delete;
    PhotoPageLoader& operator=(const PhotoPageLoader&) = delete;

    void postNotification(std::uint32_t index, std::shared_ptr<const platform::graphics::Image> image,
                          const std::shared_ptr<ImageScrollView>& page);
    // A request, or none: the signal to continue.
    void imageLoaded(std::optional<Request> request);
    void setisLoadingNo();
    // Asks the step under way to stop looking for items to cache; a page it reads is still shown.
    void stopThread();
    // Drops the pending requests of pages other than the current one.
    void didReceiveMemoryWarning();

    bool isLoading() const { return isLoading_; }
    std::size_t pendingCount() const { return filesSet_.size(); }

    // Trims a pending list to at most three: earlier requests for the newest request's page, then
    // for the second-newest's, then the oldest.
    static void trimRequests(std::deque<Request>& requests);

private:
    struct Cached {
        std::optional<std::string> unmakeable;
        bool more = false;
    };
    void startStep();
    void serve(Request request);
    void cacheNext();
    void stepEnded(bool more);
    static Cached cacheFirstUncached(const platform::dispatch::JobContext<>& job,
                                     const std::vector<std::string>& paths,
                                     const std::set<std::string>& skip);

    Owner& owner_;
    std::deque<Request> filesSet_;
    bool isLoading_ = false;
    std::set<std::string> unmakeable_; // items whose screen image cannot be made: not retried
    bool stopped_ = false;
    platform::dispatch::Job step_;
    platform::dispatch::Job retired_;
    platform::foundation::ReplyOwner replies_;
};

} // namespace vx
