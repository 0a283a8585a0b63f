#pragma once

#include "platform/graphics/Canvas.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"

#include <memory>

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

// Rounded corners (the image type's rounded-corner group).
class RoundedCorner {
public:
    // The image clipped to the rectangle inset by `borderSize`, its corners of size `cornerSize`.
    static ImagePtr roundedCornerImage(const platform::graphics::Image& image, unsigned cornerSize,
                                       unsigned borderSize);
    // Adds the rounded rectangle to the context's path; a plain rectangle when an oval side is 0.
    static void addRoundedRectToPath(platform::ui::Rect rect, platform::graphics::Canvas& context,
                                     double ovalWidth, double ovalHeight);
};

} // namespace vx::image
