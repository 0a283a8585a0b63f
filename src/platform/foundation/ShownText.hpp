#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::platform::foundation {

// Names that come from another device are shown where the user decides (an alert, a picker row, a
// status line, the history). They may hold anything: cut to one line of printable text so that no
// name can draw a second line, turn the text around or push what follows out of view.
inline constexpr std::size_t kShownNameCharacters = 64;

// One line: every control character, line or paragraph separator and run of white space becomes one
// space, direction overrides and isolates are dropped, broken UTF-8 becomes U+FFFD, the ends are
// trimmed, and past `maxCharacters` characters the text ends in "…".
std::string oneLineText(std::string_view text, std::size_t maxCharacters = kShownNameCharacters);

} // namespace vx::platform::foundation
