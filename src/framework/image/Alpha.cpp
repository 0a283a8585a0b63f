/*
 * Adds alpha to images and cuts transparent borders into them: transparentBorderImage draws the
 * image into a larger canvas, builds a mask of the same size with newBorderMask and multiplies
 * each pixel's alpha by the mask's grey.
 */
#include "framework/image/Alpha.hpp"

#include "platform/graphics/Canvas.hpp"

namespace vx::image {

using platform::graphics::Canvas;
using platform::graphics::Image;

ImagePtr Alpha::imageWithAlpha(const ImagePtr& image) {
    // A null image comes back null, and an image that already has alpha comes back unchanged.
    if (!image || image->hasAlpha())
        return image;
    return image->withAlpha();
}

ImagePtr Alpha::transparentBorderImage(const Image& image, unsigned border) {
    const int b = static_cast<int>(border);
    // The canvas grows by the border on each side, e.g. a 100 x 80 image with border 4 gives 108 x
    // 88.
    const int w = image.pixelWidth() + 2 * b, h = image.pixelHeight() + 2 * b;
    auto canvas = Canvas::create(w, h, Canvas::Origin::BottomLeft);
    if (!canvas)
        return nullptr;
    canvas->drawBitmap(image, b, b, image.pixelWidth(), image.pixelHeight());
    auto drawn = canvas->image();
    const auto mask = newBorderMask(border, {double(w), double(h)});
    if (!drawn || !mask)
        return nullptr;
    // The mask's grey becomes the alpha: transparent where it is black.
    auto pixels = drawn->pixels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto m = mask->pixel(x, y)[0];
            // Pixels are read as four bytes each, with alpha last.
            auto& a = pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3];
            // Mask 0 zeroes the alpha and mask 255 keeps it unchanged.
            a = static_cast<std::uint8_t>(a * m / 255);
        }
    return Image::fromPixels(w, h, std::move(pixels), true);
}

ImagePtr Alpha::newBorderMask(unsigned border, platform::ui::Size size) {
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    auto canvas = Canvas::create(w, h, Canvas::Origin::BottomLeft, Canvas::Format::Gray);
    if (!canvas)
        return nullptr;
    const double b = border;
    canvas->fillRect(0, 0, w, h, {0, 0, 0, 1});
    // The inset rectangle turns white over the black fill, leaving only the border ring black.
    canvas->fillRect(b, b, w - 2 * b, h - 2 * b, {1, 1, 1, 1});
    return canvas->image();
}

} // namespace vx::image
