#pragma once

#include "platform/graphics/Image.hpp"

#include <memory>

namespace vx::platform::ui {
class View;
}

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

// Upright redraws and view snapshots (the image type's extension group).
class UExtension {
public:
    // The bitmap redrawn upright as if it had orientation 1 to 7; empty for any other value.
    static ImagePtr rotate(const platform::graphics::Image& image, int orientation);
    // The view and its visible subviews drawn (backgrounds and images), shown even when hidden.
    static ImagePtr imageFromView(platform::ui::View& view);
};

} // namespace vx::image
