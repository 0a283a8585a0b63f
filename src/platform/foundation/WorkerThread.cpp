#include "platform/foundation/WorkerThread.hpp"

#include "platform/foundation/Log.hpp"

#include <exception>
#include <pthread.h>

namespace vx::platform::foundation {
namespace {
thread_local WorkerThread* tCurrent = nullptr;
}

std::shared_ptr<WorkerThread> WorkerThread::start(Body body, std::string name) {
    std::shared_ptr<WorkerThread> worker(new WorkerThread(std::move(name)));
    WorkerThread* self = worker.get();
    // The thread starts only once the object is complete; it refers to it by address because the
    // handle's owner decides its lifetime (the destructor joins).
    self->thread_ = std::jthread([self, body = std::move(body)] {
        tCurrent = self;
        if (!self->name_.empty())
            ::pthread_setname_np(::pthread_self(), self->name_.substr(0, 15).c_str());
        try {
            body(*self);
        } catch (const std::exception& e) {
            log(LogLevel::Error, "worker thread " + self->name_ + " ended by an exception: " + e.what());
        } catch (...) {
            log(LogLevel::Error, "worker thread " + self->name_ + " ended by an exception");
        }
        self->finished_ = true;
        tCurrent = nullptr;
    });
    return worker;
}

WorkerThread::~WorkerThread() {
    cancel();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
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
