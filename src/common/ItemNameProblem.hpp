#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Why `name` cannot name a new item that came from outside (the share's uploads, a peer's
// transfer), in words shown to the user; nullopt when it can. Refused: "", "." and "..", "/",
// bytes that are not UTF-8, control characters (a line break in a name forges lines in listings and
// logs), direction overrides and isolates (which make "exe.txt" of "txt.exe"), more than 255 bytes.
std::optional<std::string> itemNameProblem(std::string_view name);

inline constexpr std::string_view kControlCharacterProblem =
    "A name cannot contain control characters such as line breaks";
inline constexpr std::string_view kNotTextProblem = "A name must be text (valid UTF-8)";

} // namespace vx
