#pragma once
// The process under a locale that writes decimal commas (de_DE.UTF-8), as GTK leaves it for a German
// user: printf, strtod and strftime then follow it.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vx::tests {

class CommaLocale {
public:
    static constexpr const char* Name = "de_DE.UTF-8";
    static constexpr const char* Missing =
        "the locale de_DE.UTF-8 is neither installed nor can be compiled (scripts/setup installs the locales "
        "package and generates it)";

    CommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, Name) || (compiled() && fromPrivateFolder());
        active_ = active_ && *std::localeconv()->decimal_point == ',';
    }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when the locale could not be set; the test skips with Missing then.
    bool active() const { return active_; }

private:
    // A machine set up by hand may lack the compiled locale; its sources (the locales package)
    // suffice to compile it into a private folder.
    static std::filesystem::path folder() {
        return std::filesystem::temp_directory_path() / ("vx-locales-" + std::to_string(::getuid()));
    }
    static bool compiled() {
        namespace fs = std::filesystem;
        const auto target = folder() / Name;
        if (fs::exists(target / "LC_NUMERIC"))
            return true;
        // Made aside and renamed into place, as test programs running at once may all get here.
        std::error_code ec;
        fs::create_directories(folder(), ec);
        const auto aside = folder() / ("making-" + std::to_string(::getpid()));
        const std::string command = "localedef -i de_DE -f UTF-8 '" + aside.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0 || fs::exists(aside / "LC_NUMERIC"))
            fs::rename(aside, target, ec);
        fs::remove_all(aside, ec);
        return fs::exists(target / "LC_NUMERIC");
    }
    static bool fromPrivateFolder() {
        ::setenv("LOCPATH", folder().c_str(), 1);
        const bool set = std::setlocale(LC_ALL, Name) != nullptr;
        ::unsetenv("LOCPATH"); // the locale stays loaded; later look-ups use the system's again
        return set;
    }

    std::string previous_;
    bool active_ = false;
};

} // namespace vx::tests
