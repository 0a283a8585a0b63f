#pragma once

#include <sched.h>

namespace vx::test {

// The main thread, whose affinity is the process's for taskset, on one of its cores while this lives:
// a server started meanwhile serves all its connections on one thread.
class PinnedToOneCore {
public:
    PinnedToOneCore() {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedToOneCore() { ::sched_setaffinity(0, sizeof before_, &before_); }
    PinnedToOneCore(const PinnedToOneCore&) = delete;
    PinnedToOneCore& operator=(const PinnedToOneCore&) = delete;

private:
    cpu_set_t before_{};
};

} // namespace vx::test
