/*
 * Feeds page requests into a chain of worker jobs that runs one at a time. imageLoaded queues and
 * trims requests. startStep serves the current page's newest request or, in folder mode, caches
 * one item's screen image. stepEnded restarts the chain while work remains. isLoading_ keeps two
 * steps from running at once, and stopped_ ends the chain for good.
 */
#include "viewers/PhotoPageLoader.hpp"

#include "common/FileManagerUtil.hpp"
#include "framework/image/ItemPictures.hpp"
#include "viewers/ImageScrollView.hpp"

#include <algorithm>
#include <filesystem>

namespace vx {

using platform::dispatch::JobContext;

namespace {

// True only when the item has a screen-image path and nothing exists there yet. An empty path
// counts as cached, so the item is skipped. A filesystem error reads as absent.
bool lacksScreenImage(const std::string& path) {
    const std::string screen = FileManagerUtil::localScreenImagePath(path, false);
    std::error_code ec;
    return !screen.empty() && !std::filesystem::exists(screen, ec);
}

} // namespace

PhotoPageLoader::PhotoPageLoader(Owner& owner) : owner_(owner) {}

// A step under way finishes its picture on its own: it holds copies of what it reads, and its
// answer finds the loader gone.
PhotoPageLoader::~PhotoPageLoader() {
    // stopped_ keeps both imageLoaded and stepEnded from starting any further step.
    stopped_ = true;
    // Both the running job and the job it replaced are cancelled.
    step_.cancel();
    retired_.cancel();
}

void PhotoPageLoader::postNotification(std::uint32_t index,
                                       std::shared_ptr<const platform::graphics::Image> image,
                                       const std::shared_ptr<ImageScrollView>& page) {
    // A request without an index is ignored, not queued.
    if (index == NSNotFound)
        return;
    imageLoaded(Request{page, index, std::move(image)});
}

// Example, newest last: A,B,C,D,A. Step one drops the earlier A, giving B,C,D,A. Step two finds no
// earlier D. The cap then pops B, leaving C,D,A.
void PhotoPageLoader::trimRequests(std::deque<Request>& requests) {
    if (requests.size() <= kMaxPending)
        return;
    auto dropEarlierFor = [&](std::size_t fromEnd) {
        // Pages are compared through lock(). When the target page has expired, it is null, so
        // every earlier request whose page has also expired matches and is dropped.
        const auto target = requests[requests.size() - fromEnd].page.lock();
        const std::size_t keepFrom = requests.size() - fromEnd;
        std::deque<Request> kept;
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (i >= keepFrom || requests[i].page.lock() != target)
                kept.push_back(std::move(requests[i]));
        requests = std::move(kept);
    };
    dropEarlierFor(1);
    if (requests.size() > 2)
        dropEarlierFor(2);
    // Whatever still exceeds the cap is dropped oldest first.
    while (requests.size() > kMaxPending)
        requests.pop_front();
}

void PhotoPageLoader::imageLoaded(std::optional<Request> request) {
    if (request)
        filesSet_.push_back(std::move(*request));
    // Trimmed on every arrival, not only when a step starts, so fast paging never builds a backlog
    // of pages that have moved on.
    trimRequests(filesSet_);
    // Only one step runs at a time. The running step's end comes back here through stepEnded and
    // picks up what was queued meanwhile.
    if (isLoading_ || stopped_)
        return;
    isLoading_ = true;
    startStep();
}

void PhotoPageLoader::setisLoadingNo() {
    // Clears the busy flag without starting a step; the next imageLoaded starts one.
    isLoading_ = false;
}

void PhotoPageLoader::stopThread() {
    // Only the current job is cancelled. The loader is not stopped, so later requests still start
    // steps.
    step_.cancel();
}

void PhotoPageLoader::didReceiveMemoryWarning() {
    const std::uint32_t current = owner_.currentIndex();
    // Keeps only live requests for the current index. Requests for other indices, or for pages
    // already freed, are dropped.
    std::erase_if(filesSet_, [current](const Request& r) { return r.index != current || r.page.expired(); });
}

void PhotoPageLoader::startStep() {
    if (!filesSet_.empty()) {
        // The current page's newest request first, else the newest of all.
        const std::uint32_t current = owner_.currentIndex();
        // Searching from the back finds the newest match. it.base() points one past it, hence the
        // std::prev.
        auto it = std::find_if(filesSet_.rbegin(), filesSet_.rend(),
                               [current](const Request& r) { return r.index == current; });
        auto pick = it != filesSet_.rend() ? std::prev(it.base()) : std::prev(filesSet_.end());
        Request chosen = std::move(*pick);
        filesSet_.erase(pick);
        serve(std::move(chosen));
    } else if (owner_.isFolderMode()) {
        cacheNext();
    } else {
        stepEnded(false);
    }
}

void PhotoPageLoader::serve(Request request) {
    // A page freed since the request leaves read empty, and the step ends at once; in folder mode
    // it then goes on to caching.
    const auto page = request.page.lock();
    std::optional<ImageScrollView::PictureRead> read;
    if (page) {
        page->setImageIndex(request.index);
        read = page->pictureRead(request.index, std::move(request.image));
    }
    if (!read) {
        stepEnded(owner_.isFolderMode());
        return;
    }
    std::weak_ptr<ImageScrollView> weakPage = page;
    // The reply holds the page weakly, so a page freed during the read is neither kept alive nor
    // drawn.
    const auto shownRead = [this, weakPage, shown = read->index](ImageScrollView::ImagePtr picture) {
        if (auto shownOn = weakPage.lock())
            shownOn->showReadPicture(shown, picture);
        // A served page may have cached its item; the next step looks for the rest.
        stepEnded(owner_.isFolderMode());
    };
    // The previous step's job moves to retired_. It stays there until the next step replaces it or
    // the destructor cancels it.
    retired_ = std::move(step_);
    // A stopped step still shows the page it read: its answer comes as `discarded`.
    step_ = platform::dispatch::startJob(replies_.token(), "photo pages",
                                         [reader = read->read](JobContext<>&) { return reader(); },
                                         {.reply = shownRead, .discarded = shownRead});
}

void PhotoPageLoader::cacheNext() {
    // An item whose image could not be made is recorded so later steps skip it. The chain
    // continues while the job reports more items waiting.
    const auto cachedOne = [this](Cached cached) {
        if (cached.unmakeable)
            unmakeable_.insert(*cached.unmakeable);
        stepEnded(cached.more);
    };
    retired_ = std::move(step_);
    step_ = platform::dispatch::startJob(replies_.token(), "photo pages",
                                         [paths = owner_.itemPaths(), skip = unmakeable_](JobContext<>& job) {
                                             return cacheFirstUncached(job, paths, skip);
                                         },
                                         {.reply = cachedOne, .discarded = cachedOne});
}

PhotoPageLoader::Cached PhotoPageLoader::cacheFirstUncached(const JobContext<>& job,
                                                            const std::vector<std::string>& paths,
                                                            const std::set<std::string>& skip) {
    // Makes at most one screen image per call. Finding a second uncached item sets more and
    // returns, so each step stays short. Example: items a,b,c with only b cached: a is made, b is
    // skipped, and c sets more.
    Cached cached;
    bool made = false;
    for (const std::string& path : paths) {
        // A cancelled job returns what it has so far, including an item it already tried.
        if (job.isCancelled())
            return cached;
        // The comparison with the optional is true only when an unmakeable path was recorded in
        // this same call and equals this path.
        if (skip.contains(path) || path == cached.unmakeable || !lacksScreenImage(path))
            continue;
        if (made) {
            cached.more = true;
            return cached;
        }
        made = true;
        image::ItemPictures::getFullScreenImage(path);
        // An item that still has no cached image cannot be made: the chain would spin on it.
        if (lacksScreenImage(path))
            cached.unmakeable = path;
    }
    return cached;
}

void PhotoPageLoader::stepEnded(bool more) {
    // The busy flag is cleared first so that imageLoaded can start the next step. A stopped
    // loader, or one with no work left, ends the chain here.
    isLoading_ = false;
    if ((more || !filesSet_.empty()) && !stopped_)
        imageLoaded(std::nullopt);
}

} // namespace vx
