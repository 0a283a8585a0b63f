#pragma once

#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace vx {

// Time as the loggers see it: the wall clock (file ages), a monotonic clock (save and delete
// schedules) and one-shot timers whose handlers run on a logger's queue. The system clock is the
// default; tests pass one that moves only when told.
class HSLogClock {
public:
    using Duration = std::chrono::steady_clock::duration;

    class Timer {
    public:
        virtual ~Timer() = default;
        // Replaces any pending firing.
        virtual void schedule(Duration delay, std::function<void()> handler) = 0;
        // Called on the timer's queue, guarantees that the handler does not run afterwards.
        virtual void cancel() = 0;
    };

    virtual ~HSLogClock() = default;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    virtual std::unique_ptr<Timer> makeTimer(platform::dispatch::Queue queue) = 0;

    static std::shared_ptr<HSLogClock> system();
};

} // namespace vx
