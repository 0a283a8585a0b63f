#pragma once

namespace vx {

// One process-wide count of keep-awake holds: the idle timer is off exactly while a hold is taken.
// The names speak of the screen lock, not of the hold. Safe to call from any thread.
class GlobalUtil {
public:
    // Takes a hold: keeps the screen from locking.
    static void unLockScreen();
    // Gives a hold back; the screen may lock once none is left. A surplus call is ignored.
    static void lockScreen();
};

} // namespace vx
