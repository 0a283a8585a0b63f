/*
 * Tests the counted hold that keeps the screen awake. unLockScreen adds a hold and turns the idle
 * timer off. lockScreen drops a hold and turns the timer back on once none remain. A release with
 * no hold is ignored, and the count stays balanced when many threads call at once.
 */
#include "shell/GlobalUtil.hpp"

#include "platform/ui/Application.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using vx::GlobalUtil;

namespace {

bool idleTimerOff() {
    return vx::platform::ui::Application::sharedApplication().isIdleTimerDisabled();
}

TEST(GlobalUtil, OverlappingHolds) {
    // The holds are shared by the whole process, so each test relies on the one before it ending
    // at zero holds.
    ASSERT_FALSE(idleTimerOff());
    GlobalUtil::unLockScreen();
    GlobalUtil::unLockScreen();
    EXPECT_TRUE(idleTimerOff());
    GlobalUtil::lockScreen();
    EXPECT_TRUE(idleTimerOff());
    GlobalUtil::lockScreen();
    EXPECT_FALSE(idleTimerOff());
}

TEST(GlobalUtil, SurplusReleaseIsIgnored) {
    GlobalUtil::lockScreen();
    GlobalUtil::lockScreen();
    EXPECT_FALSE(idleTimerOff());
    // Had the surplus releases counted, this hold would leave the count below one.
    GlobalUtil::unLockScreen();
    EXPECT_TRUE(idleTimerOff());
    GlobalUtil::lockScreen();
    EXPECT_FALSE(idleTimerOff());
}

TEST(GlobalUtil, ConcurrentJobsStayBalanced) {
    GlobalUtil::unLockScreen(); // a long job holding throughout
    {
        // Each jthread joins when the vector leaves the block, so all 16000 hold-and-release pairs
        // have run before the check.
        std::vector<std::jthread> jobs;
        for (int t = 0; t < 8; ++t) {
            jobs.emplace_back([] {
                for (int i = 0; i < 2000; ++i) {
                    GlobalUtil::unLockScreen();
                    GlobalUtil::lockScreen();
                }
            });
        }
    }
    EXPECT_TRUE(idleTimerOff());
    // Releasing the long job's hold brings the count to zero.
    GlobalUtil::lockScreen();
    EXPECT_FALSE(idleTimerOff());

    {
        std::vector<std::jthread> jobs;
        for (int t = 0; t < 8; ++t) {
            jobs.emplace_back([] {
                for (int i = 0; i < 2000; ++i) {
                    GlobalUtil::unLockScreen();
                    GlobalUtil::lockScreen();
                }
            });
        }
    }
    // With no outside hold, the balanced pairs end with the idle timer back on.
    EXPECT_FALSE(idleTimerOff());
}

} // namespace
