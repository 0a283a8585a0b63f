#include "platform/foundation/WorkerThread.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <gtest/gtest.h>

using namespace vx::platform::foundation;

TEST(WorkerThread, CurrentAnswersTheWorkerOnlyOnItsOwnThread) {
    EXPECT_EQ(WorkerThread::current(), nullptr);
    std::atomic<WorkerThread*> seen = nullptr;
    auto worker = WorkerThread::start(
        [&](WorkerThread& self) { seen = WorkerThread::current() == &self ? &self : nullptr; });
    worker->join();
    EXPECT_EQ(seen.load(), worker.get());
    EXPECT_TRUE(worker->isFinished());
    EXPECT_EQ(WorkerThread::current(), nullptr);
}

TEST(WorkerThread, CancelIsSeenByTheBodyBetweenItems) {
    std::atomic<int> items = 0;
    std::atomic<bool> started = false;
    auto worker = WorkerThread::start([&](WorkerThread& self) {
        started = true;
        while (!self.isCancelled())
            ++items;
    });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return started.load(); }));
    EXPECT_FALSE(worker->isCancelled());
    worker->cancel();
    worker->join();
    EXPECT_TRUE(worker->isCancelled());
    EXPECT_TRUE(worker->isFinished());
}

TEST(WorkerThread, DroppingTheHandleCancelsAndJoins) {
    std::atomic<bool> sawCancel = false;
    {
        auto worker = WorkerThread::start([&](WorkerThread& self) {
            while (!self.isCancelled())
                std::this_thread::yield();
            sawCancel = true;
        });
    }
    EXPECT_TRUE(sawCancel);
}

// A job's own completion may release the screen that holds the job's handle, on the worker itself.
TEST(WorkerThread, TheBodyMayDropTheLastHandleToItself) {
    struct SignalsWhenGone {
        std::atomic<bool>* gone = nullptr;
        ~SignalsWhenGone() {
            if (gone)
                *gone = true;
        }
    };
    std::atomic<bool> gone = false;
    auto slot = std::make_shared<std::shared_ptr<WorkerThread>>();
    // Pointed at `gone` once in place: a temporary copied in would signal as it goes.
    auto signal = std::make_shared<SignalsWhenGone>();
    signal->gone = &gone;
    std::atomic<bool> handed = false;
    // The body holds the last `signal`: it goes with the thread's own state, after the bookkeeping.
    *slot = WorkerThread::start([slot, signal, &handed](WorkerThread&) {
        while (!handed)
            std::this_thread::yield();
        slot->reset(); // the last handle
    });
    signal.reset();
    slot.reset();
    handed = true;
    // The thread's own bookkeeping after the body must not touch the freed worker (ASan sees it).
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return gone.load(); }));
}

TEST(WorkerThread, AnExceptionEndsOnlyTheWorker) {
    testing::internal::CaptureStderr();
    auto worker =
        WorkerThread::start([](WorkerThread&) { throw std::runtime_error("failed item"); }, "thrower");
    worker->join();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(worker->isFinished());
    EXPECT_NE(logged.find("error: worker thread thrower threw: failed item"), std::string::npos) << logged;
    bool ran = false;
    WorkerThread::start([&](WorkerThread&) { ran = true; })->join();
    EXPECT_TRUE(ran);
}

TEST(WorkerThread, HandsResultsBackToTheMainThread) {
    std::vector<int> results;
    auto worker = WorkerThread::start([&](WorkerThread&) {
        for (int i = 0; i < 3; ++i)
            MainLoop::main().post([&results, i] { results.push_back(i); });
    });
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2}));
}

// Before the process tears its libraries down, every worker is asked to stop and awaited, also one
// whose last handle went on itself; one that does not stop is reported, not waited for without end.
TEST(WorkerThread, AtTheEndEveryWorkerIsCancelledAndAwaited) {
    std::atomic<bool> heldStopped = false;
    std::atomic<bool> detachedDone = false;
    auto held = WorkerThread::start([&](WorkerThread& self) {
        while (!self.isCancelled())
            std::this_thread::yield();
        heldStopped = true;
    });
    auto slot = std::make_shared<std::shared_ptr<WorkerThread>>();
    std::atomic<bool> dropped = false;
    *slot = WorkerThread::start([slot, &heldStopped, &detachedDone, &dropped](WorkerThread&) {
        slot->reset(); // its own last handle: nobody joins this body
        dropped = true;
        while (!heldStopped)
            std::this_thread::yield();
        detachedDone = true;
    });
    slot.reset();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return dropped.load(); }));

    EXPECT_TRUE(WorkerThread::cancelAllAndWait(std::chrono::seconds(30)));
    EXPECT_TRUE(heldStopped);
    EXPECT_TRUE(detachedDone);
    EXPECT_TRUE(held->isCancelled());
}

TEST(WorkerThread, AWorkerThatDoesNotStopIsReportedAtTheEnd) {
    std::atomic<bool> release = false;
    auto stuck = WorkerThread::start([&](WorkerThread&) {
        while (!release) // deaf to cancel, as a library call that cannot be interrupted
            std::this_thread::yield();
    });
    EXPECT_FALSE(WorkerThread::cancelAllAndWait(std::chrono::milliseconds(20)));
    EXPECT_TRUE(stuck->isCancelled());
    release = true;
    stuck->join();
    EXPECT_TRUE(WorkerThread::cancelAllAndWait(std::chrono::seconds(30)));
}

// What a body held (a document, a decoder) is let go before the worker counts as stopped: the end
// must not tear down the libraries that close it while that goes on.
TEST(WorkerThread, ABodyStillLettingGoOfWhatItHeldCountsAsRunning) {
    std::atomic<bool> closing = false;
    std::atomic<bool> release = false;
    struct Held {
        Held(std::atomic<bool>& closing, std::atomic<bool>& release) : closing(closing), release(release) {}
        ~Held() {
            closing = true;
            while (!release) // a slow close
                std::this_thread::yield();
        }
        std::atomic<bool>& closing;
        std::atomic<bool>& release;
    };
    auto held = std::make_shared<Held>(closing, release);
    // The body ends only once the test has let go of its own reference, so that the last one, and
    // the slow close, is the worker's.
    std::atomic<bool> dropped = false;
    auto worker = WorkerThread::start([held, &dropped](WorkerThread&) {
        while (!dropped)
            std::this_thread::yield();
    });
    held.reset();
    dropped = true;
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return closing.load(); }));
    EXPECT_FALSE(WorkerThread::cancelAllAndWait(std::chrono::milliseconds(20)));
    release = true;
    EXPECT_TRUE(WorkerThread::cancelAllAndWait(std::chrono::seconds(30)));
}
