/*
 * Orders byte ranges and intersects them by clamping to the later start and the earlier end.
 */
#include "webserver/core/HSRange.hpp"

#include <algorithm>

namespace vx {

int hsrangeCompare(const HSRange& a, const HSRange& b) {
    if (a.location != b.location)
        return a.location < b.location ? -1 : 1;
    if (a.length != b.length)
        return a.length < b.length ? -1 : 1;
    return 0;
}

HSRange intersectionOfRanges(const HSRange& a, const HSRange& b) {
    const std::uint64_t start = std::max(a.location, b.location);
    const std::uint64_t end = std::min(a.end(), b.end());
    // Example: {0,10} and {5,10} give {5,5}.
    if (end < start)
        return {};
    return {start, end - start};
}

} // namespace vx
