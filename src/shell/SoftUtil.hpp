#pragma once

#include <optional>
#include <string>

namespace vx::shell {

// The application's name and version from its information property list ("Info.plist" among the
// resources) and the localised one ("en.lproj/InfoPlist.strings").
class SoftUtil {
public:
    // "CFBundleDisplayName" when present and not empty, else the localised one; none when neither.
    static std::optional<std::string> title();
    // "%@ v%@" of the display name and "CFBundleVersion".
    static std::string soft_title_version();
};

} // namespace vx::shell
