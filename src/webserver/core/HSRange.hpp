#pragma once

#include <cstdint>

namespace vx {

// A byte range: first byte and count.
struct HSRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return location + length; }
    bool operator==(const HSRange&) const = default;
};

// Orders by location, then by length: negative, zero or positive.
int hsrangeCompare(const HSRange& a, const HSRange& b);

// The overlap of two ranges; (0, 0) when one ends before the other starts, length 0 when they touch.
HSRange intersectionOfRanges(const HSRange& a, const HSRange& b);

} // namespace vx
