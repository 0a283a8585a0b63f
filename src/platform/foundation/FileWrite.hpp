#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vx::platform::foundation {

// Writes every byte, again after a signal; false on any failure, a write that takes nothing included.
bool writeAll(int fd, const void* data, std::size_t size);

inline bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}
inline bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

} // namespace vx::platform::foundation
