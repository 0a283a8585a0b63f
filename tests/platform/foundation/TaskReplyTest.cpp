/*
 * Tests postTaskAndReply. The work runs on a WorkerThread and its result is posted to the main
 * loop for the reply. The reply is tied to a ReplyOwner token and dropped once the owner is
 * destroyed or reset. Tests pump the main loop with runUntil and hold the work on an atomic flag,
 * so the owner can end before the work finishes. They cover void results, thrown exceptions with
 * and without a failure handler, and cancellation through the returned handle.
 */
#include "platform/foundation/TaskReply.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vx::platform::foundation;

namespace {
// Runs the main loop until everything posted before this call has run: the worker has been joined,
// so its reply (if any) is already queued ahead of the marker.
void drainAfterJoin(WorkerThread& worker) {
    worker.join();
    bool marker = false;
    MainLoop::main().post([&marker] { marker = true; });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return marker; }));
}
} // namespace

TEST(TaskReply, WorkRunsOnTheWorkerAndItsResultReachesTheReplyOnTheMainThread) {
    ReplyOwner owner;
    std::atomic<bool> workOnWorker = false;
    std::optional<int> replied;
    bool replyOnMain = false;
    auto worker = postTaskAndReply(
        owner.token(),
        [&](WorkerThread& self) {
            // Records whether the work ran on the thread its handle names and off the main thread.
            // It is atomic because the test thread reads it after the worker wrote it.
            workOnWorker = WorkerThread::current() == &self && !MainLoop::main().isMainThread();
            return 42;
        },
        [&](int result) {
            replied = result;
            replyOnMain = MainLoop::main().isMainThread();
        });
    // The reply runs only while the main loop is run, so the test pumps the loop until the result
    // arrives.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return replied.has_value(); }));
    EXPECT_TRUE(workOnWorker);
    EXPECT_TRUE(replyOnMain);
    EXPECT_EQ(*replied, 42);
}

TEST(TaskReply, VoidWorkRepliesWithNothing) {
    ReplyOwner owner;
    bool replied = false;
    auto worker = postTaskAndReply(owner.token(), [](WorkerThread&) {}, [&] { replied = true; });
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return replied; }));
}

// The owner goes while the work runs (a screen closed mid-job): the work ends, its reply never runs.
TEST(TaskReply, TheReplyIsDroppedWhenItsOwnerIsGoneOrReset) {
    // Both ways of ending the owner, destroying it and calling reset on it, must drop the reply.
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "reset");
        auto owner = std::make_unique<ReplyOwner>();
        std::atomic<bool> release = false;
        bool replied = false;
        auto worker = postTaskAndReply(
            owner->token(),
            [&](WorkerThread&) {
                // Spinning until release keeps the work running until the owner is gone, so the
                // reply becomes ready only after the owner has ended.
                while (!release)
                    std::this_thread::yield();
                return std::string("done");
            },
            [&](std::string) { replied = true; });
        if (destroy)
            owner.reset();
        else
            owner->reset();
        release = true;
        drainAfterJoin(*worker);
        EXPECT_FALSE(replied);
        // The worker still finishes normally although its reply was dropped.
        EXPECT_TRUE(worker->isFinished());
    }
}

TEST(TaskReply, WorkThatThrowsRunsNoReplyAndTellsTheFailureToALiveOwnerOnly) {
    for (bool ownerAlive : {true, false}) {
        SCOPED_TRACE(ownerAlive ? "owner alive" : "owner gone");
        auto owner = std::make_unique<ReplyOwner>();
        std::atomic<bool> release = false;
        bool replied = false;
        std::optional<std::string> failure;
        bool failureOnMain = false;
        // The arguments after the reply are a job name and a failure handler. The handler gets the
        // exception's message on the main thread, but only while the owner lives.
        auto worker = postTaskAndReply(
            owner->token(),
            [&](WorkerThread&) -> int {
                while (!release)
                    std::this_thread::yield();
                throw std::runtime_error("disk gone");
            },
            [&](int) { replied = true; }, "test job",
            [&](const std::string& message) {
                failure = message;
                failureOnMain = MainLoop::main().isMainThread();
            });
        if (!ownerAlive)
            owner.reset();
        release = true;
        drainAfterJoin(*worker);
        EXPECT_FALSE(replied);
        if (ownerAlive) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(*failure, "disk gone");
            EXPECT_TRUE(failureOnMain);
        } else {
            EXPECT_FALSE(failure.has_value());
        }
    }
}

// Without a failure handler the throw stays on the worker: logged, nothing posted, the loop unharmed.
TEST(TaskReply, WorkThatThrowsWithoutAFailureHandlerOnlyLogs) {
    ReplyOwner owner;
    bool replied = false;
    // No failure handler is given, so the exception must end on the worker; only the missing reply
    // and the finished worker are checked.
    auto worker = postTaskAndReply(
        owner.token(), [](WorkerThread&) -> int { throw std::runtime_error("broken"); },
        [&](int) { replied = true; });
    drainAfterJoin(*worker);
    EXPECT_FALSE(replied);
    EXPECT_TRUE(worker->isFinished());
}

TEST(TaskReply, CancellingTheHandleIsSeenByTheWorkAndTheReplyStillCarriesItsResult) {
    ReplyOwner owner;
    std::atomic<bool> started = false;
    std::optional<bool> sawCancel;
    auto worker = postTaskAndReply(
        owner.token(),
        [&](WorkerThread& self) {
            started = true;
            // The work waits for cancel and returns what it saw, so the reply shows cancellation
            // does not drop the result.
            while (!self.isCancelled())
                std::this_thread::yield();
            return true;
        },
        [&](bool cancelled) { sawCancel = cancelled; });
    // Waiting for started makes sure the cancel reaches work that is already running.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return started.load(); }));
    worker->cancel();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return sawCancel.has_value(); }));
    EXPECT_TRUE(*sawCancel);
}
