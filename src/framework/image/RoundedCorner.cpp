/*
 * Clips an image to a rounded rectangle inset by a border, leaving the corners and border
 * transparent; addRoundedRectToPath builds the outline in a temporarily scaled space.
 */
#include "framework/image/RoundedCorner.hpp"

#include "framework/image/Alpha.hpp"

namespace vx::image {

using platform::graphics::Canvas;
using platform::graphics::Image;
using platform::ui::Rect;

ImagePtr RoundedCorner::roundedCornerImage(const Image& image, unsigned cornerSize, unsigned borderSize) {
    // The image is copied with alpha first so that the clipped-away area can be transparent.
    const auto withAlpha = image.hasAlpha() ? nullptr : image.withAlpha();
    const Image& source = withAlpha ? *withAlpha : image;
    const int w = source.pixelWidth(), h = source.pixelHeight();
    auto canvas = Canvas::create(w, h, Canvas::Origin::BottomLeft);
    if (!canvas)
        return nullptr;
    const double b = borderSize;
    canvas->beginPath();
    addRoundedRectToPath({b, b, w - 2 * b, h - 2 * b}, *canvas, cornerSize, cornerSize);
    canvas->closePath();
    canvas->clip();
    canvas->drawBitmap(source, 0, 0, w, h);
    return canvas->image();
}

void RoundedCorner::addRoundedRectToPath(Rect rect, Canvas& c, double ovalWidth, double ovalHeight) {
    // A zero oval size gives square corners.
    if (ovalWidth == 0 || ovalHeight == 0) {
        c.addRect(rect.x(), rect.y(), rect.width(), rect.height());
        return;
    }
    c.save();
    c.translate(rect.minX(), rect.minY());
    // In the scaled space each corner is a unit arc, so it spans ovalWidth by ovalHeight pixels; a
    // 100 x 60 rect with oval 10 becomes 10 x 6 units.
    c.scale(ovalWidth, ovalHeight);
    const double fw = rect.width() / ovalWidth, fh = rect.height() / ovalHeight;
    c.moveTo(fw, fh / 2);
    c.arcToPoint(fw, fh, fw / 2, fh, 1);
    c.arcToPoint(0, fh, 0, fh / 2, 1);
    c.arcToPoint(0, 0, fw / 2, 0, 1);
    c.arcToPoint(fw, 0, fw, fh / 2, 1);
    c.closePath();
    // Restoring keeps the scale out of later drawing.
    c.restore();
}

} // namespace vx::image
