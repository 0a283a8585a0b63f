#pragma once

#include "platform/graphics/Image.hpp"

#include <memory>

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

// Upright redraws (the image type's extension group). A view's snapshot is the painter's
// (render::renderView): views are drawn one way only.
class UExtension {
public:
    // The bitmap redrawn upright as if it had orientation 1 to 7; empty for any other value.
    static ImagePtr rotate(const platform::graphics::Image& image, int orientation);
};

} // namespace vx::image
