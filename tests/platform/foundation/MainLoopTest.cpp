/*
 * Exercises the single MainLoop from a fixture that holds the test clock, under which timers fire
 * only when a test advances it. Tasks posted from any thread run on the test thread when it polls,
 * runs or runs until a condition holds. postAndWait blocks a worker until its task has run and
 * carries that task's exception back. Timers and delayed performs fire in due order within one
 * advance, including those scheduled by a firing timer. Further cases cover the steady clock,
 * stop, polling mode, the ProcessorSharing verdict, logging of throwing tasks, and exit while
 * another thread posts.
 */
#include "platform/foundation/MainLoop.hpp"

#include "support/TestClock.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vx::platform::foundation;
using namespace std::chrono_literals;

namespace {
// Every test shares the loop returned by MainLoop::main(); the TestClock member is the fixture's
// clock.
struct MainLoopTest : ::testing::Test {
    vx::tests::TestClock clock;
    MainLoop& loop = MainLoop::main();
};
} // namespace

TEST_F(MainLoopTest, TheTestThreadIsTheMainThread) {
    EXPECT_TRUE(loop.isMainThread());
    bool onMain = true;
    // isMainThread answers for the calling thread: a new thread gets false, while the test thread
    // gets true.
    std::thread([&] { onMain = loop.isMainThread(); }).join();
    EXPECT_FALSE(onMain);
}

TEST_F(MainLoopTest, PostedTasksRunInOrderOnTheMainThread) {
    std::vector<int> order;
    // The worker is joined before the loop runs, so all three tasks are queued first, and the
    // order checked is the queue order.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            loop.post([&order, i, this] {
                EXPECT_TRUE(loop.isMainThread());
                order.push_back(i);
            });
    }).join();
    // Asserting runUntil's result keeps a loop that never got the tasks from being reported as a
    // wrong order.
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(MainLoopTest, PostAndWaitIsRefusedOnTheMainThread) {
    bool ran = false;
    // A main-thread wait for a task only the main thread runs could not end, so postAndWait
    // returns false. The poll shows the task was not queued.
    EXPECT_FALSE(loop.postAndWait([&] { ran = true; }));
    loop.poll();
    EXPECT_FALSE(ran);
}

TEST_F(MainLoopTest, PostAndWaitFromAWorkerRunsOnMainAndPassesExceptionsBack) {
    std::atomic<int> stage = 0;
    std::thread worker([&] {
        bool onMain = false;
        // The worker blocks here while the test thread's runUntil runs the task, so onMain is set
        // by the time it is read.
        EXPECT_TRUE(loop.postAndWait([&] { onMain = loop.isMainThread(); }));
        EXPECT_TRUE(onMain);
        EXPECT_THROW(loop.postAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);
        stage = 1;
    });
    // stage changes only after both waits return, so the loop keeps running until the worker no
    // longer needs it.
    EXPECT_TRUE(loop.runUntil([&] { return stage == 1; }));
    worker.join();
}

TEST_F(MainLoopTest, TestClockFiresTimersInDueOrderWithoutSleeping) {
    std::vector<std::string> fired;
    auto start = loop.now();
    auto late = Timer::scheduled(3s, false, [&](Timer&) { fired.push_back("late"); });
    auto early = Timer::scheduled(1s, false, [&](Timer& t) {
        EXPECT_EQ(loop.now() - start, 1s);
        EXPECT_TRUE(t.isValid());
        fired.push_back("early");
    });
    auto repeating = Timer::scheduled(Seconds{1.5}, true, [&](Timer&) { fired.push_back("tick"); });

    // Just short of 1s, no timer is due yet.
    loop.advance(Seconds{0.999});
    EXPECT_TRUE(fired.empty());
    loop.advance(10s);
    EXPECT_EQ(loop.now() - start, Seconds{10.999});
    // 1 early, 1.5 tick, 3 tick (scheduled first: late), 4.5, 6, 7.5, 9, 10.5 ticks.
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "tick", "late", "tick", "tick", "tick", "tick",
                                               "tick", "tick"}));
    // A one-shot timer is invalid once it has fired. The repeating one stays valid until
    // invalidated, and after that another 10s adds no entries.
    EXPECT_FALSE(early->isValid());
    EXPECT_TRUE(repeating->isValid());
    repeating->invalidate();
    loop.advance(10s);
    EXPECT_EQ(fired.size(), 9u);
}

TEST_F(MainLoopTest, RepeatingTimerCanInvalidateItselfAndOthers) {
    int ticks = 0, otherFired = 0;
    auto other = Timer::scheduled(5s, false, [&](Timer&) { ++otherFired; });
    // The third tick at 3s cancels both this timer and other, which was due at 5s, so over 20s
    // other does not fire.
    Timer::scheduled(1s, true, [&](Timer& self) {
        if (++ticks == 3) {
            self.invalidate();
            other->invalidate();
        }
    });
    loop.advance(20s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(otherFired, 0);
}

TEST_F(MainLoopTest, PerformAfterDelayIsCancelledByTarget) {
    int a = 0, b = 0;
    std::vector<std::string> ran;
    // cancelPerformRequests drops both pending performs for &a but leaves b's, and a perform added
    // afterwards for &a still runs.
    loop.performAfterDelay(&a, 2s, [&] { ran.push_back("a1"); });
    loop.performAfterDelay(&b, 1s, [&] { ran.push_back("b"); });
    loop.performAfterDelay(&a, 3s, [&] { ran.push_back("a2"); });
    loop.cancelPerformRequests(&a);
    loop.performAfterDelay(&a, 4s, [&] { ran.push_back("a3"); });
    loop.advance(5s);
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "a3"}));
}

TEST_F(MainLoopTest, TimerScheduledFromATimerFiresInTheSameAdvance) {
    std::vector<int> order;
    // The timer at 1s adds a perform due at 2s and posts a task. Both run within the same
    // advance(3s), the perform first.
    Timer::scheduled(1s, false, [&](Timer&) {
        order.push_back(1);
        loop.performAfterDelay(this, 1s, [&] { order.push_back(2); });
        loop.post([&] { order.push_back(3); });
    });
    loop.advance(3s);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainLoopTest, SteadyClockTimersFireWhileTheLoopRuns) {
    // On the steady clock time passes on its own, so the 1ms timer fires during runUntil without
    // an advance.
    loop.useTestClock(false);
    bool fired = false;
    auto timer = Timer::scheduled(1ms, false, [&](Timer&) { fired = true; });
    EXPECT_TRUE(loop.runUntil([&] { return fired; }));
}

TEST_F(MainLoopTest, RunReturnsAfterStop) {
    // The posted stop makes run return, and later tasks still run, so stop leaves the loop usable.
    loop.post([this] { loop.stop(); });
    loop.run();
    EXPECT_TRUE(loop.isMainThread());
    bool ran = false;
    loop.post([&] { ran = true; });
    EXPECT_TRUE(loop.runUntil([&] { return ran; }));
}

// Polling instead of sleeping changes nothing of what runs: tasks posted from elsewhere, timers and
// stop() all act while the loop keeps polling.
TEST_F(MainLoopTest, WhileTheLoopKeepsPollingTasksTimersAndStopActAsEver) {
    loop.useTestClock(false);
    std::vector<std::string> ran;
    // Stops only once all three entries are in, whichever of the posted task and the timer comes
    // last.
    auto stopOnceBoth = [&] {
        if (ran.size() == 3)
            loop.stop();
    };
    std::thread poster;
    loop.post([&] {
        // Set from inside a task for up to an hour; passing an empty duration after run returns
        // ends polling mode for later tests.
        loop.keepPollingFor(1h);
        ran.push_back("polling");
        poster = std::thread([&] {
            loop.post([&] {
                ran.push_back("posted");
                stopOnceBoth();
            });
        });
    });
    auto timer = Timer::scheduled(1ms, false, [&](Timer&) {
        ran.push_back("timer");
        stopOnceBoth();
    });
    loop.run();
    loop.keepPollingFor({});
    poster.join();
    // The posted task and the timer may finish in either order, so only the set of entries is
    // compared.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"polling", "posted", "timer"}));
}

// A processor taken from the thread between most asks to poll is shared with whoever answers: no
// poll then. Another program's slice now and then, or a burst long past, is no such sharing.
TEST(ProcessorSharingTest, SharedOnlyWhenPreemptedAtHalfOrMoreOfTheLastEightAsks) {
    // An ask counts as preempted when the count rose since the previous ask, and the verdict is 1
    // once four or more of the last eight asks were. Take every other ask, with counts
    // 1,2,2,3,3,4,4,5: rises fall on asks 2, 4, 6 and 8, so the eighth ask is the first 1. After a
    // burst of four rises, the verdict falls back to 0 once the oldest rise leaves the eight-ask
    // window.
    struct Case {
        const char* name;
        std::vector<long> preemptions; // the thread's count at each ask
        std::string shared;            // per ask: 1 shared, 0 not
    } cases[] = {
        {"never preempted", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, "0000000000"},
        {"preempted at every ask", {3, 4, 5, 6, 7, 8, 9, 10}, "00001111"},
        {"preempted at every other ask", {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, "00000001111"},
        {"preempted at three asks in eight", {1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5}, "000000000000"},
        {"a burst, then none", {0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, "00001111100"},
        {"once in a while", {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3}, "0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorSharing sharing;
        std::string shared;
        for (const long count : c.preemptions)
            shared += sharing.sharedAtMostAsks(count) ? '1' : '0';
        EXPECT_EQ(shared, c.shared);
    }
}

// Each way of throwing starts on another thread, then a marker task is posted. The loop must run
// both, and stderr must hold the log line naming the task, the timer or a generic source. A
// handler posted straight to the asio context is logged like an unnamed task.
TEST_F(MainLoopTest, AThrowingTaskIsLoggedByNameAndTheLoopGoesOn) {
    std::atomic<bool> reached{false};
    // Sets reached before throwing, so runUntil can tell that the throwing code ran even though it
    // does not return normally.
    const auto fail = [&reached](auto error) {
        reached = true;
        throw error;
    };
    struct Case {
        const char* way;
        std::function<void()> throwing;
        std::string logged;
    };
    const Case cases[] = {
        {"named task", [&] { loop.post([&] { fail(std::runtime_error("bad row")); }, "reload list"); },
         "error: task reload list threw: bad row"},
        {"unnamed task", [&] { loop.post([&] { fail(std::runtime_error("bad cell")); }); },
         "error: a task on the main loop threw: bad cell"},
        {"not an exception", [&] { loop.post([&] { fail(7); }); },
         "error: a task on the main loop threw something that is not an exception"},
        {"timer", [&] { loop.scheduleTimer(0s, false, [&](Timer&) { fail(std::runtime_error("tick")); }); },
         "error: a timer on the main loop threw: tick"},
        {"handler posted straight to the context",
         [&] { asio::post(loop.context(), [&] { fail(std::runtime_error("raw")); }); },
         "error: a task on the main loop threw: raw"},
    };
    for (const auto& c : cases) {
        reached = false;
        bool later = false;
        // stderr is captured across the whole case so the loop's log line can be searched
        // afterwards.
        testing::internal::CaptureStderr();
        std::thread(c.throwing).join();
        loop.post([&] { later = true; });
        loop.advance(0s); // the fixture's clock: timers fire only when it moves
        const bool ran = loop.runUntil([&] { return reached && later; });
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ran) << c.way;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.way << ": " << logged;
    }
}

// A thread that outlives main (a folder watch, a worker finishing its item) may post while the
// process exits; the exit stays clean.
TEST(MainLoopDeathTest, PostsFromAThreadThatOutlivesMainLeaveTheExitClean) {
    // In threadsafe style gtest re-runs the test binary for the child rather than forking this
    // multithreaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The race is short: a few exits make it likely to be met.
    for (int exits = 0; exits < 20; ++exits)
        EXPECT_EXIT(
            {
                MainLoop::main().post([] {});
                std::atomic<bool> posting{false};
                std::thread([&posting] {
                    // The detached thread posts without end, so it is still posting while
                    // std::exit destroys statics. The main thread waits for the first post so that
                    // exit cannot come before any posting.
                    for (;;) {
                        MainLoop::main().post([] {});
                        posting = true;
                    }
                }).detach();
                while (!posting)
                    std::this_thread::yield();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "exit " << exits;
}
