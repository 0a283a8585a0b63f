/*
 * Computes fitted sizes and redraws images upright at them. newSizeWithContentMode picks the size,
 * transformForOrientation builds the transform that undoes the stored orientation, and the
 * five-argument resizedImage draws through a canvas with that transform. thumbnailImage chains
 * fill, centre crop, transparent border and rounded corners. Images without alpha lose the
 * canvas's extra band at the end.
 */
#include "framework/image/Resize.hpp"

#include "framework/image/Alpha.hpp"
#include "framework/image/RoundedCorner.hpp"

#include <vips/vips8>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vx::image {

using namespace platform::ui;
using platform::graphics::Canvas;
using platform::graphics::Image;
using platform::graphics::Orientation;

Size Resize::newSizeWithContentMode(const Image& image, int contentMode, Size bounds) {
    const double bw = bounds.width, bh = bounds.height;
    const double iw = image.width(), ih = image.height();
    double W = bw, H = bh;
    // Bounds whose shape (landscape or portrait) differs from the image's are turned round first,
    // e.g. 50 x 100 bounds for a 400 x 300 image become 100 x 50.
    if ((bw / bh > 1 && iw / ih < 1) || (bw / bh < 1 && iw / ih > 1)) {
        W = bh;
        H = bw;
    }
    const double rx = W / iw, ry = H / ih;
    double r = 0;
    if (contentMode == 1)
        r = std::fmin(rx, ry);
    else if (contentMode == 2)
        r = std::fmax(rx, ry);
    else
        throw std::invalid_argument("Unsupported content mode: " + std::to_string(contentMode));
    // The steps below rescale the rounded size to fit W x H with the aspect kept. For 400 x 300
    // into 100 x 50, mode 1 gives r 1/6 and 67 x 50; mode 2 gives r 0.25 and 100 x 75, which also
    // ends at 67 x 50.
    const double w1 = std::round(iw * r), h1 = std::round(ih * r);
    if (W / w1 > H / h1)
        return {std::round(w1 * H / h1), H};
    if (W / w1 < H / h1)
        return {W, std::round(h1 * W / w1)};
    return {w1, h1};
}

Size Resize::newSize(const Image& image, int contentMode, Size bounds) {
    const Size s = newSizeWithContentMode(image, contentMode, bounds);
    return isDrawTransposed(image) ? Size{s.height, s.width} : s;
}

ImagePtr Resize::resizedImageWithContentMode(const Image& image, int contentMode, Size bounds,
                                             InterpolationQuality quality) {
    return resizedImage(image, newSizeWithContentMode(image, contentMode, bounds), quality);
}

ImagePtr Resize::resizedImage(const Image& image, Size newSize, InterpolationQuality quality) {
    return resizedImage(image, newSize, transformForOrientation(image, newSize), isDrawTransposed(image),
                        quality);
}

AffineTransform Resize::transformForOrientation(const Image& image, Size newSize) {
    const double nw = newSize.width, nh = newSize.height, pi = std::numbers::pi;
    AffineTransform t;
    // Rotation comes first, in new-size coordinates: Down turns half round about the far corner,
    // and Left and Right turn a quarter each way.
    switch (image.orientation()) {
    case Orientation::Down:
    case Orientation::DownMirrored:
        t = t.translate(nw, nh).rotate(pi);
        break;
    case Orientation::Left:
    case Orientation::LeftMirrored:
        t = t.translate(nw, 0).rotate(pi / 2);
        break;
    case Orientation::Right:
    case Orientation::RightMirrored:
        t = t.translate(0, nh).rotate(-pi / 2);
        break;
    default:
        break;
    }
    switch (image.orientation()) {
    case Orientation::UpMirrored:
    case Orientation::DownMirrored:
        // Mirroring is applied after the rotation; the sideways cases use the new height because
        // the bitmap is drawn with its sides exchanged.
        t = t.translate(nw, 0).scale(-1, 1);
        break;
    case Orientation::LeftMirrored:
    case Orientation::RightMirrored:
        t = t.translate(nh, 0).scale(-1, 1);
        break;
    default:
        break;
    }
    return t;
}

ImagePtr Resize::resizedImage(const Image& image, Size newSize, const AffineTransform& t, bool drawTransposed,
                              InterpolationQuality quality) {
    // Rounded to whole pixels; the transposed rect swaps the sides for orientations that draw
    // sideways.
    const Rect newRect = Rect(0, 0, newSize.width, newSize.height).integral();
    const Rect transposed(0, 0, newRect.height(), newRect.width());
    auto canvas = Canvas::create(static_cast<int>(newRect.width()), static_cast<int>(newRect.height()),
                                 Canvas::Origin::BottomLeft,
                                 image.hasAlpha() ? Canvas::Format::Rgba : Canvas::Format::Rgb);
    if (!canvas)
        return nullptr;
    // The transform goes in before drawing so that the bitmap lands upright.
    canvas->concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
    canvas->setInterpolationQuality(quality);
    const Rect r = drawTransposed ? transposed : newRect;
    canvas->drawBitmap(image, r.x(), r.y(), r.width(), r.height());
    auto out = canvas->image();
    if (out && !image.hasAlpha()) {
        try {
            VipsImage* rgb = nullptr;
            // Opaque sources keep only bands 0 to 2 of the canvas image; a vips failure clears
            // vips's error state and gives null.
            const int status = vips_extract_band(out->vips().get_image(), &rgb, 0, "n", 3, nullptr);
            return Image::fromVips(platform::graphics::vipsResult(status, rgb));
        } catch (const vips::VError&) {
            vips_error_clear();
            return nullptr;
        }
    }
    return out;
}

bool Resize::isDrawTransposed(const Image& image) {
    return platform::graphics::isTransposed(image.orientation());
}

ImagePtr Resize::croppedImage(const Image& image, Rect rect) {
    // The origin is rounded down and the size up: (1.5, 2.2, 10.1, 9.9) becomes (1, 2, 11, 10).
    return image.cropped(static_cast<int>(std::floor(rect.x())), static_cast<int>(std::floor(rect.y())),
                         static_cast<int>(std::ceil(rect.width())),
                         static_cast<int>(std::ceil(rect.height())));
}

ImagePtr Resize::thumbnailImage(const Image& image, int side, unsigned border, unsigned cornerRadius,
                                InterpolationQuality quality) {
    const auto resized = resizedImageWithContentMode(image, 2, {double(side), double(side)}, quality);
    if (!resized)
        return nullptr;
    const double rw = resized->pixelWidth(), rh = resized->pixelHeight();
    // The fill result is cropped to side x side, offset by half the overflow on each axis.
    auto cropped = croppedImage(
        *resized, {std::round((rw - side) / 2), std::round((rh - side) / 2), double(side), double(side)});
    if (!cropped)
        return nullptr;
    // A border enlarges the image by twice its width; the rounded clip then sits inset by that
    // border, so it matches the original side.
    if (border > 0)
        cropped = Alpha::transparentBorderImage(*cropped, border);
    if (!cropped)
        return nullptr;
    return RoundedCorner::roundedCornerImage(*cropped, cornerRadius, border);
}

} // namespace vx::image
