#pragma once

#include "platform/graphics/Canvas.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"

#include <memory>

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;
using platform::graphics::InterpolationQuality;

// Fitted sizes and upright redraws of an image (the image type's resize group).
class Resize {
public:
    // Content mode 1 (aspect fit) or 2 (aspect fill); any other mode throws std::invalid_argument
    // "Unsupported content mode: <mode>". Either way the result is the image fitted inside the box.
    static platform::ui::Size newSizeWithContentMode(const platform::graphics::Image& image, int contentMode,
                                                     platform::ui::Size bounds);
    // The fitted size, exchanged for transposed orientations.
    static platform::ui::Size newSize(const platform::graphics::Image& image, int contentMode,
                                      platform::ui::Size bounds);
    static ImagePtr resizedImageWithContentMode(const platform::graphics::Image& image, int contentMode,
                                                platform::ui::Size bounds, InterpolationQuality quality);
    static ImagePtr resizedImage(const platform::graphics::Image& image, platform::ui::Size newSize,
                                 InterpolationQuality quality);
    static platform::ui::AffineTransform transformForOrientation(const platform::graphics::Image& image,
                                                                 platform::ui::Size newSize);
    // Redraws the bitmap upright at the new size through a bitmap context; orientation Up. Empty
    // when no context can be made.
    static ImagePtr resizedImage(const platform::graphics::Image& image, platform::ui::Size newSize,
                                 const platform::ui::AffineTransform& transform, bool drawTransposed,
                                 InterpolationQuality quality);
    static bool isDrawTransposed(const platform::graphics::Image& image);

    // The part of the stored bitmap inside the rectangle.
    static ImagePtr croppedImage(const platform::graphics::Image& image, platform::ui::Rect rect);
    // A square thumbnail of `side`: filled, centre-cropped, bordered and rounded.
    static ImagePtr thumbnailImage(const platform::graphics::Image& image, int side,
                                   unsigned transparentBorder, unsigned cornerRadius,
                                   InterpolationQuality quality);
};

} // namespace vx::image
