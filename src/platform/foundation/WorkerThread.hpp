#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace vx::platform::foundation {

// A thread for long work off the main thread. Its cancelled flag is the stop token: the body polls
// isCancelled() between items and returns early. Destroying the last handle cancels and joins
// (or, when that happens on the worker itself, lets it finish on its own). The body and what it
// makes for itself belong to the worker; the members here may be called from any thread. A body
// that throws is logged under the worker's name.
class WorkerThread {
public:
    using Body = std::function<void(WorkerThread&)>;

    static std::shared_ptr<WorkerThread> start(Body body, std::string name = {});

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_.get_token(); }
    void cancel() { stop_.request_stop(); }
    bool isFinished() const { return finished_; }
    // Waits for the body to return; a no-op on the worker itself or once joined.
    void join();
    const std::string& name() const { return name_; }

    // The worker running the calling thread, or nullptr on the main thread and other threads.
    static WorkerThread* current();
    // Whether the calling thread is a worker that was asked to stop (never on the main thread).
    static bool currentIsCancelled() {
        const WorkerThread* worker = current();
        return worker && worker->isCancelled();
    }
    // Cancels every worker and waits up to `bound` for their bodies to return, detached ones too.
    // False when one still runs: the process must then not tear down its libraries (exit's
    // destructors and unloading) under it.
    static bool cancelAllAndWait(std::chrono::steady_clock::duration bound);

private:
    explicit WorkerThread(std::string name) : name_(std::move(name)) {}

    std::string name_;
    std::stop_source stop_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

} // namespace vx::platform::foundation
