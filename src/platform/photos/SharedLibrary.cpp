/*
 * LibrarySlot hands out one shared AssetsLibrary under a mutex, creating it on first get when none
 * was set. LibraryWait lets a thread block until queued work calls finish, while it polls its
 * worker's cancel flag.
 */
#include "platform/photos/SharedLibrary.hpp"

#include "platform/foundation/WorkerThread.hpp"

#include <chrono>

namespace vx::platform::photos {

void LibrarySlot::set(std::shared_ptr<AssetsLibrary> library) {
    std::lock_guard lock(mutex_);
    library_ = std::move(library);
}

std::shared_ptr<AssetsLibrary> LibrarySlot::get() {
    std::lock_guard lock(mutex_);
    if (!library_)
        library_ = AssetsLibrary::create();
    return library_;
}

void LibraryWait::finish(bool ok) {
    std::lock_guard lock(mutex_);
    done_ = true;
    ok_ = ok;
    changed_.notify_all();
}

bool LibraryWait::wait(bool honourCancel) {
    std::unique_lock lock(mutex_);
    while (!done_) {
        // Waking every 10 ms, and not only on notify, lets the cancel check run while finish has
        // not yet come.
        changed_.wait_for(lock, std::chrono::milliseconds(10));
        if (honourCancel && foundation::WorkerThread::currentIsCancelled())
            cancel_ = true;
    }
    return ok_;
}

} // namespace vx::platform::photos
