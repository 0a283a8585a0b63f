/*
 * Holds the non-template parts of PlayUtil: a per-thread random index and the play-time text.
 */
#include "common/PlayUtil.hpp"

#include "common/PlayTime.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vx {

std::size_t PlayUtil::randomBelow(std::size_t bound) {
    // Each thread seeds its own engine once, so calls from different threads share no engine
    // state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine);
}

std::string playTimeText(double seconds) {
    const double whole = std::trunc(seconds);
    // Values that are not finite or too large become 0, which keeps the cast defined. For example,
    // 3725.9 cuts to 3725 and prints as "1:02:05".
    const auto s = std::isfinite(whole) && std::fabs(whole) < 9.2e18 ? static_cast<std::int64_t>(whole) : 0;
    char text[64];
    if (s > -3600 && s < 3600) {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s % 3600 / 60),
                      static_cast<int>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                      static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60));
    }
    return text;
}

std::string PlayUtil::createFormatTime(double seconds) {
    return playTimeText(seconds);
}

} // namespace vx
