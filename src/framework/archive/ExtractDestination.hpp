#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes now and tells whether the close succeeded (written data may fail only here).
    bool close();

private:
    int fd_ = -1;
};

// The folder an archive unpacks into. Every path below it is reached component by component from
// the folder's own descriptor, never through a symbolic link, so no entry can land outside it.
class ExtractDestination {
public:
    // Creates the folder (with missing parents) and opens it; nothing when that fails.
    static std::unique_ptr<ExtractDestination> open(const std::string& folder);

    // One entry's place: the folder that holds it and its last component.
    struct Place {
        UniqueFd parent;
        std::string leaf;
    };

    // Creates every folder of `components` (all of them when `all`, else all but the last) and
    // gives the place of the last one. Nothing when a component is not a real folder.
    std::unique_ptr<Place> prepare(const std::vector<std::string>& components, bool all);

    static bool exists(const Place& place);
    // Opens the place's file for writing, emptied, never following a link. -1 on failure.
    static UniqueFd createFile(const Place& place);
    static void removeFile(const Place& place);
    static bool setModificationTime(int fd, std::time_t when);

    const std::string& path() const { return path_; }

private:
    ExtractDestination(UniqueFd root, std::string path) : root_(std::move(root)), path_(std::move(path)) {}
    UniqueFd root_;
    std::string path_;
};

} // namespace vx
