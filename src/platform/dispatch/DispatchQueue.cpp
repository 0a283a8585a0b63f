#include "platform/dispatch/DispatchQueue.hpp"

#include "platform/foundation/GuardedTask.hpp"

#include <asio/bind_executor.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::platform::dispatch {

namespace {

// Threads inside a loop of ours; exit waits for them to leave it (see pool()).
std::atomic<int> threadsInLoops{0};
thread_local bool inLoop = false;

using foundation::logCurrentException;
using foundation::runGuarded;

void runLoop(asio::io_context& io) {
    ++threadsInLoops;
    inLoop = true;
    // Tasks are guarded where they are queued; this catches what other handlers on the loop throw
    // (readiness waits, completion handlers), so that no throw ends a pool thread and the process.
    foundation::runLoggingHandlerErrors([&io] { io.run(); }, "a handler on a dispatch queue");
    inLoop = false;
    --threadsInLoops;
}

// Never destroyed: queues may still be in use while static objects are torn down. At exit the
// context is stopped so that no new task starts once the process is going away.
struct Pool {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};

    Pool() {
        // Blocking cross-queue calls hold a thread while they wait, so keep a few spare ones even
        // on small machines.
        unsigned count = std::max(8u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            std::thread([this] { runLoop(io); }).detach();
    }
};

// The event loops of queues with a thread of their own, so that exit stops them like the pool.
struct Loops {
    std::mutex mutex;
    std::vector<asio::io_context*> running;
};

Loops& loops() {
    static auto* instance = new Loops; // never destroyed, as the pool
    return *instance;
}

// Set once the pool has threads, so that stopping it at exit never starts them.
std::atomic<bool> poolMade{false};

Pool& pool();

// Stops the pool and the queues' own loops, then lets the tasks still running end, up to `bound`.
bool stopLoopsAndWait(std::chrono::steady_clock::duration bound) {
    if (poolMade)
        pool().io.stop();
    {
        std::lock_guard lock(loops().mutex);
        for (auto* io : loops().running)
            io->stop();
    }
    const int self = inLoop ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (threadsInLoops > self) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Pool& pool() {
    static Pool* instance = [] {
        auto* p = new Pool;
        poolMade = true;
        // Static objects made after the exit handler below is registered are destroyed before it runs.
        // Handlers on our threads compare against asio's error categories, so these must outlive the
        // wait for the threads.
        asio::error::get_misc_category();
        asio::error::get_netdb_category();
        asio::error::get_addrinfo_category();
        // For programs that do not stop the pool themselves. This runs after the clean-ups of what
        // was made later, libraries loaded on first use included, so a program whose tasks use such
        // libraries stops the pool before it ends (stopAllAndWait). A task blocked on something that
        // exit has stopped must not hold the process, hence the bound.
        std::atexit([] { stopLoopsAndWait(std::chrono::seconds(2)); });
        return p;
    }();
    return *instance;
}

} // namespace

DispatchQueue::Loop::Loop() {
    pool(); // the exit handler that stops this loop is in place before it runs
    std::lock_guard lock(loops().mutex);
    loops().running.push_back(&io);
}

DispatchQueue::Loop::~Loop() {
    std::lock_guard lock(loops().mutex);
    auto& running = loops().running;
    running.erase(std::find(running.begin(), running.end(), &io));
}

void DispatchQueue::Loop::runWaiting() {
    while (!waiting.empty() && waiting.front().after <= ran) {
        auto task = std::move(waiting.front().task);
        waiting.pop_front();
        task->run();
    }
}

bool DispatchQueue::stopAllAndWait(std::chrono::steady_clock::duration bound) {
    return stopLoopsAndWait(bound);
}

asio::io_context& DispatchQueue::context() {
    return pool().io;
}

DispatchQueue::DispatchQueue(std::string label, std::shared_ptr<Loop> loop)
    : label_(std::make_shared<const std::string>(std::move(label))), loop_(std::move(loop)),
      strand_(asio::make_strand(loop_ ? loop_->io.get_executor() : context().get_executor())),
      posting_(asio::require(strand_, asio::execution::blocking.never)),
      loopPosting_(asio::require(strand_.get_inner_executor(), asio::execution::blocking.never)) {}

DispatchQueue::~DispatchQueue() {
    // Nothing can queue work any more; the thread leaves once what is outstanding has run.
    if (loop_)
        loop_->guard.reset();
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), nullptr));
}

std::shared_ptr<DispatchQueue> DispatchQueue::createWithOwnThread(std::string label) {
    auto loop = std::make_shared<Loop>();
    std::thread([loop] {
        loopOfThisThread_ = loop.get();
        runLoop(loop->io);
        loopOfThisThread_ = nullptr;
    }).detach();
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), std::move(loop)));
}

asio::any_io_executor DispatchQueue::executor() const {
    if (loop_)
        return loop_->io.get_executor();
    return strand_;
}

void DispatchQueue::async(std::function<void()> task, std::string name) {
    // The label is shared rather than read through `this`: the queue may be gone when the task runs.
    submit([label = label_, task = std::move(task), name = std::move(name)] {
        try {
            task();
        } catch (...) {
            logCurrentException(name.empty() ? "a task on queue " + *label : "task " + name);
        }
    });
}

void DispatchQueue::logFailedTask(const std::string& label) {
    logCurrentException("a task on queue " + label);
}

void DispatchQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    submit([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (failure)
        std::rethrow_exception(failure);
}

// A socket schedules a timeout for every read and cancels it when the read completes: thousands of
// times a second on a busy connection. The wait on the clock is therefore kept armed across those
// calls: a later deadline only moves a field, and a wait that wakes before the deadline sleeps
// again for the rest. Only an earlier deadline re-arms it at once.
struct DispatchTimer::State {
    explicit State(asio::any_io_executor executor) : executor(executor), timer(std::move(executor)) {}
    asio::any_io_executor executor; // the queue's, which the waits' handlers are bound to
    std::mutex mutex;
    asio::steady_timer timer;
    std::chrono::steady_clock::time_point deadline;
    // What runs when scheduled; while nothing is, empty unless it is the standing handler.
    std::function<void()> handler;
    bool scheduled = false;
    bool standing = false;
    bool confined = false;
    // The wait on the clock that counts (0: none), and when it wakes.
    std::uint64_t armedWait = 0;
    std::uint64_t waits = 0;
    std::chrono::steady_clock::time_point armedExpiry;
};

void DispatchTimer::woke(const std::weak_ptr<State>& weak, std::uint64_t wait, const std::error_code& ec) {
    auto state = weak.lock();
    if (ec || !state)
        return;
    std::function<void()> handler;
    {
        std::lock_guard lock(state->mutex);
        if (wait != state->armedWait)
            return; // replaced by an earlier wait
        state->armedWait = 0;
        if (!state->scheduled)
            return;
        if (std::chrono::steady_clock::now() < state->deadline) {
            arm(state, state->deadline);
            return;
        }
        state->scheduled = false;
        if (state->standing) {
            handler = state->handler;
        } else {
            handler = std::move(state->handler);
            state->handler = nullptr;
        }
    }
    runGuarded(handler, "a timer on a dispatch queue");
}

void DispatchTimer::arm(const std::shared_ptr<State>& state, std::chrono::steady_clock::time_point at) {
    const std::uint64_t wait = ++state->waits;
    state->armedWait = wait;
    state->armedExpiry = at;
    state->timer.expires_at(at);
    std::weak_ptr<State> weak = state;
    state->timer.async_wait(asio::bind_executor(
        state->executor, [weak, wait](const std::error_code& ec) { woke(weak, wait, ec); }));
}

class DispatchTimer::Guard {
public:
    explicit Guard(const DispatchTimer& timer) {
        if (!timer.state_->confined || !timer.queue_->isCurrent())
            lock_ = std::unique_lock(timer.state_->mutex);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

DispatchTimer::DispatchTimer(Queue queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>(queue_->executor())) {}

DispatchTimer::~DispatchTimer() {
    cancel();
}

void DispatchTimer::schedule(std::chrono::steady_clock::duration delay, std::function<void()> handler) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
    if (!state_->handler)
        state_->handler = [] {};
    state_->standing = false;
    scheduleLocked(deadline);
}

void DispatchTimer::schedule(std::chrono::steady_clock::duration delay) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    Guard guard(*this);
    if (!state_->handler)
        state_->handler = [] {};
    scheduleLocked(deadline);
}

void DispatchTimer::schedule(double seconds) {
    schedule(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds))));
}

void DispatchTimer::scheduleLocked(std::chrono::steady_clock::time_point deadline) {
    state_->deadline = deadline;
    state_->scheduled = true;
    // An armed wait that wakes no later than the new deadline serves it.
    if (state_->armedWait != 0 && state_->armedExpiry <= deadline)
        return;
    arm(state_, deadline);
}

void DispatchTimer::setStandingHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
    state_->standing = true;
}

void DispatchTimer::confineToQueue() {
    std::lock_guard lock(state_->mutex);
    state_->confined = true;
}

bool DispatchTimer::hasStandingHandler() const {
    std::lock_guard lock(state_->mutex);
    return state_->standing;
}

void DispatchTimer::schedule(double seconds, std::function<void()> handler) {
    schedule(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(std::max(0.0, seconds))),
             std::move(handler));
}

void DispatchTimer::cancel() {
    Guard guard(*this);
    // The wait stays armed for the next schedule; woken with nothing scheduled, it does nothing.
    state_->scheduled = false;
    if (!state_->standing)
        state_->handler = nullptr;
}

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::async(const Queue& queue, std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->pending;
    }
    queue->async([state = state_, task = std::move(task)] {
        struct Leave {
            State& s;
            ~Leave() {
                std::lock_guard lock(s.mutex);
                if (--s.pending == 0)
                    s.idle.notify_all();
            }
        } leave{*state};
        task();
    });
}

void DispatchGroup::wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->pending == 0; });
}

} // namespace vx::platform::dispatch
