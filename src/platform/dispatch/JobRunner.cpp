/*
 * Holds the non-template parts of the job runner: a process-wide test gate, a registry of named
 * serial queues, and the handshake on JobCore between the main thread's hold() and the worker's
 * end(). hold() stores the worker's handle and sets held; end() waits for held, takes the handle
 * and sets ended, so the worker itself drops the last handle the core kept. Job's cancel,
 * isFinished and join read that state under the core's mutex, and join sleeps on its condition
 * variable until ended is set.
 */
#include "platform/dispatch/JobRunner.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/ThreadCheck.hpp"

#include <map>

namespace vx::platform::dispatch {

// The shared_ptr sits behind a pointer that is never deleted, so the weak_ptr handed out never
// expires.
std::weak_ptr<void> unowned() {
    static const auto* always = new std::shared_ptr<char>(std::make_shared<char>()); // never destroyed
    return *always;
}

namespace {
struct Gate {
    std::mutex mutex;
    std::shared_ptr<const std::function<void(const Job&)>> gate;
};
Gate& gate() {
    static auto* instance = new Gate; // never destroyed: workers may pass it during exit
    return *instance;
}
} // namespace

void setJobGate(std::function<void(const Job& job)> hook) {
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    // Held through a shared_ptr so that passGate copies it under the lock and calls it outside; a
    // replaced hook stays alive for a worker still running it.
    g.gate = hook ? std::make_shared<const std::function<void(const Job&)>>(std::move(hook)) : nullptr;
}

void detail::queueTask(DispatchQueue& queue, std::function<void()> task, std::string name) {
    queue.async(std::move(task), std::move(name));
}

DispatchQueue& serialQueue(const std::string& name, bool ownThread) {
    struct Queues {
        std::mutex mutex;
        std::map<std::string, Queue, std::less<>> byName;
    };
    static auto* queues = new Queues; // never destroyed: the program stops the queues before it ends
    std::lock_guard lock(queues->mutex);
    // operator[] inserts an empty Queue for a new name, so ownThread counts only for the call that
    // creates the queue.
    auto& queue = queues->byName[name];
    if (!queue)
        queue = ownThread ? DispatchQueue::createWithOwnThread(name) : DispatchQueue::create(name);
    return *queue;
}

namespace detail {

void passGate(const std::shared_ptr<JobCore>& core) {
    std::shared_ptr<const std::function<void(const Job&)>> hook;
    {
        auto& g = gate();
        std::lock_guard lock(g.mutex);
        hook = g.gate;
    }
    if (hook)
        (*hook)(Job(core));
}

void JobCore::hold(std::shared_ptr<foundation::WorkerThread> started) {
    {
        std::lock_guard lock(mutex);
        worker = std::move(started);
        held = true;
    }
    changed.notify_all();
}

void JobCore::end() {
    std::shared_ptr<foundation::WorkerThread> self;
    {
        // hold() follows the worker's start at once and waits for nothing.
        std::unique_lock lock(mutex);
        // A worker that finishes before hold() has run waits here, so the handle hold() stores is
        // always taken out again.
        changed.wait(lock, [this] { return held; });
        self = std::move(worker);
        ended = true;
    }
    changed.notify_all();
    // Dropped here, on the worker itself: its thread then ends on its own.
}

} // namespace detail

void Job::cancel() {
    if (!core_)
        return;
    // Set before taking the lock, so a reply or progress delivery sees it even while no worker is
    // held yet.
    core_->cancelled.store(true);
    std::lock_guard lock(core_->mutex);
    if (core_->worker)
        core_->worker->cancel();
}

const std::string& Job::name() const {
    static const std::string none;
    return core_ ? core_->name : none;
}

bool Job::isFinished() const {
    if (!core_)
        return true;
    std::lock_guard lock(core_->mutex);
    return core_->ended;
}

void Job::join() {
    if (!core_)
        return;
    if (foundation::isMainThread())
        foundation::failThreadCheck("Job::join of \"" + core_->name + "\"", "any thread but the main thread");
    std::unique_lock lock(core_->mutex);
    // The work itself cannot wait for its own end.
    if (core_->worker && core_->worker.get() == foundation::WorkerThread::current())
        return;
    core_->changed.wait(lock, [this] { return core_->ended; });
}

} // namespace vx::platform::dispatch
