#pragma once

#include "platform/graphics/Geometry.hpp"

namespace vx::image {

// The transforms that turn a w x h bitmap upright for an orientation (0 up .. 7 right mirrored),
// in an image context flipped as the upright redraws flip it, and the canvas each needs.
class OrientationTransform {
public:
    static bool isTransposed(int orientation) {
        return orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    }
    static platform::ui::Size canvas(int orientation, double w, double h) {
        return isTransposed(orientation) ? platform::ui::Size{h, w} : platform::ui::Size{w, h};
    }
    static platform::ui::AffineTransform transform(int orientation, double w, double h);
};

} // namespace vx::image
