#pragma once

#include "framework/archive/ZipDate.hpp"

#include <cstdint>
#include <string>

namespace vx {

// Facts of one archive entry.
struct FileInZipInfo {
    std::string name;
    std::uint32_t length = 0; // uncompressed size
    std::int32_t level = 0;   // 0 stored, -1 default, 9 maximum, 1 fast
    bool crypted = false;
    std::uint32_t size = 0; // compressed size
    ZipClock::time_point date;
    std::uint32_t crc32 = 0;
};

} // namespace vx
