#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/JobRunner.hpp"

#include "support/JobWait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vx::platform::dispatch;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::ReplyOwner;
using vx::platform::foundation::WorkerThread;

namespace {
// Runs the main loop until everything the finished job posted has run.
void drainAfter(Job& job) {
    ASSERT_TRUE(vx::tests::finishJob(job));
}

// Waits on the worker for a flag the main thread sets (the test's main loop keeps running meanwhile).
void awaitOnWorker(const std::atomic<bool>& flag) {
    while (!flag.load())
        std::this_thread::yield();
}
} // namespace

// Reports made while the main thread is busy reach it as the newest one only, and before the reply;
// a report made after the previous one was shown is shown too. Everything answers on the main thread.
TEST(JobRunner, ProgressIsCoalescedOnTheMainThreadAndPrecedesTheReply) {
    struct Case {
        const char* name;
        bool paced; // the worker waits for each report to be shown before the next
        std::vector<int> shown;
    };
    for (const Case& c : {Case{"burst", false, {500}}, Case{"paced", true, {1, 2, 3}}}) {
        SCOPED_TRACE(c.name);
        ReplyOwner owner;
        std::vector<int> shown;
        std::atomic<int> lastShown = 0;
        std::optional<int> replied;
        bool answersOnMain = true;
        std::atomic<bool> workOnWorker = false;
        auto job = startJob<int>(owner.token(), "test",
                                 [&](JobContext<int>& context) {
                                     workOnWorker = WorkerThread::current() != nullptr &&
                                                    !MainLoop::main().isMainThread();
                                     for (int i = 1; i <= (c.paced ? 3 : 500); ++i) {
                                         context.progress(i);
                                         if (c.paced)
                                             while (lastShown.load() != i)
                                                 std::this_thread::yield();
                                     }
                                     return 7;
                                 },
                                 {.reply =
                                      [&](int result) {
                                          answersOnMain = answersOnMain && MainLoop::main().isMainThread();
                                          replied = result;
                                      },
                                  .progress =
                                      [&](int value) {
                                          answersOnMain = answersOnMain && MainLoop::main().isMainThread();
                                          EXPECT_FALSE(replied.has_value());
                                          shown.push_back(value);
                                          lastShown = value;
                                      }});
        if (c.paced) {
            ASSERT_TRUE(MainLoop::main().runUntil([&] { return replied.has_value(); }));
        }
        drainAfter(job); // burst: the main loop runs only once the work has returned
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(replied, 7);
        EXPECT_TRUE(answersOnMain);
        EXPECT_TRUE(workOnWorker);
        EXPECT_TRUE(job.isFinished());
    }
}

// A cancelled job's work sees it and stops; what it made goes to `discarded`, never to the reply, and
// its later progress is not shown. A job that throws tells `failed`, unless it was cancelled.
TEST(JobRunner, ACancelledJobAnswersOnlyThroughDiscarded) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "returns");
        ReplyOwner owner;
        std::atomic<bool> started = false;
        std::atomic<bool> sawCancel = false;
        std::vector<std::string> answers;
        auto job =
            startJob<int>(owner.token(), "test",
                          [&](JobContext<int>& context) -> std::string {
                              started = true;
                              while (!context.isCancelled())
                                  std::this_thread::yield();
                              sawCancel =
                                  WorkerThread::currentIsCancelled() && context.stopToken().stop_requested();
                              context.progress(1);
                              if (throws)
                                  throw std::runtime_error("broken");
                              return "made";
                          },
                          {.reply = [&](std::string) { answers.push_back("reply"); },
                           .progress = [&](int) { answers.push_back("progress"); },
                           .discarded = [&](std::string made) { answers.push_back("discarded " + made); },
                           .failed = [&](const std::string&) { answers.push_back("failed"); }});
        awaitOnWorker(started);
        job.cancel();
        EXPECT_TRUE(job.isCancelled());
        drainAfter(job);
        EXPECT_TRUE(sawCancel);
        EXPECT_EQ(answers, throws ? std::vector<std::string>{} : std::vector<std::string>{"discarded made"});
    }
    // Without the cancel, the same failure is told.
    ReplyOwner owner;
    std::optional<std::string> failure;
    auto job =
        startJob(owner.token(), "test", [](JobContext<>&) -> int { throw std::runtime_error("broken"); },
                 {.reply = [](int) { FAIL() << "no result to reply with"; },
                  .failed = [&](const std::string& message) { failure = message; }});
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "broken");
}

// The owner goes (a screen closed) while the work runs: nothing of the job runs on the main thread
// afterwards, neither its progress nor its reply nor `discarded`.
TEST(JobRunner, AnOwnerGoneBeforeTheReplyHearsNothing) {
    auto owner = std::make_unique<ReplyOwner>();
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    int answers = 0;
    auto job = startJob<int>(owner->token(), "test",
                             [&](JobContext<int>& context) {
                                 started = true;
                                 awaitOnWorker(release);
                                 context.progress(1);
                                 return 1;
                             },
                             {.reply = [&](int) { ++answers; },
                              .progress = [&](int) { ++answers; },
                              .discarded = [&](int) { ++answers; }});
    awaitOnWorker(started);
    owner.reset();
    release = true;
    drainAfter(job);
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(job.isCancelled());
}

// Work queued behind other work runs in the order asked, and only for an owner still there when its
// turn comes; its answer runs on the main thread only while the owner lives.
TEST(JobRunner, AQueuedJobRunsInTurnAndAnswersOnlyWhileItsOwnerLives) {
    const auto queue = DispatchQueue::create("test.queued-jobs");
    std::atomic<bool> open = false;
    queue->async([&open] { awaitOnWorker(open); }); // holds the queue until everything is asked
    auto kept = std::make_shared<int>(0), goneBefore = std::make_shared<int>(0),
         goneAfter = std::make_shared<int>(0);
    std::vector<std::string> ran, answered;
    std::atomic<bool> workedAfter = false;
    std::atomic<bool> release = false;
    auto ask = [&](std::shared_ptr<int>& owner, std::string name) {
        queueJob(
            *queue, owner, name,
            [&ran, name] {
                ran.push_back(name); // one at a time on the queue
                return name;
            },
            [&answered](std::string result) {
                EXPECT_TRUE(MainLoop::main().isMainThread());
                answered.push_back(std::move(result));
            });
    };
    ask(kept, "first");
    ask(goneBefore, "never run");
    ask(goneAfter, "run, never answered");
    queue->async([&] {
        workedAfter = true;
        awaitOnWorker(release);
    });
    ask(kept, "second");
    goneBefore.reset();
    open = true;
    // The third job's work has run; its owner goes before the main loop, not run meanwhile, takes
    // its answer.
    awaitOnWorker(workedAfter);
    goneAfter.reset();
    release = true;
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return answered.size() == 2; }));
    bool marker = false;
    queue->async([&marker] { MainLoop::main().post([&marker] { marker = true; }); });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return marker; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "run, never answered", "second"}));
    EXPECT_EQ(answered, (std::vector<std::string>{"first", "second"}));
}

// The window never waits for a worker's item: joining a job on the main thread ends the process,
// naming the job, wherever the job stands.
TEST(JobRunnerDeathTest, JoiningAJobOnTheMainThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ReplyOwner owner;
            auto job = startJob(owner.token(), "reading", [](JobContext<>&) {});
            job.join();
        },
        "thread check failed: Job::join of \"reading\" used on main thread \\(id [0-9]+\\), belongs to any "
        "thread but the main thread");
}

// Off the main thread a job may still wait for another (startJobAfter): the second's work begins
// only once the first's has returned, and the main thread waits for neither.
TEST(JobRunner, AJobStartedAfterAnotherWaitsForItOnItsWorker) {
    vx::tests::JobGate gate("first");
    ReplyOwner owner;
    std::atomic<bool> firstDone = false;
    std::atomic<bool> sawFirstDone = false;
    auto first = startJob(owner.token(), "first", [&](JobContext<>&) { firstDone = true; });
    ASSERT_TRUE(gate.held());
    auto second = startJobAfter(first, owner.token(), "second",
                                [&](JobContext<>&) { sawFirstDone = firstDone.load(); });
    EXPECT_FALSE(second.isFinished());
    ASSERT_TRUE(gate.finishAll());
    ASSERT_TRUE(vx::tests::finishJob(second));
    EXPECT_TRUE(sawFirstDone);
}
