#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vx::platform::foundation {

// The one folder that holds the application's whole state, laid out like the mobile sandbox:
// Documents, Library/Preferences, Library/Application Support, Library/Caches and tmp.
class ApplicationHome {
public:
    // $VANTORILEX_HOME, else $XDG_DATA_HOME/vantorilex, else ~/.local/share/vantorilex.
    static std::filesystem::path defaultRoot();

    // Makes `root` the home: creates it and its folders (mode 0700) when missing. False, with a
    // reason in `error`, when a folder cannot be made or a path of the layout is not a folder.
    static bool use(const std::filesystem::path& root, std::string* error = nullptr);

    static std::filesystem::path root();
    // Moves with every use(): a caller that derived something from the home's paths keeps it while
    // this stays the same, without building the paths again.
    static std::uint64_t generation();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path preferences();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
    // Made by the layers that use them: the address-book database and the photo library.
    static std::filesystem::path addressBook();
    static std::filesystem::path media();

    // Resources (docroot, string tables, help pages, images): --resources, else share/vantorilex
    // beside the executable's prefix, else the source tree's resources/.
    static void setResources(const std::filesystem::path& dir);
    static std::filesystem::path resources();
};

} // namespace vx::platform::foundation
