/*
 * Reports whether the calling thread should stop. A cancelled worker thread takes precedence;
 * otherwise the check installed through setCheck decides, and with no check installed the thread
 * is not cancelled.
 */
#include "framework/archive/ArchiveCancellation.hpp"

#include "platform/foundation/WorkerThread.hpp"

namespace vx {

namespace {
thread_local std::function<bool()> threadCheck;
}

bool ArchiveCancellation::isCancelled() {
    if (const auto* worker = platform::foundation::WorkerThread::current(); worker && worker->isCancelled())
        return true;
    return threadCheck && threadCheck();
}

void ArchiveCancellation::setCheck(std::function<bool()> check) {
    threadCheck = std::move(check);
}

} // namespace vx
