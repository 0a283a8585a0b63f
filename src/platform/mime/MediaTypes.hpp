#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::mime {

// Media types by file extension, from the system table (/etc/mime.types, Debian's media-types)
// and the user's ~/.mime.types, whose entries win. Read once, on first use.
class MediaTypes {
public:
    // The type for an extension (no dot, any case); none when no table names it.
    static std::optional<std::string> typeForExtension(std::string_view extension);

    // What loading a local file reports: none when the file cannot be read, else the type of its
    // extension, "application/octet-stream" when the extension is unknown.
    static std::optional<std::string> typeOfFile(const std::string& path);

    // Replaces the tables with the given files (tests); an empty list restores the defaults.
    static void useTables(std::initializer_list<std::string> files);
};

} // namespace vx::platform::mime
