#pragma once

#include "common/IActionProgress.hpp"
#include "framework/archive/RarArchive.hpp"

#include <string>

namespace vx {

// Front for unpacking RAR archives into a folder.
class UUnRarUtil {
public:
    static RarExtractResult unRarFile(const std::string& path, const std::string& desPath,
                                      const std::string& password, IActionProgress* delegate);
    static RarExtractResult unRarFile(const std::string& path, const std::string& desPath);
};

} // namespace vx
