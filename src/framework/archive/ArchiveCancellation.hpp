#pragma once

#include <functional>

namespace vx {

// The calling thread's cancelled flag as the archive jobs see it. Until the worker-thread layer offers
// its own flag, a job's thread installs the test here; with none installed nothing is ever cancelled.
class ArchiveCancellation {
public:
    static bool isCancelled();
    // Installs (or, with an empty function, removes) the test for the calling thread only.
    static void setCheck(std::function<bool()> check);
};

} // namespace vx
