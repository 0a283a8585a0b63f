#include "browser/ListingLoader.hpp"

#include <algorithm>

namespace vx::browser {

using platform::dispatch::JobContext;

ListingLoader::ListingLoader(KindTables kinds) : kinds_(std::move(kinds)) {}

// A read under way finishes its folder on its own: it holds copies of what it reads, and its answer
// finds the loader gone.
ListingLoader::~ListingLoader() {
    cancel();
}

void ListingLoader::load(ListingRequest request, Completion completion) {
    // Only the newest load reports: an old folder read never overwrites a newer listing. A job whose
    // work has returned may still have its report on the way, so it is cancelled before it is let go.
    for (auto& job : jobs_)
        job.cancel();
    pruneFinished();
    loading_ = true;
    jobs_.push_back(platform::dispatch::startJob(
        alive_, "listing",
        [request = std::move(request), kinds = kinds_](JobContext<>& job) {
            return job.isCancelled() ? ListingResult{} : FolderListing::build(request, kinds);
        },
        {.reply = [this, completion = std::move(completion)](ListingResult result) {
            loading_ = false;
            completion(std::move(result));
        }}));
}

void ListingLoader::cancel() {
    loading_ = false;
    for (auto& job : jobs_)
        job.cancel();
}

bool ListingLoader::isLoading() const {
    return loading_;
}

bool ListingLoader::hasRunningWorkers() {
    pruneFinished();
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return !job.isFinished(); });
}

// Only jobs that can no longer report: the newest keeps its handle until it is cancelled.
void ListingLoader::pruneFinished() {
    std::erase_if(jobs_, [](const auto& job) { return job.isFinished() && job.isCancelled(); });
}

} // namespace vx::browser
