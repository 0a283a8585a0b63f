#include "platform/dispatch/JobRunner.hpp"

namespace vx::platform::dispatch {

std::weak_ptr<void> unowned() {
    static const auto* always = new std::shared_ptr<char>(std::make_shared<char>()); // never destroyed
    return *always;
}

std::shared_ptr<foundation::WorkerThread> Job::worker() const {
    if (!core_)
        return nullptr;
    std::lock_guard lock(core_->mutex);
    return core_->worker;
}

void Job::cancel() {
    if (!core_)
        return;
    core_->cancelled.store(true);
    if (auto running = worker())
        running->cancel();
}

bool Job::isFinished() const {
    auto running = worker();
    return !running || running->isFinished();
}

void Job::join() {
    if (auto running = worker())
        running->join();
}

} // namespace vx::platform::dispatch
