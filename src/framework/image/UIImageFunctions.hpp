#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"

#include <memory>

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

// Plain scaling into an RGB bitmap (the image type's functions group).
class UIImageFunctions {
public:
    // Drawn into exactly that size; a right-oriented image is turned upright on the way.
    static ImagePtr scaleToSize(const platform::graphics::Image& image, platform::ui::Size size);
    // Wider than tall: to the given height; otherwise to the given width; proportions kept.
    static ImagePtr scaleProportionalToSize(const platform::graphics::Image& image, platform::ui::Size size);
};

} // namespace vx::image
