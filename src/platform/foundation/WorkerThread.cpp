#include "platform/foundation/WorkerThread.hpp"

#include "platform/foundation/GuardedTask.hpp"

#include <pthread.h>

namespace vx::platform::foundation {
namespace {
thread_local WorkerThread* tCurrent = nullptr;
// Set when the last handle was dropped on the worker itself: its object is gone once the body returns.
thread_local bool tDroppedOnItself = false;
} // namespace

std::shared_ptr<WorkerThread> WorkerThread::start(Body body, std::string name) {
    std::shared_ptr<WorkerThread> worker(new WorkerThread(std::move(name)));
    WorkerThread* self = worker.get();
    // The thread starts only once the object is complete; it refers to it by address because the
    // handle's owner decides its lifetime (the destructor joins).
    self->thread_ = std::jthread([self, body = std::move(body), name = self->name_] {
        tCurrent = self;
        if (!name.empty())
            ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        runGuarded([&] { body(*self); }, "worker thread " + name);
        if (!tDroppedOnItself)
            self->finished_ = true;
        tCurrent = nullptr;
    });
    return worker;
}

WorkerThread::~WorkerThread() {
    cancel();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            tDroppedOnItself = true;
            thread_.detach();
        } else
            thread_.join();
    }
}

void WorkerThread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

WorkerThread* WorkerThread::current() {
    return tCurrent;
}

} // namespace vx::platform::foundation
