#include "platform/foundation/MainLoop.hpp"

#include "platform/foundation/GuardedTask.hpp"
#include "platform/foundation/MainLoopHook.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <bit>
#include <future>
#include <vector>

#include <sys/resource.h>

namespace vx::platform::foundation {
namespace {
constexpr Seconds kMinimumRepeatInterval{0.0001};

// Made during static initialisation, on the process's initial thread, so that this is the thread
// the loop regards as main even if a worker happens to touch the loop first. Made this early, it is
// also destroyed after the worker pools, whose last tasks may still post to it at exit.
[[maybe_unused]] const bool gMainLoopMade = (MainLoop::main(), true);

constexpr std::string_view kLoopName = "a task on the main loop";

// After this many polls in a row that found nothing, only one ask in 2^this polls.
constexpr unsigned kMostPollsMissed = 6;

std::function<void()> gAfterHandler; // main thread only

void afterHandler() {
    if (gAfterHandler)
        gAfterHandler();
}

// Runs handlers one at a time while `runOne` answers that one ran, with the hook after each.
void runHandlers(const std::function<std::size_t()>& runOne) {
    runLoggingHandlerErrors(
        [&runOne] {
            while (runOne() != 0)
                afterHandler();
        },
        kLoopName);
}

MainLoop::Clock::duration toClock(Seconds s) {
    return std::chrono::duration_cast<MainLoop::Clock::duration>(std::max(s, Seconds::zero()));
}
} // namespace

std::shared_ptr<Timer> Timer::scheduled(Seconds interval, bool repeats, Handler handler) {
    return MainLoop::main().scheduleTimer(interval, repeats, std::move(handler));
}

void Timer::invalidate() {
    valid_ = false;
    loop_->unschedule(*this);
}

MainLoop& MainLoop::main() {
    // Never destroyed: threads that outlive main (a folder watch, a worker finishing its item) may
    // still post while static objects are torn down at exit; their tasks then simply never run.
    static auto* loop = new MainLoop;
    return *loop;
}

struct MainLoop::Io {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
    asio::steady_timer wakeup{io};
};

MainLoop::MainLoop()
    : ioObjects_(std::make_unique<Io>()), io_(ioObjects_->io), mainThread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() = default;

bool MainLoop::isMainThread() const {
    return std::this_thread::get_id() == mainThread_.load();
}

void MainLoop::post(Task task, std::string name) {
    asio::post(io_, [task = std::move(task), name = std::move(name)] {
        try {
            task();
        } catch (...) {
            logCurrentException(name.empty() ? std::string(kLoopName) : "task " + name);
        }
    });
}

bool MainLoop::postAndWait(Task task) {
    if (isMainThread())
        return false;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&task, &done] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
    return true;
}

void MainLoop::run() {
    mainThread_ = std::this_thread::get_id();
    io_.restart();
    rearm();
    afterHandler(); // what was done before the loop ran counts as a handler
    // Handlers of Asio objects on context() are not wrapped like posted tasks; one that throws is
    // logged here and the loop resumes.
    runHandlers([this] {
        while (polling_ && !io_.stopped()) {
            if (const auto ran = io_.poll_one())
                return ran;
            if (Clock::now() >= pollUntil_) {
                polling_ = false;
                pollsMissed_ = std::min(pollsMissed_ + 1, kMostPollsMissed);
                pollsToSkip_ = (1u << pollsMissed_) - 1;
            }
        }
        return io_.run_one();
    });
}

bool ProcessorSharing::sharedAtMostAsks(long preemptions) {
    const bool preempted = seen_ && preemptions != *seen_;
    seen_ = preemptions;
    preemptedAsks_ = static_cast<std::uint8_t>(preemptedAsks_ << 1 | (preempted ? 1 : 0));
    return std::popcount(preemptedAsks_) >= 4;
}

long ProcessorSharing::preemptionsOfThisThread() {
    rusage usage{};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0;
}

void MainLoop::keepPollingFor(Clock::duration span) {
    answerAwaitedAt_ = Clock::now();
    // Asked again while still polling: what was awaited came in time.
    if (polling_)
        pollsMissed_ = 0;
    if (sharing_.sharedAtMostAsks(ProcessorSharing::preemptionsOfThisThread())) {
        polling_ = false;
        return;
    }
    if (pollsToSkip_ > 0) {
        --pollsToSkip_;
        polling_ = false;
        return;
    }
    polling_ = true;
    pollUntil_ = Clock::now() + span;
}

void MainLoop::stop() {
    io_.stop();
}

void setMainLoopAfterHandlerHook(std::function<void()> hook) {
    gAfterHandler = std::move(hook);
}

bool MainLoop::runUntil(const std::function<bool()>& done, TimePoint deadline) {
    if (io_.stopped())
        io_.restart();
    rearm();
    afterHandler(); // what was done before the loop ran counts as a handler
    while (!done()) {
        TimePoint now = Clock::now();
        if (now >= deadline || io_.stopped())
            return done();
        // Bounded so that a condition changed by another thread without posting is still seen.
        try {
            if (io_.run_one_until(std::min(deadline, now + std::chrono::milliseconds(20))) != 0)
                afterHandler();
        } catch (...) {
            logCurrentException(kLoopName);
        }
    }
    return true;
}

bool MainLoop::runUntil(const std::function<bool()>& done, Seconds timeout) {
    return runUntil(done, Clock::now() + toClock(timeout));
}

void MainLoop::poll() {
    if (io_.stopped())
        io_.restart();
    runHandlers([this] { return io_.poll_one(); });
}

std::shared_ptr<Timer> MainLoop::scheduleTimer(Seconds interval, bool repeats, Timer::Handler handler) {
    if (repeats)
        interval = std::max(interval, kMinimumRepeatInterval);
    std::shared_ptr<Timer> timer(new Timer(this, interval, repeats, std::move(handler), nullptr));
    schedule(timer, now() + toClock(interval));
    return timer;
}

void MainLoop::performAfterDelay(const void* target, Seconds delay, Task task) {
    std::shared_ptr<Timer> timer(new Timer(
        this, delay, false, [task = std::move(task)](Timer&) { task(); }, target));
    schedule(timer, now() + toClock(delay));
}

void MainLoop::cancelPerformRequests(const void* target) {
    // Let go of outside the lock: a task may hold the last reference to something whose end
    // cancels its own requests.
    std::vector<std::shared_ptr<Timer>> cancelled;
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->second->target_ == target) {
            it->second->valid_ = false;
            it->second->key_.reset();
            cancelled.push_back(std::move(it->second));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
}

void MainLoop::cancelAllTimers() {
    // As above: the timers (and the tasks they hold) go once the lock is let go.
    decltype(queue_) cancelled;
    std::lock_guard lock(mutex_);
    for (auto& [key, timer] : queue_) {
        timer->valid_ = false;
        timer->key_.reset();
    }
    cancelled.swap(queue_);
}

MainLoop::TimePoint MainLoop::now() const {
    std::lock_guard lock(mutex_);
    return testClock_ ? testNow_ : Clock::now();
}

void MainLoop::useTestClock(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        if (enabled && !testClock_)
            testNow_ = Clock::now();
        testClock_ = enabled;
    }
    post([this] { rearm(); });
}

bool MainLoop::usesTestClock() const {
    std::lock_guard lock(mutex_);
    return testClock_;
}

void MainLoop::advance(Seconds by) {
    TimePoint target;
    {
        std::lock_guard lock(mutex_);
        if (!testClock_)
            return;
        target = testNow_ + toClock(by);
    }
    TimePoint due;
    while (std::shared_ptr<Timer> timer = popDue(target, due)) {
        {
            std::lock_guard lock(mutex_);
            testNow_ = std::max(testNow_, due);
        }
        fire(timer, due);
    }
    {
        std::lock_guard lock(mutex_);
        testNow_ = std::max(testNow_, target);
    }
    poll();
}

void MainLoop::schedule(const std::shared_ptr<Timer>& timer, TimePoint due, bool rearm) {
    bool sooner = false;
    {
        std::lock_guard lock(mutex_);
        auto key = std::make_pair(due, nextSequence_++);
        queue_.emplace(key, timer);
        timer->key_ = key;
        sooner = !armedFor_ || due < *armedFor_;
    }
    // The wake-up timer belongs to the loop's thread; re-arm it there.
    if (rearm && sooner)
        post([this] { this->rearm(); });
}

void MainLoop::unschedule(Timer& timer) {
    std::lock_guard lock(mutex_);
    if (timer.key_) {
        queue_.erase(*timer.key_);
        timer.key_.reset();
    }
}

std::shared_ptr<Timer> MainLoop::popDue(TimePoint upTo, TimePoint& due) {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || queue_.begin()->first.first > upTo)
        return nullptr;
    auto node = queue_.extract(queue_.begin());
    due = node.key().first;
    node.mapped()->key_.reset();
    return std::move(node.mapped());
}

void MainLoop::fire(const std::shared_ptr<Timer>& timer, TimePoint due) {
    if (!timer->valid_)
        return;
    runGuarded([&] { timer->handler_(*timer); }, "a timer on the main loop");
    if (!timer->repeats_) {
        timer->valid_ = false;
        return;
    }
    if (!timer->valid_)
        return;
    TimePoint next = due + toClock(timer->interval_);
    if (!usesTestClock()) {
        // A loop that was busy skips the fires it missed rather than firing them in a burst.
        TimePoint now = Clock::now();
        if (next <= now)
            next = now + toClock(timer->interval_);
    }
    // Whoever fires re-arms the wake-up timer once all due timers have fired.
    schedule(timer, next, false);
}

void MainLoop::rearm() {
    TimePoint due;
    {
        std::lock_guard lock(mutex_);
        if (testClock_ || queue_.empty()) {
            armedFor_.reset();
            ioObjects_->wakeup.cancel();
            return;
        }
        due = queue_.begin()->first.first;
        if (armedFor_ == due)
            return;
        armedFor_ = due;
    }
    ioObjects_->wakeup.expires_at(due);
    ioObjects_->wakeup.async_wait([this](const std::error_code& ec) {
        if (!ec)
            fireDueOnSteadyClock();
    });
}

void MainLoop::fireDueOnSteadyClock() {
    if (usesTestClock())
        return;
    TimePoint due;
    // Timers scheduled while firing fall due after this instant and wait for the next round.
    TimePoint now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        armedFor_.reset(); // the wait is over
    }
    while (std::shared_ptr<Timer> timer = popDue(now, due))
        fire(timer, due);
    rearm();
}

} // namespace vx::platform::foundation
