#pragma once

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/UserDefaults.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vx::tests {

// A private application home for one test: made under the temporary folder, made current (with
// the user defaults stored in its Preferences), and removed with everything in it afterwards.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary home");
        root_ = pattern;
        std::string error;
        if (!platform::foundation::ApplicationHome::use(root_, &error))
            throw std::runtime_error(error);
        platform::foundation::UserDefaults::useFile(preferencesFile());
    }
    ~TempHome() {
        // Settings still on their way to this home land before it goes.
        platform::foundation::UserDefaults::standardUserDefaults().synchronize();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path documents() const { return root_ / "Documents"; }
    std::filesystem::path preferencesFile() const {
        return root_ / "Library/Preferences" / std::string(platform::foundation::UserDefaults::fileName);
    }

private:
    std::filesystem::path root_;
};

} // namespace vx::tests
