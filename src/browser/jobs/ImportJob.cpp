#include "browser/jobs/ImportJob.hpp"

#include "browser/jobs/OutsideImport.hpp"
#include "platform/foundation/WorkerThread.hpp"

namespace vx::browser {

ImportJob::Result ImportJob::run(platform::foundation::WorkerThread& worker, JobProgress& progress) const {
    progress.begin(items_.size());
    Result result;
    const auto cancelled = [&worker] { return worker.isCancelled(); };
    for (const auto& item : items_) {
        if (worker.isCancelled())
            break;
        // One item at a time: each takes the next free name beside those copied before it.
        auto one = OutsideImport::copyInto({item}, folder_, cancelled);
        result.added.insert(result.added.end(), one.added.begin(), one.added.end());
        result.failed.insert(result.failed.end(), one.failed.begin(), one.failed.end());
        progress.advance();
    }
    result.cancelled = worker.isCancelled();
    return result;
}

std::string ImportJob::failureNotice(const std::vector<std::string>& failed) {
    return OutsideImport::failureNotice(failed);
}

} // namespace vx::browser
