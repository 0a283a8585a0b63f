#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// Decimal numbers from text with the C library's conversions: leading blanks and a sign are
// accepted, text after the number is ignored, text without digits gives 0. False (and 0 stored)
// for a missing text or a value out of range.
struct HSNumber {
    static bool parseString(std::optional<std::string_view> text, std::int64_t& value);
    static bool parseString(std::optional<std::string_view> text, std::uint64_t& value);
    static bool parseString(std::optional<std::string_view> text, std::int32_t& value);
    static bool parseString(std::optional<std::string_view> text, std::uint32_t& value);

    // Strict form for protocol fields: one or more ASCII digits and nothing else, within range.
    static bool parseDigits(std::string_view text, std::uint64_t& value);
};

} // namespace vx
