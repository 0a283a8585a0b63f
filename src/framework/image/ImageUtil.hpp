#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vx::image {

using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

// Thumbnails and screen-sized images: scale-and-crop, fitting, band overlays, upright redraws.
class ImageUtil {
public:
    // Scaled to fill the target and centre-cropped to exactly its size; empty (and the log line
    // "could not scale image") when no image comes out.
    static ImagePtr imageByScalingAndCroppingForSize(const platform::graphics::Image& image,
                                                     platform::ui::Size targetSize);
    // The base with the band drawn `topPadding` from the top (kept inside) and a line of white text on
    // it; the base's pixel size.
    static ImagePtr combinationImage(const platform::graphics::Image& base,
                                     const platform::graphics::Image& band, double topPadding,
                                     const std::optional<std::string>& text);
    // The two-image form: the band at the top, no text.
    static ImagePtr combinationImage(const platform::graphics::Image& base,
                                     const platform::graphics::Image& band);
    // The size the image takes filling the bounds; zero without an image.
    static platform::ui::Size getImageResizeSize(const platform::graphics::Image* image,
                                                 platform::ui::Size bounds);
    // The same image when it already fits (or has the bounds' size either way round), else fitted.
    static ImagePtr resizedImage(const ImagePtr& image, platform::ui::Size bounds);

    // Redrawn upright (the image's own orientation) and scaled by size.width / pixel width.
    static ImagePtr straightenAndScaleImage(const platform::graphics::Image& image, platform::ui::Size size);
    // Flags: 0 as is, 1 turned half round, 2 a quarter anticlockwise, 3 a quarter clockwise; others
    // as is.
    static ImagePtr rotateImage(const platform::graphics::Image& image, int flag);
    static bool isTransepose(const platform::graphics::Image& image);
};

} // namespace vx::image
