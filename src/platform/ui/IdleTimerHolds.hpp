#pragma once

namespace vx::platform::ui {

// Keep-awake holds, counted from any thread: the application's idle timer is off exactly while one
// is taken. A hold given back that was never taken is ignored.
void takeIdleTimerHold();
void giveIdleTimerHoldBack();

} // namespace vx::platform::ui
