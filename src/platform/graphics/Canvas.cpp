/*
 * Wraps a cairo image surface and its context, optionally flipping the y axis so the origin sits
 * at the bottom left. lastX_ and lastY_ shadow the path's current point, giving arcToPoint a start
 * when cairo reports none. Images become temporary cairo surfaces that are scaled onto a
 * destination rectangle and then released. finish() consumes the canvas and hands its pixels to an
 * Image.
 */
#include "platform/graphics/Canvas.hpp"

#include <cairo.h>

#include <cmath>

namespace vx::platform::graphics {

std::unique_ptr<Canvas> Canvas::create(int width, int height, Origin origin, Format format) {
    // Sizes outside 1 to 32767 on either side are refused.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return {};
    // Gray draws into an alpha-only surface, Rgb into one whose alpha byte is ignored, and Rgba
    // into premultiplied ARGB.
    const cairo_format_t cf = format == Format::Gray  ? CAIRO_FORMAT_A8
                              : format == Format::Rgb ? CAIRO_FORMAT_RGB24
                                                      : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* surface = cairo_image_surface_create(cf, width, height);
    // A failed create still returns an error surface, which must be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    return std::unique_ptr<Canvas>(new Canvas(surface, cr, width, height, origin, format));
}

Canvas::Canvas(cairo_surface_t* surface, cairo_t* cr, int width, int height, Origin origin, Format format)
    : surface_(surface), cr_(cr), width_(width), height_(height), origin_(origin), format_(format) {
    if (origin == Origin::BottomLeft) {
        cairo_matrix_t flip;
        // Maps y to height - y, so y = 0 lands on the bottom edge.
        cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
        cairo_set_matrix(cr_, &flip);
    }
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Canvas::save() {
    cairo_save(cr_);
}
void Canvas::restore() {
    cairo_restore(cr_);
}
void Canvas::translate(double x, double y) {
    cairo_translate(cr_, x, y);
}
void Canvas::rotate(double angle) {
    cairo_rotate(cr_, angle);
}
void Canvas::scale(double sx, double sy) {
    cairo_scale(cr_, sx, sy);
}

// Multiplies onto the current transform rather than replacing it.
void Canvas::concat(double a, double b, double c, double d, double tx, double ty) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, a, b, c, d, tx, ty);
    cairo_transform(cr_, &m);
}

namespace {

cairo_filter_t filterFor(InterpolationQuality q) {
    switch (q) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_FAST;
    case InterpolationQuality::High:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_GOOD;
    }
}

// Scales the sw by sh source onto the w by h rectangle at x, y: 100 by 50 pixels into 200 by 100
// scales by 2 on each axis. With flipRows the origin moves to y + h and the vertical scale is
// negated, so the first source row lands at the rectangle's far edge.
void paintSurface(cairo_t* cr, cairo_surface_t* src, double x, double y, double w, double h, int sw, int sh,
                  bool flipRows, InterpolationQuality q) {
    cairo_save(cr);
    if (flipRows) {
        cairo_translate(cr, x, y + h);
        cairo_scale(cr, w / sw, -h / sh);
    } else {
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / sw, h / sh);
    }
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, filterFor(q));
    // Padding repeats edge pixels so filtering does not blend the border with transparency; the
    // clip then bounds drawing to the source rectangle.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, sw, sh);
    cairo_clip(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

void Canvas::drawBitmap(const Image& image, double x, double y, double w, double h) {
    cairo_surface_t* src = image.cairoSurface();
    // Bitmaps always draw with flipped rows, whatever the canvas origin.
    paintSurface(cr_, src, x, y, w, h, image.pixelWidth(), image.pixelHeight(), true, quality_);
    cairo_surface_destroy(src);
}

void Canvas::drawImage(const Image& image, double x, double y, double w, double h) {
    // A non-Up orientation draws an upright copy. Rows flip only on a bottom-left canvas, so the
    // picture appears upright in flipped coordinates.
    const auto up = image.orientation() == Orientation::Up ? nullptr : image.upright();
    const Image& shown = up ? *up : image;
    cairo_surface_t* src = shown.cairoSurface();
    paintSurface(cr_, src, x, y, w, h, shown.pixelWidth(), shown.pixelHeight(), origin_ == Origin::BottomLeft,
                 quality_);
    cairo_surface_destroy(src);
}

void Canvas::fillRect(double x, double y, double w, double h, Rgba c) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    // An alpha-only surface has no colour, so the channel average becomes coverage: r 1, g 0.5, b
    // 0 gives 0.5, and c.a is ignored. SOURCE then replaces pixels instead of blending.
    if (format_ == Format::Gray)
        cairo_set_source_rgba(cr_, 0, 0, 0, (c.r + c.g + c.b) / 3.0);
    else
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    cairo_set_operator(cr_, format_ == Format::Gray ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Canvas::clear() {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void Canvas::beginPath() {
    cairo_new_path(cr_);
}

void Canvas::moveTo(double x, double y) {
    cairo_move_to(cr_, x, y);
    // Kept as the fallback start for arcToPoint.
    lastX_ = x;
    lastY_ = y;
}

void Canvas::lineTo(double x, double y) {
    cairo_line_to(cr_, x, y);
    lastX_ = x;
    lastY_ = y;
}

// Draws a line to where a circle of radius r touches the first leg, then an arc to where it
// touches the second. Example: start (0, 0), corner (10, 0), end (10, 10), r 2. Half the corner
// angle is 45 degrees and dist is 2, giving tangent points (8, 0) and (10, 2) and centre (8, 2).
// The cross product is -100, so cairo_arc runs from -90 to 0 degrees.
void Canvas::arcToPoint(double x1, double y1, double x2, double y2, double r) {
    double x0 = lastX_, y0 = lastY_;
    if (cairo_has_current_point(cr_))
        cairo_get_current_point(cr_, &x0, &y0);
    const double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double cross = ax * by - ay * bx;
    // No radius, a zero-length leg or collinear legs leave no corner to round, so a straight line
    // goes to the corner.
    if (r <= 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-12) {
        lineTo(x1, y1);
        return;
    }
    const double cosTheta = (ax * bx + ay * by) / (la * lb);
    const double half = std::acos(std::fmax(-1.0, std::fmin(1.0, cosTheta))) / 2;
    const double dist = r / std::tan(half); // from the corner to each tangent point
    const double t0x = x1 + ax / la * dist, t0y = y1 + ay / la * dist;
    const double t1x = x1 + bx / lb * dist, t1y = y1 + by / lb * dist;
    // The centre lies along the bisector, r / sin(half) from the corner.
    const double bisx = ax / la + bx / lb, bisy = ay / la + by / lb;
    const double bl = std::hypot(bisx, bisy);
    const double cd = r / std::sin(half);
    const double cx = x1 + bisx / bl * cd, cy = y1 + bisy / bl * cd;
    const double a0 = std::atan2(t0y - cy, t0x - cx), a1 = std::atan2(t1y - cy, t1x - cx);
    cairo_line_to(cr_, t0x, t0y);
    if (cross > 0)
        cairo_arc_negative(cr_, cx, cy, r, a0, a1);
    else
        cairo_arc(cr_, cx, cy, r, a0, a1);
    lastX_ = t1x;
    lastY_ = t1y;
}

void Canvas::addRect(double x, double y, double w, double h) {
    cairo_rectangle(cr_, x, y, w, h);
    lastX_ = x;
    lastY_ = y;
}

void Canvas::closePath() {
    cairo_close_path(cr_);
}

// Fills with whatever operator is in effect and consumes the path; gray canvases use the channel
// average as alpha, as in fillRect.
void Canvas::fillPath(Rgba c) {
    if (format_ == Format::Gray)
        cairo_set_source_rgba(cr_, 0, 0, 0, (c.r + c.g + c.b) / 3.0);
    else
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    cairo_fill(cr_);
}

void Canvas::clip() {
    cairo_clip(cr_);
}

void Canvas::drawText(const std::string& text, double x, double y, double w, double h, double fontSize,
                      Rgba c) {
    // Empty text or a box with no width draws nothing.
    if (text.empty() || w <= 0)
        return;
    cairo_save(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_clip(cr_);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, fontSize);
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    std::string shown = text;
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, shown.c_str(), &ext);
    // Too-wide text loses trailing bytes until text plus an ellipsis fits. If even the ellipsis
    // alone is too wide, shown ends empty and nothing visible is drawn.
    if (ext.x_advance > w) {
        // Cut at the tail, on character boundaries, and mark the cut.
        while (!shown.empty()) {
            do
                shown.pop_back();
            while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80);
            const std::string candidate = shown + "\u2026";
            cairo_text_extents(cr_, candidate.c_str(), &ext);
            if (ext.x_advance <= w) {
                shown = candidate;
                break;
            }
        }
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    // The baseline sits one ascent below y, so the text's top meets the box's top.
    cairo_move_to(cr_, x, y + fe.ascent);
    cairo_show_text(cr_, shown.c_str());
    cairo_restore(cr_);
}

std::shared_ptr<Image> Canvas::image() const {
    return Image::fromCairoSurface(surface_, format_ == Format::Rgba);
}

std::shared_ptr<Image> Canvas::finish(std::unique_ptr<Canvas> canvas) {
    if (!canvas)
        return {};
    if (canvas->format_ != Format::Rgba)
        return canvas->image();
    // Flushes pending drawing, then takes a reference of its own so the pixel memory outlives the
    // canvas released on the next line; that reference travels with the pixel pointer into the
    // Image.
    cairo_surface_flush(canvas->surface_);
    std::shared_ptr<cairo_surface_t> kept(cairo_surface_reference(canvas->surface_), cairo_surface_destroy);
    canvas.reset();
    return Image::fromARGB32(
        cairo_image_surface_get_width(kept.get()), cairo_image_surface_get_height(kept.get()),
        cairo_image_surface_get_stride(kept.get()), cairo_image_surface_get_data(kept.get()), kept);
}

} // namespace vx::platform::graphics
