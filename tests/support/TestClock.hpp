#pragma once

#include "platform/foundation/MainLoop.hpp"

namespace vx::tests {

// Puts the main loop on its test clock for one test; afterwards drops the timers the test left
// and returns to the steady clock, so that no test sees another's timers.
class TestClock {
public:
    TestClock() { loop().useTestClock(true); }
    ~TestClock() {
        loop().cancelAllTimers();
        loop().useTestClock(false);
        loop().poll();
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // Fires the timers due within `by`, in order, then runs the tasks ready to run.
    void advance(platform::foundation::Seconds by) { loop().advance(by); }
    platform::foundation::MainLoop::TimePoint now() const { return loop().now(); }

    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }
};

} // namespace vx::tests
