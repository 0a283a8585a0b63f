#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"

#include <memory>

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

// Alpha channels and transparent borders (the image type's alpha group).
class Alpha {
public:
    static bool hasAlpha(const platform::graphics::Image& image) { return image.hasAlpha(); }
    // The image itself when it has alpha, else a copy with (opaque) alpha.
    static ImagePtr imageWithAlpha(const ImagePtr& image);
    // The image inside a transparent border of `border` pixels on every side.
    static ImagePtr transparentBorderImage(const platform::graphics::Image& image, unsigned border);
    // A grey mask of `size`: black on the outer `border` pixels, white inside.
    static ImagePtr newBorderMask(unsigned border, platform::ui::Size size);
};

} // namespace vx::image
