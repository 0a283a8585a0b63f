#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::tests {

// The project's binary inputs (RAR archives) lie beside the checkout, one level further up from a
// worktree; VX_FIXTURES_DIR names them for a clone elsewhere.
inline std::string rarFixtures() {
    namespace fs = std::filesystem;
    if (const char* dir = std::getenv("VX_FIXTURES_DIR"); dir && *dir)
        return std::string(dir) + "/rar/";
    for (const char* up : {"/../shared/fixtures/rar/", "/../../shared/fixtures/rar/"})
        if (fs::exists(std::string(VX_SOURCE_DIR) + up))
            return std::string(VX_SOURCE_DIR) + up;
    return std::string(VX_SOURCE_DIR) + "/../shared/fixtures/rar/";
}

} // namespace vx::tests
