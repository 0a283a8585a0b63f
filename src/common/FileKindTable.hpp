#pragma once

#include <string>
#include <unordered_map>

namespace vx {

// Lower-case extension (no dot) or media type -> value. As a filter or kind table only the
// presence of a key counts; the icon table maps an extension to its icon's file name.
using FileKindTable = std::unordered_map<std::string, std::string>;

} // namespace vx
