#pragma once

#include <cstdlib>

namespace vx::test {

// Whether this program runs under AddressSanitizer (gcc and clang say it differently).
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// How deep a search over every order of events goes. Unsanitized it goes in full (CI builds the
// searches so, apart, and runs them there); under the sanitizers each step costs tens of times more,
// so that build goes to `sanitized`, still past the shortest orders that broke a rule before.
// VX_SEARCH_DEPTH overrides both, to search deeper by hand.
inline int searchDepth(int full, int sanitized) {
    if (const char* depth = std::getenv("VX_SEARCH_DEPTH"); depth && *depth)
        return std::atoi(depth);
    return kSanitized ? sanitized : full;
}

} // namespace vx::test
