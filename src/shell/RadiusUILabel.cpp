/*
 * A label that paints its background as a filled rounded rectangle. `setBackgroundColor` keeps the
 * color for the fill and makes the label's own background clear, so only the rounded shape shows.
 * The corner radius falls back to 4 when unset, and the path is built from whole-number corner
 * points.
 */
#include "shell/RadiusUILabel.hpp"

#include "platform/graphics/Canvas.hpp"

namespace vx::shell {

using namespace platform::ui;

void RadiusUILabel::setBackgroundColor(Color color) {
    rectColor_ = color;
    // The color is kept for the fill and the label's own background is cleared, so it does not
    // paint square corners under the rounded shape.
    Label::setBackgroundColor(Color::clear());
}

void RadiusUILabel::drawRect(platform::graphics::Canvas& context, Rect rect) {
    // A radius of 0 becomes 4 and stays 4 for every later draw.
    if (radius_ == 0)
        radius_ = 4;
    drawRoundedRect(context, rect, radius_, rectColor_);
}

void RadiusUILabel::drawRoundedRect(platform::graphics::Canvas& c, Rect rect, int radius, Color color) {
    // Truncates toward zero through `long`, so for example 1.7 becomes 1.0 and -1.7 becomes -1.0.
    auto whole = [](double v) { return static_cast<double>(static_cast<long>(v)); };
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height(), r = radius;
    const double left = whole(x), top = whole(y), right = whole(x + w), bottom = whole(y + h);
    const double xr = whole(x + r), rightInner = whole(x + w - r), yr = whole(y + r),
                 bottomInner = whole(y + h - r);
    c.beginPath();
    // The path starts on the left edge just below the top-left corner, then runs clockwise: each
    // corner is an arc from its inner point on one edge to its inner point on the next.
    c.moveTo(left, yr);
    c.arcToPoint(left, top, xr, top, r);
    c.lineTo(rightInner, top);
    c.arcToPoint(right, top, right, yr, r);
    c.lineTo(right, bottomInner);
    c.arcToPoint(right, bottom, rightInner, bottom, r);
    c.lineTo(xr, bottom);
    c.arcToPoint(left, bottom, left, bottomInner, r);
    c.lineTo(left, yr);
    c.closePath();
    // Fills the closed path with the stored RGBA.
    c.fillPath({color.red, color.green, color.blue, color.alpha});
}

} // namespace vx::shell
