#pragma once

#include <fcntl.h>

namespace vx::platform::net {

// A descriptor a library opened without close-on-exec (DNS-SD's connection to its daemon): marked as
// soon as it is handed over, so that a process the program starts later does not hold it.
inline void closeOnExec(int fd) {
    if (const int flags = fd >= 0 ? ::fcntl(fd, F_GETFD) : -1; flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace vx::platform::net
