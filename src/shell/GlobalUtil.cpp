/*
 * Maps the screen-lock names onto taking and giving back a platform idle-timer hold.
 */
#include "shell/GlobalUtil.hpp"

#include "platform/ui/IdleTimerHolds.hpp"

namespace vx {

void GlobalUtil::unLockScreen() {
    platform::ui::takeIdleTimerHold();
}

void GlobalUtil::lockScreen() {
    platform::ui::giveIdleTimerHoldBack();
}

} // namespace vx
