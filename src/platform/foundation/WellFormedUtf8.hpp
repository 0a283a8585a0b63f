#pragma once

#include <string>
#include <string_view>

namespace vx::platform::foundation {

// Text as well-formed UTF-8, decoded as Unicode's practice has it: each maximal ill-formed
// subsequence (the longest start of a valid sequence, or else one byte) becomes one U+FFFD and the
// bytes after it are read anew, so that "caf\xE9.txt" keeps its ".txt". Well-formed text comes back
// as it is. For names read from disk, which Linux keeps as bytes, before they become text for others.
std::string wellFormedUtf8(std::string_view text);

} // namespace vx::platform::foundation
