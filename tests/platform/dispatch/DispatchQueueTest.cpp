#include "platform/dispatch/DispatchQueue.hpp"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using vx::platform::dispatch::DispatchGroup;
using vx::platform::dispatch::DispatchQueue;
using vx::platform::dispatch::DispatchTimer;

TEST(DispatchQueue, RunsTasksOneAtATimeInSubmissionOrderFromManyThreads) {
    auto queue = DispatchQueue::create("order");
    constexpr int perThread = 2000;
    std::vector<int> seen[4];
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                queue->async([&, t, i] {
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    seen[t].push_back(i);
                    running.fetch_sub(1);
                });
        });
    for (auto& p : producers)
        p.join();
    queue->sync([] {});
    EXPECT_FALSE(overlapped);
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), std::size_t(perThread));
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(s[i], i); // each producer's tasks keep their order
    }
}

// A task queued from a task of the same queue, by async or by post, waits for the one running and
// for those queued before it: never run on the spot, which would break the queue's order.
TEST(DispatchQueue, TasksQueuedFromTheQueueItselfRunAfterTheCurrentOneInOrder) {
    for (const bool ownThread : {false, true}) {
        auto queue =
            ownThread ? DispatchQueue::createWithOwnThread("nested") : DispatchQueue::create("nested");
        std::vector<std::string> seen;
        queue->async([&] {
            queue->async([&] { seen.push_back("async 1"); });
            queue->post([&] {
                seen.push_back("post 2");
                queue->post([&] { seen.push_back("post 4"); });
                seen.push_back("post 2 end");
            });
            queue->async([&] { seen.push_back("async 3"); });
            seen.push_back("first end");
        });
        // Each wait is queued behind what the task before it queued: three reach the last one.
        for (int i = 0; i < 3; ++i)
            queue->sync([] {});
        const std::vector<std::string> expected = {"first end",  "async 1", "post 2",
                                                   "post 2 end", "async 3", "post 4"};
        EXPECT_EQ(seen, expected) << ownThread;
    }
}

// Tasks queued from another thread, which learnt of a task the queue queued for itself while the
// queuing task still runs, come after that one and before what the task queues once it learnt of them.
TEST(DispatchQueue, TasksQueuedElsewhereKeepTheirPlaceAmongThoseTheQueueQueuesItself) {
    for (const bool ownThread : {false, true}) {
        auto queue = ownThread ? DispatchQueue::createWithOwnThread("mixed") : DispatchQueue::create("mixed");
        std::vector<std::string> seen;
        std::promise<void> queuedHere, queuedThere;
        std::thread other([&] {
            queuedHere.get_future().wait();
            queue->async([&] { seen.push_back("elsewhere 1"); });
            queue->post([&] { seen.push_back("elsewhere 2"); });
            queuedThere.set_value();
        });
        queue->async([&] {
            queue->post([&] { seen.push_back("own 1"); });
            queuedHere.set_value();
            queuedThere.get_future().wait();
            queue->async([&] { seen.push_back("own 2"); });
            seen.push_back("first end");
        });
        other.join();
        for (int i = 0; i < 4; ++i)
            queue->sync([] {});
        const std::vector<std::string> expected = {"first end", "own 1", "elsewhere 1", "elsewhere 2",
                                                   "own 2"};
        EXPECT_EQ(seen, expected) << ownThread;
    }
}

TEST(DispatchQueue, SyncRunsInlineOnItsOwnQueueAndWaitsElsewhere) {
    auto queue = DispatchQueue::create("inline");
    auto other = DispatchQueue::create("other");
    EXPECT_FALSE(queue->isCurrent());
    bool innerRan = false;
    std::thread::id outerThread, innerThread;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        EXPECT_FALSE(other->isCurrent());
        outerThread = std::this_thread::get_id();
        queue->sync([&] { // would deadlock if it were posted
            innerRan = true;
            innerThread = std::this_thread::get_id();
        });
        // A blocking hop to another queue and back onto this one runs inline too.
        other->sync([&] { EXPECT_TRUE(other->isCurrent()); });
    });
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(outerThread, innerThread);
    EXPECT_EQ(queue->syncValue([] { return 42; }), 42);
}

TEST(DispatchQueue, SyncWaitsForEarlierTasksAndPassesExceptionsBack) {
    auto queue = DispatchQueue::create("wait");
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::vector<int> order;
    queue->async([&, opened] {
        opened.wait();
        order.push_back(1);
    });
    std::thread opener([&] { gate.set_value(); });
    queue->sync([&] { order.push_back(2); });
    opener.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(DispatchTimer, FiresOnItsQueueAndCancelOnTheQueueStopsIt) {
    auto queue = DispatchQueue::create("timer");
    DispatchTimer fired(queue), cancelled(queue);
    std::promise<bool> firedOnQueue;
    std::atomic<bool> cancelledRan{false};
    queue->sync([&] {
        cancelled.schedule(0.0, [&] { cancelledRan = true; });
        fired.schedule(0.001, [&] { firedOnQueue.set_value(queue->isCurrent()); });
        // Already due, perhaps already queued behind this task: still must not run.
        cancelled.cancel();
    });
    auto result = firedOnQueue.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    queue->sync([] {});
    EXPECT_FALSE(cancelledRan);
}

// The wait on the clock outlives schedule and cancel: whatever was armed before, the newest
// schedule alone fires, an earlier deadline as well as a later one.
TEST(DispatchTimer, TheNewestScheduleFiresWhateverWaitWasArmedBefore) {
    struct Case {
        const char* what;
        std::function<void(DispatchTimer&, std::function<void()>)> before;
    };
    const Case cases[] = {
        {"a far deadline replaced by a near one",
         [](DispatchTimer& t, auto stale) { t.schedule(3600.0, stale); }},
        {"a near deadline replaced by a later one",
         [](DispatchTimer& t, auto stale) { t.schedule(0.0, stale); }},
        {"a cancelled one",
         [](DispatchTimer& t, auto stale) {
             t.schedule(0.0, stale);
             t.cancel();
         }},
    };
    for (const auto& c : cases) {
        auto queue = DispatchQueue::create("timer");
        DispatchTimer timer(queue);
        std::atomic<int> staleRuns{0};
        std::promise<void> fired;
        queue->sync([&] {
            c.before(timer, [&] { ++staleRuns; });
            timer.schedule(0.02, [&] { fired.set_value(); });
        });
        ASSERT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.what;
        queue->sync([] {});
        EXPECT_EQ(staleRuns, 0) << c.what;
    }
}

// A standing handler is given once and runs once per schedule: again after it fired, again after
// a cancel, never for the schedule that was cancelled; the same for a timer confined to its queue.
TEST(DispatchTimer, AStandingHandlerRunsOncePerScheduleAcrossFiringsAndCancels) {
    for (const bool confined : {false, true}) {
        auto queue = DispatchQueue::create("timer");
        DispatchTimer timer(queue);
        if (confined)
            timer.confineToQueue();
        std::atomic<int> runs{0};
        const auto runsReach = [&](int count) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (runs < count && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            queue->sync([] {});
            return runs.load();
        };
        queue->sync([&] {
            EXPECT_FALSE(timer.hasStandingHandler());
            timer.setStandingHandler([&] { ++runs; });
            timer.schedule(0.0);
        });
        EXPECT_EQ(runsReach(1), 1) << confined;
        queue->sync([&] { timer.schedule(0.0); });
        EXPECT_EQ(runsReach(2), 2) << confined << " kept after it fired";
        queue->sync([&] {
            timer.schedule(0.0);
            timer.cancel();
            timer.schedule(0.001);
        });
        EXPECT_EQ(runsReach(3), 3) << confined
                                   << " kept after a cancel, and the cancelled schedule does not run";
        EXPECT_TRUE(timer.hasStandingHandler()) << confined;
    }
}

TEST(DispatchGroup, WaitReturnsOnceEveryTaskOnEveryQueueHasRun) {
    DispatchGroup group;
    std::atomic<int> done{0};
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int i = 0; i < 5; ++i)
        queues.push_back(DispatchQueue::create("group"));
    for (int round = 0; round < 20; ++round)
        for (auto& q : queues)
            group.async(q, [&] { done.fetch_add(1); });
    group.wait();
    EXPECT_EQ(done.load(), 100);
    DispatchGroup empty;
    empty.wait(); // nothing submitted: returns at once
}

// Server, connection, socket and logging queues wait on one another in chains like this one;
// each waiting task holds a pool thread, so the pool must outnumber the chain even on two cores.
TEST(DispatchQueue, ChainsOfBlockingCallsAcrossQueuesComplete) {
    constexpr int depth = 6;
    std::vector<std::shared_ptr<DispatchQueue>> chain;
    for (int i = 0; i < depth; ++i)
        chain.push_back(DispatchQueue::create("chain"));
    std::function<int(int)> descend = [&](int level) -> int {
        if (level == depth)
            return level;
        return chain[level]->syncValue([&] { return descend(level + 1); });
    };
    auto result = std::async(std::launch::async, [&] { return descend(0); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), depth);
}

// A queue with a thread of its own keeps every guarantee of a pooled one: order, sync inline and
// across queues both ways, timers on the queue, and it may be dropped by its own last task.
TEST(DispatchQueue, QueueWithItsOwnThreadRunsInOrderOnOneThreadAndBlocksWithoutDeadlock) {
    auto own = DispatchQueue::createWithOwnThread("own");
    auto pooled = DispatchQueue::create("pooled");
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 1000; ++i)
        own->async([&, i] {
            seen.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    // Blocking hops out of it and back into another queue, and into it from a pooled queue.
    int hops = own->syncValue([&] {
        EXPECT_TRUE(own->isCurrent());
        return pooled->syncValue([&] { return own->isCurrent() ? -1 : 1; }) +
               own->syncValue([] { return 1; });
    });
    EXPECT_EQ(hops, 2);
    EXPECT_EQ(pooled->syncValue([&] { return own->syncValue([&] { return own->isCurrent(); }); }), true);
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [&](auto id) { return id == threads[0]; }));
    EXPECT_NE(threads[0], std::this_thread::get_id());

    DispatchTimer timer(own);
    std::promise<bool> fired;
    timer.schedule(0.001, [&] { fired.set_value(own->isCurrent()); });
    auto firedOnQueue = fired.get_future();
    ASSERT_EQ(firedOnQueue.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(firedOnQueue.get());

    // The last reference goes away on the queue's own thread.
    std::promise<void> dropped, released;
    auto droppedHere = dropped.get_future().share();
    auto last = DispatchQueue::createWithOwnThread("last");
    last->async([queue = last, droppedHere, &released]() mutable {
        droppedHere.wait();
        queue.reset();
        released.set_value();
    });
    last.reset();
    dropped.set_value();
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(DispatchQueue, AThrowingTaskIsLoggedAndTheQueueKeepsServing) {
    using Make = std::shared_ptr<DispatchQueue> (*)(std::string);
    using Reached = std::function<void()>;
    struct Kind {
        const char* name;
        Make make;
    };
    struct Way {
        const char* name;
        // Starts something on the queue that calls `reached` and then throws.
        std::function<void(DispatchQueue&, DispatchTimer&, Reached)> throwing;
        // Empty where the throw is caught below the queue, after the handler has left it.
        std::string logged;
    };
    const Kind kinds[] = {{"shared pool", &DispatchQueue::create},
                          {"own thread", &DispatchQueue::createWithOwnThread}};
    const Way ways[] = {
        {"named task",
         [](DispatchQueue& q, DispatchTimer&, Reached reached) {
             q.async([reached] { reached(), throw std::runtime_error("bad nonce"); }, "nonce");
         },
         "error: task nonce threw: bad nonce"},
        {"unnamed task",
         [](DispatchQueue& q, DispatchTimer&, Reached reached) {
             q.async([reached] { reached(), throw std::runtime_error("lost"); });
         },
         "error: a task on queue worker-q threw: lost"},
        {"timer",
         [](DispatchQueue&, DispatchTimer& t, Reached reached) {
             t.schedule(0.0, [reached] { reached(), throw std::runtime_error("late"); });
         },
         "error: a timer on a dispatch queue threw: late"},
        {"handler posted straight to the queue's executor",
         [](DispatchQueue& q, DispatchTimer&, Reached reached) {
             asio::post(q.executor(), [reached] { reached(), throw std::runtime_error("raw"); });
         },
         ""},
    };
    for (const auto& kind : kinds) {
        auto queue = kind.make("worker-q");
        DispatchTimer timer(queue);
        for (const auto& way : ways) {
            testing::internal::CaptureStderr();
            std::promise<void> reached;
            way.throwing(*queue, timer, [&reached] { reached.set_value(); });
            reached.get_future().wait();
            // Queued behind the throwing handler: it runs only if the queue survived it.
            bool later = false;
            queue->sync([&] { later = true; });
            const std::string logged = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(later);
            if (!way.logged.empty()) {
                EXPECT_NE(logged.find(way.logged), std::string::npos)
                    << kind.name << ", " << way.name << ": " << logged;
            }
        }
    }
}
