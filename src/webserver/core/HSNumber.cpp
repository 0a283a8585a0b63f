/*
 * Parses decimal text into fixed-width integers. The four parseString overloads hand a C library
 * conversion to one helper that copies the text, runs it and treats ERANGE as failure, while
 * parseDigits matches the whole text with std::from_chars.
 */
#include "webserver/core/HSNumber.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string>

namespace vx {

namespace {

template <typename Out, typename Convert>
bool convert(std::optional<std::string_view> text, Out& value, Convert conversion) {
    // Zero is stored first, so every false return leaves 0 behind.
    value = 0;
    if (!text)
        return false;
    // The strto* functions need a NUL-terminated string, which a string_view does not guarantee.
    const std::string copy(*text);
    // Cleared first so that only this conversion's ERANGE is seen.
    errno = 0;
    const auto result = conversion(copy.c_str());
    if (errno == ERANGE)
        return false;
    value = static_cast<Out>(result);
    return true;
}

} // namespace

bool HSNumber::parseString(std::optional<std::string_view> text, std::int64_t& value) {
    return convert(text, value, [](const char* s) { return std::strtoll(s, nullptr, 10); });
}

bool HSNumber::parseString(std::optional<std::string_view> text, std::uint64_t& value) {
    return convert(text, value, [](const char* s) { return std::strtoull(s, nullptr, 10); });
}

bool HSNumber::parseString(std::optional<std::string_view> text, std::int32_t& value) {
    return convert(text, value, [](const char* s) {
        const long v = std::strtol(s, nullptr, 10);
        // With a 64-bit long, "3000000000" parses but exceeds INT32_MAX, so ERANGE is raised here
        // and the call fails.
        if (v > INT32_MAX || v < INT32_MIN)
            errno = ERANGE;
        return v;
    });
}

bool HSNumber::parseString(std::optional<std::string_view> text, std::uint32_t& value) {
    return convert(text, value, [](const char* s) {
        const unsigned long v = std::strtoul(s, nullptr, 10);
        if (v > UINT32_MAX && v < static_cast<unsigned long>(INT32_MIN))
            errno = ERANGE;
        return v;
    });
}

bool HSNumber::parseDigits(std::string_view text, std::uint64_t& value) {
    value = 0;
    if (text.empty())
        return false;
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Rejects a sign, blanks, trailing text such as "12a", and overflow such as
    // "18446744073709551616".
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

} // namespace vx
