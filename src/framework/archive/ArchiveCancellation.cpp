#include "framework/archive/ArchiveCancellation.hpp"

namespace vx {

namespace {
thread_local std::function<bool()> threadCheck;
}

bool ArchiveCancellation::isCancelled() { return threadCheck && threadCheck(); }

void ArchiveCancellation::setCheck(std::function<bool()> check) { threadCheck = std::move(check); }

} // namespace vx
