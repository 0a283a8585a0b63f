#pragma once

#include "platform/photos/AssetsLibrary.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vx::platform::photos {

// A library that several threads reach (file copies on workers, the screens): set by the wiring or
// a test, otherwise made at the default place on first use and kept.
class LibrarySlot {
public:
    void set(std::shared_ptr<AssetsLibrary> library);
    std::shared_ptr<AssetsLibrary> get();

private:
    std::mutex mutex_;
    std::shared_ptr<AssetsLibrary> library_;
};

// The calling thread waits for work it gave the library's queue; the work says how it ended. While
// waiting, a cancel of the calling worker thread is noted for the work to see between its steps.
class LibraryWait {
public:
    // On the queue: the work is done.
    void finish(bool ok);
    // Until finish(); with `honourCancel`, the calling worker's cancel is noted meanwhile.
    bool wait(bool honourCancel);
    bool isCancelled() const { return cancel_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool ok_ = false;
    std::atomic<bool> cancel_{false};
};

} // namespace vx::platform::photos
