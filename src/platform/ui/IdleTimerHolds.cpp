#include "platform/ui/IdleTimerHolds.hpp"

#include "platform/ui/Application.hpp"

#include <mutex>

namespace vx::platform::ui {

namespace {
std::mutex gHoldsMutex; // the count and the switch change as one step
int gHolds = 0;
} // namespace

void takeIdleTimerHold() {
    std::lock_guard lock(gHoldsMutex);
    if (gHolds == 0)
        Application::sharedApplication().setIdleTimerDisabled(true);
    ++gHolds;
}

void giveIdleTimerHoldBack() {
    std::lock_guard lock(gHoldsMutex);
    if (gHolds == 0)
        return;
    if (--gHolds == 0)
        Application::sharedApplication().setIdleTimerDisabled(false);
}

} // namespace vx::platform::ui
