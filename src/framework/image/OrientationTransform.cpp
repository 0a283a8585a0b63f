#include "framework/image/OrientationTransform.hpp"

#include <numbers>

namespace vx::image {

using platform::ui::AffineTransform;

AffineTransform OrientationTransform::transform(int orientation, double w, double h) {
    const double pi = std::numbers::pi;
    AffineTransform t;
    switch (orientation) {
    case 1:
        return t.translate(w, h).rotate(pi);
    case 2:
        return t.translate(0, w).rotate(3 * pi / 2);
    case 3:
        return t.translate(h, 0).rotate(pi / 2);
    case 4:
        return t.translate(w, 0).scale(-1, 1);
    case 5:
        return t.translate(0, h).scale(1, -1);
    // The two mirrored sideways orientations: left mirrored is the transpose, right mirrored the
    // transverse (each is the other's transform in the older table, which drew them wrongly).
    case 6:
        return t.scale(-1, 1).rotate(pi / 2);
    case 7:
        return t.translate(h, w).scale(-1, 1).rotate(3 * pi / 2);
    default:
        return t;
    }
}

} // namespace vx::image
