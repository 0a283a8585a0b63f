#pragma once

#include <string>
#include <string_view>

namespace vx::browser {

// Names the user types (new folders, new files, renames) and names a rename produces: each must be
// one entry of one folder, so that nothing typed can reach another folder.
class ItemName {
public:
    static constexpr std::size_t kMaxBytes = 255;

    // True for a name that can be one folder entry: not empty, not "." or "..", no "/" or NUL, at
    // most 255 bytes.
    static bool isSingleSegment(std::string_view name);
    // The full path `folder`/`name` when `name` is one segment and the result lies inside the
    // documents folder and outside its private "System" folder; empty otherwise.
    static std::string placeIn(const std::string& folder, std::string_view name);
    // The notice key for a refused name.
    static constexpr std::string_view kRefusedKey = "InvalidFileName";
};

} // namespace vx::browser
