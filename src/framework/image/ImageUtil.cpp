/*
 * Builds display images with a canvas: scale-and-crop to a target, a band with optional text over
 * a base, fitted resizes through Resize, and upright or rotated redraws. Each drawing method makes
 * a canvas of the output size, sets up the coordinate transform before drawing, and returns the
 * canvas image, or null when no canvas can be made. Orientation handling relies on
 * OrientationTransform for both the canvas size and the transform.
 */
#include "framework/image/ImageUtil.hpp"

#include "framework/image/OrientationTransform.hpp"
#include "framework/image/Resize.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/graphics/Canvas.hpp"

#include <cmath>
#include <numbers>

namespace vx::image {

using namespace platform::ui;
using platform::graphics::Canvas;
using platform::graphics::Image;

namespace {

// Rounds up but tolerates float noise: 100.3 gives 101, while 100.0000000001 stays 100.
int pixels(double v) {
    return static_cast<int>(std::ceil(v - 1e-9));
}

} // namespace

ImagePtr ImageUtil::imageByScalingAndCroppingForSize(const Image& image, Size target) {
    const double w = image.width(), h = image.height(), tw = target.width, th = target.height;
    Rect drawn(0, 0, tw, th);
    if (!(w == tw && h == th)) {
        const double fw = tw / w, fh = th / h;
        // The larger factor makes the image cover the target, and the excess is split equally so
        // the crop is centred. Example: 200 x 100 into 50 x 50 gives f 0.5, drawn 100 x 50 at
        // (-25, 0).
        const double f = fw > fh ? fw : fh;
        const double dw = w * f, dh = h * f;
        Point origin{0, 0};
        if (fw > fh)
            origin = {0, (th - dh) / 2};
        else if (fw < fh)
            origin = {(tw - dw) / 2, 0};
        drawn = {origin, {dw, dh}};
    }
    auto canvas = Canvas::create(pixels(tw), pixels(th), Canvas::Origin::TopLeft,
                                 image.hasAlpha() ? Canvas::Format::Rgba : Canvas::Format::Rgb);
    ImagePtr out;
    if (canvas) {
        canvas->setInterpolationQuality(platform::graphics::InterpolationQuality::High);
        canvas->drawImage(image, drawn.x(), drawn.y(), drawn.width(), drawn.height());
        out = canvas->image();
    }
    if (!out)
        platform::foundation::log(platform::foundation::LogLevel::Warning, "could not scale image");
    return out;
}

ImagePtr ImageUtil::combinationImage(const Image& base, const Image& band, double topPadding,
                                     const std::optional<std::string>& text) {
    const double w1 = base.pixelWidth(), h1 = base.pixelHeight();
    const double w2 = band.pixelWidth(), h2 = band.pixelHeight();
    auto canvas = Canvas::create(static_cast<int>(w1), static_cast<int>(h1), Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    canvas->drawImage(base, 0, 0, w1, h1);
    // A band that would run past the bottom is pinned to it: base height 100, band 30 and padding
    // 80 give y 70.
    const double y = h2 + topPadding > h1 ? h1 - h2 : topPadding;
    canvas->drawImage(band, 0, y, w2, h2);
    if (text && !text->empty()) {
        // A 30-pixel band gets the large text layout (22 pt at x 60); any other height gets the
        // small one (11 pt at x 30).
        const bool tall = h2 == 30;
        const double fontSize = tall ? 22 : 11, x0 = tall ? 60 : 30, dy = tall ? 4 : 2;
        canvas->drawText(*text, x0, y + dy, w1 - x0, h2, fontSize, {1, 1, 1, 1});
    }
    return canvas->image();
}

ImagePtr ImageUtil::combinationImage(const Image& base, const Image& band) {
    return combinationImage(base, band, 0, std::nullopt);
}

Size ImageUtil::getImageResizeSize(const Image* image, Size bounds) {
    // Content mode 2 (fill), with width and height exchanged for transposed orientations.
    return image ? Resize::newSize(*image, 2, bounds) : Size{};
}

ImagePtr ImageUtil::resizedImage(const ImagePtr& image, Size bounds) {
    if (!image)
        return nullptr;
    const double m = std::fmin(bounds.width, bounds.height);
    const double L = image->width() > image->height() ? image->width() : image->height();
    // Returned unchanged when the longer side fits the shorter bound, e.g. 500 x 400 within 800 x
    // 600.
    if (m >= L)
        return image;
    const Size s{image->width(), image->height()};
    if (s == bounds || s == Size{bounds.height, bounds.width})
        return image;
    return Resize::resizedImageWithContentMode(*image, 2, bounds,
                                               platform::graphics::InterpolationQuality::High);
}

ImagePtr ImageUtil::straightenAndScaleImage(const Image& image, Size size) {
    const int o = static_cast<int>(image.orientation());
    const double w = image.pixelWidth(), h = image.pixelHeight();
    const double r = size.width / w;
    // Sideways orientations swap the canvas's width and height before scaling: 400 x 300 with
    // orientation 2 and size width 200 (r 0.5) gives a 150 x 200 canvas.
    const Size c = OrientationTransform::canvas(o, w, h);
    auto canvas = Canvas::create(static_cast<int>(std::lround(c.width * r)),
                                 static_cast<int>(std::lround(c.height * r)), Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    canvas->setInterpolationQuality(platform::graphics::InterpolationQuality::High);
    // Every sideways orientation takes the sideways flip (the older code flipped only two of them).
    if (OrientationTransform::isTransposed(o)) {
        canvas->scale(-r, r);
        canvas->translate(-h, 0);
    } else {
        canvas->scale(r, -r);
        canvas->translate(0, -h);
    }
    const auto t = OrientationTransform::transform(o, w, h);
    canvas->concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
    canvas->drawBitmap(image, 0, 0, w, h);
    return canvas->image();
}

ImagePtr ImageUtil::rotateImage(const Image& image, int flag) {
    const double w = image.pixelWidth(), h = image.pixelHeight(), pi = std::numbers::pi;
    // Quarter turns swap width and height for the canvas.
    const bool sideways = flag == 2 || flag == 3;
    auto canvas = Canvas::create(static_cast<int>(sideways ? h : w), static_cast<int>(sideways ? w : h),
                                 Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    // Flag 2 skips the vertical flip; its transform below carries its own mirror.
    if (flag != 2) {
        canvas->scale(1, -1);
        canvas->translate(0, -h);
    }
    AffineTransform t;
    if (flag == 1)
        t = t.translate(w, h).rotate(pi);
    else if (flag == 2)
        t = t.translate(h, w).scale(-1, 1).rotate(3 * pi / 2);
    else if (flag == 3)
        t = t.translate(0, h).rotate(3 * pi / 2); // (0, w) in the older code, right only when square
    // Any other flag leaves the identity transform, so the bitmap is drawn as it is after the
    // flip.
    canvas->concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
    canvas->drawBitmap(image, 0, 0, w, h);
    return canvas->image();
}

bool ImageUtil::isTransepose(const Image& image) {
    return platform::graphics::isTransposed(image.orientation());
}

} // namespace vx::image
