#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// 0-15 for a hexadecimal digit, -1 for anything else.
int hexDigitValue(char c);

// Percent escapes decoded to bytes. Strict: a "%" not followed by two hex digits makes the whole
// text undecodable (nullopt) rather than being passed through, so callers can refuse it.
std::optional<std::string> percentDecode(std::string_view text);
// As percentDecode, into `out` (its room reused); false, with `out` holding anything, where
// percentDecode answers null.
bool percentDecodeInto(std::string_view text, std::string& out);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

} // namespace vx
