/*
 * Supplies the real clocks: wall time from system_clock and monotonic time from steady_clock. Its
 * timers forward to a DispatchTimer bound to the given queue. system() hands out one shared
 * instance, built on the first call.
 */
#include "webserver/logging/HSLogClock.hpp"

namespace vx {

namespace {

class DispatchBackedTimer : public HSLogClock::Timer {
public:
    explicit DispatchBackedTimer(platform::dispatch::Queue queue) : timer_(std::move(queue)) {}
    void schedule(HSLogClock::Duration delay, std::function<void()> handler) override {
        timer_.schedule(delay, std::move(handler));
    }
    void cancel() override { timer_.cancel(); }

private:
    platform::dispatch::DispatchTimer timer_;
};

class SystemClock : public HSLogClock {
public:
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonicNow() const override {
        return std::chrono::steady_clock::now();
    }
    std::unique_ptr<Timer> makeTimer(platform::dispatch::Queue queue) override {
        return std::make_unique<DispatchBackedTimer>(std::move(queue));
    }
};

} // namespace

std::shared_ptr<HSLogClock> HSLogClock::system() {
    // Static local initialisation is thread-safe, so concurrent first calls still build one clock.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace vx
