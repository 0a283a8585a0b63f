#include "browser/ListingLoader.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <algorithm>

namespace vx::browser {

using platform::foundation::MainLoop;
using platform::foundation::WorkerThread;

ListingLoader::ListingLoader(KindTables kinds) : kinds_(std::move(kinds)) {}

ListingLoader::~ListingLoader() {
    cancel();
    for (auto& worker : workers_)
        worker->join();
}

void ListingLoader::load(ListingRequest request, Completion completion) {
    pruneFinished();
    for (auto& worker : workers_)
        worker->cancel();
    const std::uint64_t generation = ++shared_->generation;
    std::weak_ptr<Shared> weak = shared_;
    workers_.push_back(WorkerThread::start(
        [request = std::move(request), completion = std::move(completion), kinds = kinds_, weak,
         generation](WorkerThread& self) mutable {
            if (self.isCancelled())
                return;
            auto result = FolderListing::build(request, kinds);
            if (self.isCancelled())
                return;
            MainLoop::main().post(
                [weak, generation, completion = std::move(completion), result = std::move(result)]() mutable {
                    const auto shared = weak.lock();
                    // Overtaken or cancelled while the result travelled: the newer state wins.
                    if (!shared || shared->generation.load() != generation)
                        return;
                    shared->delivered.store(generation);
                    completion(std::move(result));
                });
        },
        "listing"));
}

void ListingLoader::cancel() {
    cancelledAt_ = ++shared_->generation;
    for (auto& worker : workers_)
        worker->cancel();
}

bool ListingLoader::isLoading() const {
    const auto generation = shared_->generation.load();
    return generation != shared_->delivered.load() && generation != cancelledAt_;
}

bool ListingLoader::hasRunningWorkers() {
    pruneFinished();
    return !workers_.empty();
}

void ListingLoader::pruneFinished() {
    std::erase_if(workers_, [](const auto& worker) { return worker->isFinished(); });
}

} // namespace vx::browser
