#pragma once

#include "platform/graphics/Geometry.hpp"

#include <filesystem>
#include <vector>

namespace vx::platform::ui {

// Files and folders another program dropped on a window, at a point in window coordinates. They are
// always copied, never moved.
struct DropEvent {
    Point location;
    std::vector<std::filesystem::path> items;
};

} // namespace vx::platform::ui
