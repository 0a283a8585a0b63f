#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// The copies' own unfinished parts. Each is written beside its destination under a hidden name,
// ".<UUID>.part", marked as the program's own (an extended attribute holding a digest of that
// name), held locked by its writer for as long as it is written, and renamed into place only once
// whole. A killed writer leaves one behind: listings and walks skip it, and the next work that lands
// in its folder removes it (a lock nobody holds any more is what tells it from one in use).
// An entry of such a name without the mark came from elsewhere and is the user's: listed, sent,
// zipped and never removed. Where the file system keeps no marks, nothing is proven ours and every
// such entry counts as the user's.
class StagingFile {
public:
    // A new staging path in the folder of `path` ("." when the path names no folder).
    static std::string pathBeside(const std::string& path);
    // ".XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.part" in upper-case hex, nothing else.
    static bool isStagingName(std::string_view name);
    // The entry `name` of the folder open as `folderFd` (AT_FDCWD: `name` a path) is a staging entry
    // this program made: of a staging name, and marked so (never through a link).
    static bool isOwn(int folderFd, std::string_view name);
    // The name an item from outside (a peer's, an archive's) takes instead of a staging name: the
    // same without its leading dot, shown like any other. Any other name as it is.
    static std::string visibleName(std::string_view name);
    // Removes the staging entries of `folder` that are this program's and that no writer holds;
    // how many went.
    static std::size_t removeLeftovers(const std::string& folder);

    // The writer's hold on one staging entry, taken on a descriptor of it and kept on a duplicate
    // of its own, so that the writer may close its descriptor (to see a late write error) and still
    // hold the entry until it is renamed into place.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(int fd);
        ~Hold();
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool held() const { return fd_ >= 0; }
        int fd() const { return fd_; }

    private:
        int fd_ = -1;
    };
};

// How a finished staging entry takes its place: over what stands there (never over a folder),
// never over anything, or under the next free name (see freeName) when its own is taken.
enum class Place { Replace, NoReplace, NextFree };

// One staging entry from making to its end: made beside a path, marked and held; then kept under a
// name, or discarded. One that was not kept is removed, whatever it holds, when it goes.
class StagedEntry {
public:
    enum class Kind { File, Folder, Link };
    // A new, empty file or folder beside `path` (for a link, see below); made() tells whether it
    // was made and is held.
    StagedEntry(const std::string& path, Kind kind);
    // A new link beside `path` to `target`. Links keep no marks: one left by a killed writer stays.
    StagedEntry(const std::string& path, const std::string& target);
    ~StagedEntry();
    StagedEntry(const StagedEntry&) = delete;
    StagedEntry& operator=(const StagedEntry&) = delete;

    bool made() const { return made_; }
    const std::string& path() const { return path_; }
    // The writer's descriptor (a file's open for writing, a folder's for reading); -1 once closed.
    int fd() const { return fd_; }
    // Closes the writer's descriptor (the entry stays held); false when that reports a write error.
    bool closeWriter();
    // Renames the entry into place at `target` as `place` says; `placed` (when given) gets the path
    // it took. False, with errno set, when it cannot; the entry then stays staged.
    bool keep(const std::string& target, Place place, std::string* placed = nullptr);
    // Removes the entry, whatever it holds.
    void discard();

private:
    std::string path_;
    Kind kind_;
    int fd_ = -1;
    StagingFile::Hold hold_;
    bool made_ = false;
    bool kept_ = false;
};

} // namespace vx
