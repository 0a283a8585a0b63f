// The checks are compiled into this file whatever the build type, so the mechanism is tested
// everywhere; the UI model's own checks are tested where the build turns them on.
#define VX_THREAD_CHECKS 1
#include "platform/foundation/ThreadCheck.hpp"

#include "platform/foundation/WorkerThread.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace vx::platform::foundation;

namespace {

namespace widgets {
struct Gadget {
    int touches = 0;
    void touch() {
        VX_ASSERT_MAIN_THREAD();
        ++touches;
    }
    // Owned by whichever thread made it.
    std::thread::id owner = std::this_thread::get_id();
    void poke() { VX_ASSERT_THREAD(std::this_thread::get_id() == owner, "the thread that made it"); }
};
} // namespace widgets

struct ThreadCheckDeathTest : ::testing::Test {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ThreadCheckDeathTest, OwnerThreadPassesTheCheck) {
    widgets::Gadget gadget;
    gadget.touch();
    gadget.poke();
    EXPECT_EQ(gadget.touches, 1);
}

TEST_F(ThreadCheckDeathTest, CallFromAnotherThreadAbortsNamingTheObjectAndBothThreads) {
    struct Case {
        const char* from;
        std::function<void()> run;
        const char* expected;
    };
    widgets::Gadget gadget;
    const Case cases[] = {
        {"plain thread", [&] { std::thread([&] { gadget.touch(); }).join(); },
         "thread check failed: \\(anonymous namespace\\)::widgets::Gadget used on [^ ]+ \\(id [0-9]+\\), "
         "belongs to main thread \\(id [0-9]+\\)"},
        {"named worker",
         [&] { WorkerThread::start([&](WorkerThread&) { gadget.touch(); }, "copier")->join(); },
         "widgets::Gadget used on copier \\(id [0-9]+\\), belongs to main thread"},
        {"own owner", [&] { std::thread([&] { gadget.poke(); }).join(); },
         "widgets::Gadget used on [^ ]+ \\(id [0-9]+\\), belongs to the thread that made it"},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(c.run(), c.expected) << c.from;
}
