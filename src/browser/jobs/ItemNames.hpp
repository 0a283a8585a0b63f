#pragma once

#include "common/CommonUtil.hpp"

#include <string>

namespace vx {

// A name without its extension, the base for a new name beside it ("a.tar" for "a.tar.gz").
inline std::string stemOf(const std::string& name) {
    const std::string extension = CommonUtil::getFileExtension(name);
    return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

} // namespace vx
