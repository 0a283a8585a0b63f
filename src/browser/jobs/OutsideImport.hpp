#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vx::browser {

// Items another program hands over (dropped on the window, or files on the desktop clipboard) are
// copied into a folder: regular files, and folders with the regular files and folders inside them.
// Links are skipped wherever they are, so nothing outside the handed tree is read, and so are devices,
// pipes and sockets. A taken name gets the next free one ("name 2.ext", "folder 2"). Only files the
// other program cut are moved, as desktop file managers move them.
class OutsideImport {
public:
    // An item not (wholly) copied: its name, and why in words ("no longer there").
    struct Failure {
        std::string name;
        std::string reason;
        bool operator==(const Failure&) const = default;
    };
    struct Result {
        std::vector<std::string> added;   // top-level paths made in the folder
        std::vector<Failure> failed;
        std::vector<std::string> removed; // moved items' old paths
    };

    // `cancelled` is asked between files; a cancelled import keeps what it copied.
    static Result copyInto(const std::vector<std::filesystem::path>& items,
                           const std::filesystem::path& folder, const std::function<bool()>& cancelled = {});
    // The same items moved: renamed where they lie on the folder's file system, else copied and the
    // original removed only once every part of it was copied (a link or a pipe inside keeps it). An
    // item already in the folder stays as it is.
    static Result moveInto(const std::vector<std::filesystem::path>& items,
                           const std::filesystem::path& folder, const std::function<bool()>& cancelled = {});

    // The notice naming what could not be copied, each with its reason.
    static std::string failureNotice(const std::vector<Failure>& failed);
};

} // namespace vx::browser
