#include "platform/foundation/WorkerThread.hpp"

#include "platform/foundation/GuardedTask.hpp"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <unordered_set>
#include <vector>

namespace vx::platform::foundation {
namespace {
thread_local WorkerThread* tCurrent = nullptr;
// Set when the last handle was dropped on the worker itself: its object is gone once the body returns.
thread_local bool tDroppedOnItself = false;

// The workers whose handles are alive (to cancel them) and the bodies still running (to wait for
// them): a body may outlive its object when the last handle went on the worker itself.
struct Running {
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_set<WorkerThread*> workers;
    int bodies = 0;
};

Running& running() {
    static auto* instance = new Running; // never destroyed: bodies may end during exit
    return *instance;
}
} // namespace

std::shared_ptr<WorkerThread> WorkerThread::start(Body body, std::string name) {
    std::shared_ptr<WorkerThread> worker(new WorkerThread(std::move(name)));
    WorkerThread* self = worker.get();
    {
        std::lock_guard lock(running().mutex);
        running().workers.insert(self);
        ++running().bodies;
    }
    // The thread starts only once the object is complete; it refers to it by address because the
    // handle's owner decides its lifetime (the destructor joins).
    self->thread_ = std::jthread([self, body = std::move(body), name = self->name_]() mutable {
        tCurrent = self;
        if (!name.empty())
            ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        runGuarded([&] { body(*self); }, "worker thread " + name);
        // What the body holds (a document, a decoder) goes before the body counts as ended: once
        // the last one is counted, exit may tear down the libraries that close it.
        body = nullptr;
        if (!tDroppedOnItself)
            self->finished_ = true;
        tCurrent = nullptr;
        std::lock_guard lock(running().mutex);
        --running().bodies;
        running().changed.notify_all();
    });
    return worker;
}

WorkerThread::~WorkerThread() {
    {
        std::lock_guard lock(running().mutex);
        running().workers.erase(this);
    }
    cancel();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            tDroppedOnItself = true;
            // What the body's end still destroys must not ask after a worker that is gone.
            tCurrent = nullptr;
            thread_.detach();
        } else
            thread_.join();
    }
}

void WorkerThread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool WorkerThread::cancelAllAndWait(std::chrono::steady_clock::duration bound) {
    std::vector<std::stop_source> stops;
    {
        std::lock_guard lock(running().mutex);
        for (WorkerThread* worker : running().workers)
            stops.push_back(worker->stop_);
    }
    // Outside the lock: a stop callback may start or drop a worker.
    for (auto& stop : stops)
        stop.request_stop();
    std::unique_lock lock(running().mutex);
    // A caller that is a worker itself waits for the others only.
    const int self = tCurrent ? 1 : 0;
    return running().changed.wait_for(lock, bound, [self] { return running().bodies <= self; });
}

WorkerThread* WorkerThread::current() {
    return tCurrent;
}

} // namespace vx::platform::foundation
