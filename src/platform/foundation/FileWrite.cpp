/*
 * Loops over write(2) until every byte is written, because one call may take only part of the
 * data. EINTR is retried; any other error, or a write of zero bytes, ends with false.
 */
#include "platform/foundation/FileWrite.hpp"

#include <cerrno>
#include <unistd.h>

namespace vx::platform::foundation {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes zero bytes is treated as failure, so the loop cannot spin forever
        // without progress.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace vx::platform::foundation
