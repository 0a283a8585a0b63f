#include "shell/GlobalUtil.hpp"

#include "platform/ui/Application.hpp"

#include <mutex>

namespace vx {
namespace {

std::mutex gHoldsMutex;
int gHolds = 0;

} // namespace

// The switch and the count change as one step, so concurrent jobs cannot leave them out of step.
void GlobalUtil::unLockScreen() {
    std::lock_guard lock(gHoldsMutex);
    if (gHolds == 0)
        platform::ui::Application::sharedApplication().setIdleTimerDisabled(true);
    ++gHolds;
}

void GlobalUtil::lockScreen() {
    std::lock_guard lock(gHoldsMutex);
    if (gHolds == 0)
        return;
    if (--gHolds == 0)
        platform::ui::Application::sharedApplication().setIdleTimerDisabled(false);
}

} // namespace vx
