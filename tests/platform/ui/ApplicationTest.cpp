/*
 * Checks that sharedApplication returns one instance, and that the idle timer flag set on a worker
 * thread is seen from the test's thread.
 */
#include "platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <thread>

using vx::platform::ui::Application;

TEST(Application, IdleTimerFlagIsSharedAcrossThreads) {
    auto& app = Application::sharedApplication();
    EXPECT_EQ(&app, &Application::sharedApplication());
    app.setIdleTimerDisabled(false);
    {
        // The jthread joins when the block closes, so its write is finished before the read after
        // it.
        std::jthread worker([&app] { app.setIdleTimerDisabled(true); });
    }
    EXPECT_TRUE(app.isIdleTimerDisabled());
    app.setIdleTimerDisabled(false);
    EXPECT_FALSE(app.isIdleTimerDisabled());
}
