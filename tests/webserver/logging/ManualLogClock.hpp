/*
 * Gives logger tests control of time: both clocks report real time shifted by offset_, and timers
 * store entries in pending_, one per timer id, rather than waiting. advance() fixes its target
 * offset first, then repeatedly picks the earliest entry due within it, moves the offset up to
 * that due time and runs the handler synchronously on the timer's queue. All shared state sits
 * behind one mutex, which is released while a handler runs.
 */
#pragma once

#include "webserver/logging/HSLogClock.hpp"

#include <map>
#include <mutex>

namespace vx::test {

// A logger clock that moves only by advance(): real time plus an offset. Timers that fall due
// while advancing fire in order of due time, each run on its queue before advance() goes on.
class ManualLogClock : public HSLogClock {
public:
    std::chrono::system_clock::time_point wallNow() const override {
        std::lock_guard lock(mutex_);
        return std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
    }
    std::chrono::steady_clock::time_point monotonicNow() const override {
        std::lock_guard lock(mutex_);
        return std::chrono::steady_clock::now() + offset_;
    }
    std::unique_ptr<Timer> makeTimer(platform::dispatch::Queue queue) override {
        std::lock_guard lock(mutex_);
        return std::make_unique<ManualTimer>(this, nextId_++, std::move(queue));
    }

    // The limit is recomputed from real now on each pass, and the offset only moves forward.
    // Example: offset 0, advance(101s), one timer due 100 s ahead; the first pass picks it, sets
    // the offset to about 100 s and runs it; the next pass finds nothing and the offset ends at
    // 101 s.
    void advance(std::chrono::duration<double> by) {
        const auto step = std::chrono::duration_cast<Duration>(by);
        Duration target;
        {
            std::lock_guard lock(mutex_);
            target = offset_ + step;
        }
        while (true) {
            platform::dispatch::Queue queue;
            std::function<void()> handler;
            {
                std::lock_guard lock(mutex_);
                const auto limit = std::chrono::steady_clock::now() + target;
                auto first = pending_.end();
                for (auto it = pending_.begin(); it != pending_.end(); ++it)
                    if (it->second.due <= limit &&
                        (first == pending_.end() || it->second.due < first->second.due))
                        first = it;
                if (first == pending_.end())
                    break;
                offset_ = std::max(offset_, first->second.due - std::chrono::steady_clock::now());
                queue = first->second.queue;
                // The entry is moved out and erased before the handler runs, so a handler that
                // schedules its timer again adds a fresh entry, which still fires in this advance
                // if it is due within the target.
                handler = std::move(first->second.handler);
                pending_.erase(first);
            }
            // Run outside the lock because a handler may call monotonicNow() or schedule(), which
            // take the same non-recursive mutex.
            queue->sync(handler);
        }
        std::lock_guard lock(mutex_);
        offset_ = target;
    }

    std::size_t pendingTimers() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        platform::dispatch::Queue queue;
        std::function<void()> handler;
    };

    // Scheduling again replaces the timer's earlier entry, and destruction cancels it, so a
    // destroyed timer never fires; the clock must outlive its timers, which point back to it.
    class ManualTimer : public Timer {
    public:
        ManualTimer(ManualLogClock* clock, int id, platform::dispatch::Queue queue)
            : clock_(clock), id_(id), queue_(std::move(queue)) {}
        ~ManualTimer() override { cancel(); }
        void schedule(Duration delay, std::function<void()> handler) override {
            // monotonicNow() takes the mutex itself, so it is read before the lock here.
            const auto due = clock_->monotonicNow() + delay;
            std::lock_guard lock(clock_->mutex_);
            clock_->pending_[id_] = Entry{due, queue_, std::move(handler)};
        }
        void cancel() override {
            std::lock_guard lock(clock_->mutex_);
            clock_->pending_.erase(id_);
        }

    private:
        ManualLogClock* clock_;
        int id_;
        platform::dispatch::Queue queue_;
    };

    mutable std::mutex mutex_;
    Duration offset_{};
    int nextId_ = 0;
    std::map<int, Entry> pending_;
};

} // namespace vx::test
