#pragma once

#include <functional>

namespace vx {

// The calling thread's cancelled flag as the archive jobs see it: the worker thread's own flag, or,
// on a thread that is not a worker, a test the caller installed for that thread.
class ArchiveCancellation {
public:
    static bool isCancelled();
    // Installs (or, with an empty function, removes) the test for the calling thread only.
    static void setCheck(std::function<bool()> check);
};

} // namespace vx
