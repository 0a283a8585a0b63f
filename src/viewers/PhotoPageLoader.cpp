#include "viewers/PhotoPageLoader.hpp"

#include "common/FileManagerUtil.hpp"
#include "viewers/ImageScrollView.hpp"

#include <algorithm>
#include <filesystem>

namespace vx {

using platform::foundation::WorkerThread;

PhotoPageLoader::PhotoPageLoader(Owner& owner) : owner_(owner) {}

PhotoPageLoader::~PhotoPageLoader() {
    stopped_.store(true);
    std::shared_ptr<WorkerThread> last;
    std::shared_ptr<WorkerThread> retired;
    {
        std::lock_guard guard(threadLock_);
        last = std::move(thread_);
        retired = std::move(retired_);
    }
    for (const auto& thread : {last, retired})
        if (thread) {
            thread->cancel();
            thread->join();
        }
}

void PhotoPageLoader::postNotification(std::uint32_t index, std::shared_ptr<const platform::graphics::Image> image,
                                       const std::shared_ptr<ImageScrollView>& page) {
    if (index == NSNotFound)
        return;
    imageLoaded(Request{page, index, std::move(image)});
}

void PhotoPageLoader::trimRequests(std::deque<Request>& requests) {
    if (requests.size() <= kMaxPending)
        return;
    auto dropEarlierFor = [&](std::size_t fromEnd) {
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
    while (requests.size() > kMaxPending)
        requests.pop_front();
}

void PhotoPageLoader::imageLoaded(std::optional<Request> request) {
    {
        std::lock_guard guard(condition_);
        if (request)
            filesSet_.push_back(std::move(*request));
        // Trimmed on every arrival, not only when a step starts, so fast paging never builds a
        // backlog of pages that have moved on.
        trimRequests(filesSet_);
        if (isLoading_)
            return;
        isLoading_ = true;
    }
    std::lock_guard guard(threadLock_);
    if (stopped_.load()) {
        setisLoadingNo();
        return;
    }
    if (thread_)
        thread_->cancel();
    // The step that starts its successor runs on the thread whose handle this is: the handle is
    // kept one more round, so that no thread drops its own last handle while still running.
    retired_ = std::move(thread_);
    thread_ = WorkerThread::start([this](WorkerThread& thread) { loadImageForPath(thread); }, "photo pages");
}

void PhotoPageLoader::setisLoadingNo() {
    std::lock_guard guard(condition_);
    isLoading_ = false;
}

void PhotoPageLoader::stopThread() {
    std::lock_guard guard(threadLock_);
    if (thread_)
        thread_->cancel();
    retired_ = std::move(thread_);
}

void PhotoPageLoader::didReceiveMemoryWarning() {
    const std::uint32_t current = owner_.currentIndex();
    std::lock_guard guard(condition_);
    std::erase_if(filesSet_, [current](const Request& r) { return r.index != current || r.page.expired(); });
}

bool PhotoPageLoader::isLoading() const {
    std::lock_guard guard(condition_);
    return isLoading_;
}

std::size_t PhotoPageLoader::pendingCount() const {
    std::lock_guard guard(condition_);
    return filesSet_.size();
}

void PhotoPageLoader::waitForCurrentStep() {
    std::shared_ptr<WorkerThread> current;
    {
        std::lock_guard guard(threadLock_);
        current = thread_;
    }
    if (current)
        current->join();
}

bool PhotoPageLoader::lacksScreenImage(const std::string& path) {
    if (unmakeable_.contains(path))
        return false;
    const std::string screen = FileManagerUtil::localScreenImagePath(path, false);
    std::error_code ec;
    return !screen.empty() && !std::filesystem::exists(screen, ec);
}

std::optional<std::string> PhotoPageLoader::firstUncachedItem(std::size_t pendingAtStart, bool& interrupted) {
    interrupted = false;
    for (const std::string& path : owner_.itemPaths()) {
        if (pendingCount() != pendingAtStart) {
            interrupted = true;
            return std::nullopt;
        }
        if (lacksScreenImage(path))
            return path;
    }
    return std::nullopt;
}

void PhotoPageLoader::loadImageForPath(WorkerThread&) {
    if (stopped_.load()) {
        setisLoadingNo();
        return;
    }
    std::optional<Request> chosen;
    {
        std::lock_guard guard(condition_);
        if (!filesSet_.empty()) {
            const std::uint32_t current = owner_.currentIndex();
            auto it = std::find_if(filesSet_.rbegin(), filesSet_.rend(),
                                   [current](const Request& r) { return r.index == current; });
            auto pick = it != filesSet_.rend() ? std::prev(it.base()) : std::prev(filesSet_.end());
            chosen = std::move(*pick);
            filesSet_.erase(pick);
        }
    }
    if (chosen) {
        if (auto page = chosen->page.lock()) {
            page->setImageIndex(chosen->index);
            page->loadImage(chosen->index, chosen->image);
        }
    } else if (owner_.isFolderMode()) {
        bool interrupted = false;
        if (auto path = firstUncachedItem(0, interrupted)) {
            FileManagerUtil::getFullScreenImage(*path);
            // An item that still has no cached image cannot be made: the chain would spin on it.
            if (lacksScreenImage(*path))
                unmakeable_.insert(*path);
        }
    }

    bool more = pendingCount() > 0;
    if (!more && owner_.isFolderMode() && !stopped_.load()) {
        bool interrupted = false;
        more = firstUncachedItem(0, interrupted).has_value() || interrupted;
    }
    setisLoadingNo();
    if (more && !stopped_.load())
        imageLoaded(std::nullopt);
}

} // namespace vx
