/*
 * Scales images by drawing them into a cleared canvas of the requested size with a bottom-left
 * origin. The proportional form works out the free side from the aspect ratio and then calls the
 * exact form.
 */
#include "framework/image/UIImageFunctions.hpp"

#include "platform/graphics/Canvas.hpp"

#include <cmath>
#include <numbers>

namespace vx::image {

using platform::graphics::Canvas;
using platform::graphics::Image;
using platform::graphics::Orientation;

ImagePtr UIImageFunctions::scaleToSize(const Image& image, platform::ui::Size size) {
    auto canvas = Canvas::create(static_cast<int>(std::lround(size.width)),
                                 static_cast<int>(std::lround(size.height)), Canvas::Origin::BottomLeft);
    if (!canvas)
        return nullptr;
    canvas->clear();
    double w = size.width, h = size.height;
    // The -pi/2 turn with a shift of h, plus the swapped w and h, makes the bitmap fill the canvas
    // in the turned frame.
    if (image.orientation() == Orientation::Right) {
        canvas->rotate(-std::numbers::pi / 2);
        canvas->translate(-h, 0);
        std::swap(w, h);
    }
    canvas->drawBitmap(image, 0, 0, w, h);
    return canvas->image();
}

ImagePtr UIImageFunctions::scaleProportionalToSize(const Image& image, platform::ui::Size size) {
    // For example, a 400 by 200 image asked for height 100 becomes 200 by 100, and a square image
    // takes the width branch.
    if (image.width() > image.height())
        return scaleToSize(image, {image.width() / image.height() * size.height, size.height});
    return scaleToSize(image, {size.width, image.height() / image.width() * size.width});
}

} // namespace vx::image
