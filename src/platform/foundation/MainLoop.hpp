#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace asio {
class io_context;
}

namespace vx::platform::foundation {

class MainLoop;

// Whether a thread's processor is shared at most times it asks to poll (preempted since the ask
// before at half or more of the last eight): then most often with the peer it polls for, woken on
// that processor by each packet. Another program's slice now and then leaves it below that.
class ProcessorSharing {
public:
    // `preemptions`: the thread's involuntary context switches so far, at this ask.
    bool sharedAtMostAsks(long preemptions);
    // The calling thread's involuntary context switches so far.
    static long preemptionsOfThisThread();

private:
    std::optional<long> seen_;
    std::uint8_t preemptedAsks_ = 0; // one bit per ask, the latest lowest
};

// Seconds as a (possibly fractional) duration: Seconds{0.5}, or any std::chrono duration.
using Seconds = std::chrono::duration<double>;

// A one-shot or repeating timer on the main loop. Scheduled timers are held by the loop until they
// fire (one-shot) or are invalidated, so callers may drop their handle.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Handler = std::function<void(Timer&)>;

    // Schedules on MainLoop::main(). Repeating intervals shorter than 0.1 ms are raised to it.
    static std::shared_ptr<Timer> scheduled(Seconds interval, bool repeats, Handler handler);

    void invalidate();
    bool isValid() const { return valid_; }
    bool repeats() const { return repeats_; }
    Seconds interval() const { return interval_; }

private:
    friend class MainLoop;
    Timer(MainLoop* loop, Seconds interval, bool repeats, Handler handler, const void* target)
        : interval_(interval), repeats_(repeats), handler_(std::move(handler)), target_(target), loop_(loop) {
    }

    Seconds interval_;
    bool repeats_;
    Handler handler_;
    const void* target_; // set for perform-after-delay requests, for cancelling by target
    MainLoop* loop_;
    std::atomic<bool> valid_{true};
    // Guarded by the loop's mutex.
    std::optional<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>>
        key_; // position in the loop's queue while scheduled
};

// The main thread's run loop, over a standalone-Asio io_context: posted tasks, timers, delayed
// performs and (through context()) signal sets and other Asio objects owned by the main thread.
//
// Time comes from the loop's clock: the steady clock, or in tests a clock that only moves when
// advance() is called, which fires every timer that falls due, in order, without sleeping.
class MainLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Task = std::function<void()>;

    // The loop of the main thread: the thread that first calls main() (made at start-up, so in
    // practice the process's initial thread) or, later, the thread that calls run().
    static MainLoop& main();

    asio::io_context& context() { return io_; }

    bool isMainThread() const;
    std::thread::id mainThreadId() const { return mainThread_.load(); }

    // Runs `task` on the main thread later; callable from any thread. A task that throws is logged
    // under `name` (or as a main-loop task) and the loop goes on.
    void post(Task task, std::string name = {});
    // Runs `task` on the main thread and waits for it to finish (an exception from the task is
    // rethrown here); answers true. Refused on the main thread itself, where waiting would never
    // end: answers false without running the task. Needs the loop to be running.
    bool postAndWait(Task task);

    // Runs tasks and timers until stop().
    void run();
    void stop();
    // Runs the loop until `done` holds or the (real-time) deadline passes; answers `done()`.
    bool runUntil(const std::function<bool()>& done, TimePoint deadline);
    bool runUntil(const std::function<bool()>& done, Seconds timeout = std::chrono::seconds(10));
    // Runs every task that is ready now, without waiting.
    void poll();
    // For `span` from now, run() looks for work without sleeping: an answer due within microseconds
    // (a peer's reply to a packet over loopback or a fast link) is then taken without a sleep and a
    // wake-up, which on a virtual machine cost as much as the rest of such a round trip. Tasks,
    // timers and stop() act as ever. Polling that found nothing is asked less and less often (up to
    // once in 64 asks): on a busy machine it would take the processor from whoever is to answer.
    // Nor is it done while the thread's processor is shared at most asks (see ProcessorSharing): there
    // it would hold the processor the peer needs to answer. Main thread only.
    void keepPollingFor(Clock::duration span);
    // When keepPollingFor was last asked (on the steady clock), polled or not: a packet went out whose
    // answer is due at once, and whatever else this thread does until then delays the answer.
    TimePoint answerAwaitedAt() const { return answerAwaitedAt_; }

    std::shared_ptr<Timer> scheduleTimer(Seconds interval, bool repeats, Timer::Handler handler);
    // Runs `task` once after `delay` unless cancelled by cancelPerformRequests(target) first.
    void performAfterDelay(const void* target, Seconds delay, Task task);
    void cancelPerformRequests(const void* target);
    // Invalidates every scheduled timer and delayed perform (tests use it between cases).
    void cancelAllTimers();

    TimePoint now() const;
    // Switches between the steady clock and the test clock; the test clock starts at the current
    // steady time. Timers keep their due times across the switch.
    void useTestClock(bool enabled);
    bool usesTestClock() const;
    // Moves the test clock forward by `by`, firing due timers in order of due time (each with the
    // clock set to its due time), then runs the tasks ready to run. Call on the main thread.
    void advance(Seconds by);

private:
    friend class Timer;
    MainLoop();
    ~MainLoop();
    // `rearm` false: the caller re-arms the wake-up timer itself once done.
    void schedule(const std::shared_ptr<Timer>& timer, TimePoint due, bool rearm = true);
    void unschedule(Timer& timer);
    std::shared_ptr<Timer> popDue(TimePoint upTo, TimePoint& due);
    void fire(const std::shared_ptr<Timer>& timer, TimePoint due);
    void rearm();
    void fireDueOnSteadyClock();

    // The Asio objects live apart so that this header, included nearly everywhere, needs none of
    // Asio's: they cost every file that includes it seconds to compile.
    struct Io;
    std::unique_ptr<Io> ioObjects_;
    asio::io_context& io_;
    std::atomic<std::thread::id> mainThread_;

    mutable std::mutex mutex_;
    // Ordered by due time, then by scheduling order.
    std::map<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<Timer>> queue_;
    std::uint64_t nextSequence_ = 0;
    // The due time the wake-up timer waits for: a timer scheduled later needs no re-arm.
    std::optional<TimePoint> armedFor_;
    bool testClock_ = false;
    TimePoint testNow_{};
    // See keepPollingFor.
    bool polling_ = false;
    TimePoint pollUntil_{};
    unsigned pollsMissed_ = 0;  // in a row, each doubling the asks skipped after it
    unsigned pollsToSkip_ = 0;
    TimePoint answerAwaitedAt_{};
    ProcessorSharing sharing_;
};

} // namespace vx::platform::foundation
