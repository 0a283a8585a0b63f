#include "browser/jobs/ImportJob.hpp"

#include "browser/jobs/OutsideImport.hpp"
#include "common/FileManagerUtil.hpp"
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
        auto one = move_ ? OutsideImport::moveInto({item}, folder_, cancelled)
                         : OutsideImport::copyInto({item}, folder_, cancelled);
        // An item cut in another program from our own documents takes its locks along.
        if (!one.removed.empty() && !one.added.empty()) {
            FileManagerUtil::cutFileAndPassword(one.removed.front(), one.added.front());
            FileManagerUtil::removeThumbAndScreenImage(one.removed.front());
        }
        result.added.insert(result.added.end(), one.added.begin(), one.added.end());
        result.failed.insert(result.failed.end(), one.failed.begin(), one.failed.end());
        result.removed.insert(result.removed.end(), one.removed.begin(), one.removed.end());
        progress.advance();
    }
    result.cancelled = worker.isCancelled();
    return result;
}

std::string ImportJob::failureNotice(const std::vector<OutsideImport::Failure>& failed) {
    return OutsideImport::failureNotice(failed);
}

} // namespace vx::browser
