#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vx::browser {

// Items another program hands over (dropped on the window, or files on the desktop clipboard) are
// copied into a folder, never moved: regular files, and folders with the regular files and folders
// inside them. Links are skipped wherever they are, so nothing outside the handed tree is read, and
// so are devices, pipes and sockets. A taken name gets the next free one ("name 2.ext", "folder 2").
class OutsideImport {
public:
    struct Result {
        std::vector<std::string> added;  // top-level paths made in the folder
        std::vector<std::string> failed; // names of items not (wholly) copied
    };

    // `cancelled` is asked between files; a cancelled import keeps what it copied.
    static Result copyInto(const std::vector<std::filesystem::path>& items,
                           const std::filesystem::path& folder, const std::function<bool()>& cancelled = {});

    // The notice naming what could not be copied.
    static std::string failureNotice(const std::vector<std::string>& failed);
};

} // namespace vx::browser
