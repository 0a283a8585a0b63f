#pragma once

#include "platform/graphics/Geometry.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vx::render {

// Rectangles of window points as whole device pixels at a scale (pixels per point).

// The pixels a rectangle touches at all.
inline cairo_rectangle_int_t touchedPixels(platform::ui::Rect r, double scale) {
    const double x0 = std::floor(r.minX() * scale), y0 = std::floor(r.minY() * scale);
    return {int(x0), int(y0), int(std::ceil(r.maxX() * scale) - x0), int(std::ceil(r.maxY() * scale) - y0)};
}

// The pixels it covers whole: what is drawn over them alone decides their colour.
inline cairo_rectangle_int_t coveredPixels(platform::ui::Rect r, double scale) {
    const double x0 = std::ceil(r.minX() * scale), y0 = std::ceil(r.minY() * scale);
    return {int(x0), int(y0), std::max(0, int(std::floor(r.maxX() * scale) - x0)),
            std::max(0, int(std::floor(r.maxY() * scale) - y0))};
}

} // namespace vx::render
