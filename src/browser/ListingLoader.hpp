#pragma once

#include "browser/FolderListing.hpp"
#include "platform/dispatch/JobRunner.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace vx::browser {

// Builds listings on worker threads and hands each result to the main loop. Only the newest load
// reports: a result overtaken by a later load, or cancelled, is dropped without a word, so an old
// folder read can never overwrite a newer listing. Use from the main thread.
class ListingLoader {
public:
    using Completion = std::function<void(ListingResult)>;

    explicit ListingLoader(KindTables kinds = KindTables::initTypes());
    // Cancels the loads still running; none of them reports, and none is waited for.
    ~ListingLoader();
    ListingLoader(const ListingLoader&) = delete;
    ListingLoader& operator=(const ListingLoader&) = delete;

    // Starts a load; every earlier load is cancelled. The completion runs on the main loop.
    void load(ListingRequest request, Completion completion);
    // Nothing started so far reports any more.
    void cancel();
    // A started load has not reported, been cancelled or been overtaken yet.
    bool isLoading() const;
    // Some worker thread has not returned yet (a cancelled one finishes its folder read first).
    bool hasRunningWorkers();

private:
    void pruneFinished();

    KindTables kinds_;
    bool loading_ = false;
    std::vector<platform::dispatch::Job> jobs_;
    // Last: goes first, so no reply reaches a loader being destroyed.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace vx::browser
