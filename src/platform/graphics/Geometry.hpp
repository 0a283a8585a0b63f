/*
 * Plain value types for layout and drawing: points, sizes and rectangles whose edge queries accept
 * negative sizes, a six-number affine transform, colours, fonts, and the enums that views and
 * settings use. Rectangle operations return new values and never change the receiver. Transform
 * builders put each new step in front of the existing transform. The interface-orientation values
 * are fixed numbers because stored settings depend on them.
 */
#pragma once

#include <cmath>

namespace vx::platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // fmin/fmax let a negative size count: Rect(10, 0, -4, 1) has minX 6 and maxX 10.
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    // No normalising is needed here: Rect(10, 0, -4, 1) still gives midX 8.
    double midX() const { return origin.x + size.width * 0.5; }
    double midY() const { return origin.y + size.height * 0.5; }
    // Only a zero side counts as empty, so a rectangle with a negative width is not empty.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // The test is half-open: a point exactly on maxX or maxY lies outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // Widened to whole units, as pixel rectangles are.
    Rect integral() const {
        // Example: (0.5, 1.2, 2, 1) has minX 0.5 and minY 1.2, which floor to 0 and 1. maxX 2.5
        // and maxY 2.2 ceil to 3, giving (0, 1, 3, 2).
        const double x0 = std::floor(minX()), y0 = std::floor(minY());
        return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
    }
    bool intersects(const Rect& r) const {
        // The comparisons are strict, so rectangles that only share an edge do not intersect.
        return minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() && r.minY() < maxY();
    }
    // The part both share; an empty rectangle at this one's origin when they do not meet.
    Rect intersected(const Rect& r) const {
        const double x0 = std::fmax(minX(), r.minX()), y0 = std::fmax(minY(), r.minY());
        const double x1 = std::fmin(maxX(), r.maxX()), y1 = std::fmin(maxY(), r.maxY());
        // Edges that only touch give x1 == x0, which also falls to the empty result.
        if (x1 <= x0 || y1 <= y0)
            return {origin, {}};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Whether every point of `r` lies in this one (an empty `r` lies anywhere).
    bool contains(const Rect& r) const {
        return r.isEmpty() ||
               (r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY());
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    Rect united(const Rect& r) const {
        // Without these checks, a zero-size rectangle at the origin would stretch the union out to
        // (0, 0).
        if (isEmpty())
            return r;
        if (r.isEmpty())
            return *this;
        const double x0 = std::fmin(minX(), r.minX()), y0 = std::fmin(minY(), r.minY());
        return {x0, y0, std::fmax(maxX(), r.maxX()) - x0, std::fmax(maxY(), r.maxY()) - y0};
    }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

// Row-vector affine transform: x' = a x + c y + tx, y' = b x + d y + ty. Builders compose as the
// platform's did: translate/rotate/scale apply the new step before the existing transform.
struct AffineTransform {
    // Identity by default, so a value-initialised transform leaves points unchanged.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform makeRotation(double angle) {
        const double s = std::sin(angle), co = std::cos(angle);
        // In a y-up space a positive angle turns counter-clockwise; with y down it turns clockwise
        // on screen.
        return {co, s, -s, co, 0, 0};
    }
    // this followed by t
    AffineTransform concat(const AffineTransform& t) const {
        // Row-vector product this × t, so a point goes through this first and then through t.
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // Example: identity().scale(2, 2).translate(5, 0) moves (0, 0) to (5, 0) and then scales it,
    // giving tx 10 and apply((0,0)) = (10, 0).
    AffineTransform translate(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    AffineTransform scale(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform rotate(double angle) const { return makeRotation(angle).concat(*this); }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Undoes this; a transform that flattens the plane (no inverse) gives the identity.
    AffineTransform inverted() const {
        // Example: makeScale(2, 4) has det 8 and inverts to a 0.5, d 0.25.
        const double det = a * d - b * c;
        if (det == 0)
            return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    // Exact floating-point comparison, so rounding noise from rotate(0)-style steps could fail it.
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
};

struct Color {
    // The default alpha is 0, which makes a default Color transparent, while rgb() and white()
    // default to opaque.
    double red = 0, green = 0, blue = 0, alpha = 0;
    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    bool operator==(const Color&) const = default;
};

struct Font {
    // Default-constructed fonts are 17 points, while systemFontSize() gives 14.
    double pointSize = 17;
    bool bold = false;
    static double systemFontSize() { return 14; }
    static Font systemFont(double size) { return {size, false}; }
    static Font boldSystemFont(double size) { return {size, true}; }
    bool operator==(const Font&) const = default;
};

// Single-bit flags meant to be OR-ed together in an unsigned mask.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

enum class ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4 };
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4
};

// The platform's interface-orientation numbers, kept because settings store them.
enum class InterfaceOrientation {
    // These numbers are persisted, so they must not be renumbered.
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

inline bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}
inline bool isLandscape(InterfaceOrientation o) {
    // Anything that is not one of the two portrait values counts as landscape, including a number
    // outside the four listed.
    return !isPortrait(o);
}

} // namespace vx::platform::ui
