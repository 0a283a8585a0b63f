#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Entry names of zip and RAR archives: their bytes read as UTF-8, and only when that fails as
// GB 18030, and the checks that keep an entry inside its destination.
class EntryName {
public:
    // General-purpose flag bit 11 of a zip entry: its name (and comment) are UTF-8.
    static constexpr std::uint16_t Utf8NameFlag = 1u << 11;

    static bool isValidUtf8(std::string_view bytes);
    // The name as UTF-8, or nothing when it is neither UTF-8 nor GB 18030.
    static std::optional<std::string> decode(std::string_view bytes);
    // The name's path components, "\" read as "/", empty and "." components dropped. Nothing when
    // the name is absolute, starts with a drive ("C:"), holds a ".." component or a zero byte, or
    // names no component at all. A staging entry's name (see StagingFile) comes without its
    // leading dot.
    static std::optional<std::vector<std::string>> safeComponents(std::string_view name);
};

} // namespace vx
