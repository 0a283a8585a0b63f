#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Turns a stored relative path (documents-relative keys begin with "/") back into a full path inside
// `root`. Refuses "", anything that names the root itself, any ".." component and any path that a
// linked folder on the way would carry outside the root. Every delete driven by a stored path goes
// through here, so a tampered settings file cannot reach outside the application's folders.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& root,
                                                   std::string_view relative);

// True when `path` is a full path strictly below `root` (not the root itself), with no ".." component
// and no linked folder on the way that leads outside. The last component may itself be a link.
bool liesInside(const std::filesystem::path& root, const std::filesystem::path& path);

// Cuts a name that came from outside (a URL, a response header) to one safe path component: the text
// after the last "/" or "\", without NUL or other control characters; "", "." and ".." are refused.
std::optional<std::string> sanitizeOutsideName(std::string_view name);

} // namespace vx
