/*
 * Redraws a bitmap upright for an orientation code from 1 to 7. A canvas of the size
 * OrientationTransform gives is mirrored along one axis, the orientation's affine matrix is
 * concatenated, and the bitmap is drawn through both.
 */
#include "framework/image/UExtension.hpp"

#include "framework/image/OrientationTransform.hpp"
#include "platform/graphics/Canvas.hpp"

namespace vx::image {

using platform::graphics::Canvas;
using platform::graphics::Image;

ImagePtr UExtension::rotate(const Image& image, int orientation) {
    // Any other value, 0 and 8 included, gives an empty pointer before a canvas is made.
    if (orientation < 1 || orientation > 7)
        return nullptr;
    const double w = image.pixelWidth(), h = image.pixelHeight();
    const auto canvasSize = OrientationTransform::canvas(orientation, w, h);
    auto canvas = Canvas::create(static_cast<int>(canvasSize.width), static_cast<int>(canvasSize.height),
                                 Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    // Transposed orientations mirror across x, the others across y; both shifts use h.
    if (OrientationTransform::isTransposed(orientation)) {
        canvas->scale(-1, 1);
        canvas->translate(-h, 0);
    } else {
        canvas->scale(1, -1);
        canvas->translate(0, -h);
    }
    const auto t = OrientationTransform::transform(orientation, w, h);
    canvas->concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
    canvas->drawBitmap(image, 0, 0, w, h);
    return canvas->image();
}

} // namespace vx::image
