#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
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
