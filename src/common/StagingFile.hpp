#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// The copies' own unfinished parts. Each is written beside its destination under a hidden name,
// ".<UUID>.part", held locked by its writer for as long as it is written, and renamed into place
// only once whole. A killed writer leaves one behind: listings never show it, and the next work
// that lands in its folder removes it (a lock nobody holds any more is what tells it from one in use).
class StagingFile {
public:
    // A new staging path in the folder of `path` ("." when the path names no folder).
    static std::string pathBeside(const std::string& path);
    // ".XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.part" in upper-case hex, nothing else.
    static bool isStagingName(std::string_view name);
    // Removes the staging entries of `folder` that no writer holds; how many went.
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

    private:
        int fd_ = -1;
    };
};

} // namespace vx
