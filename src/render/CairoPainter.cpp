/*
 * Implements the painter interface over one cairo context, so every call draws straight into that
 * context's target in its current transform and clip. Layers use a stack of alphas that runs
 * alongside cairo's group stack, so beginLayer and endLayer must pair. Images are turned into
 * cairo surfaces once and kept in surfaces_, keyed by the image's address, until the painter is
 * destroyed. Images that the icon set made are drawn again from their SVG at the current pixel
 * size, not scaled from their bitmap.
 */
#include "render/CairoPainter.hpp"

#include "platform/graphics/Image.hpp"
#include "render/IconSet.hpp"
#include "render/TextLayout.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vx::render {

CairoPainter::CairoPainter(cairo_t* cr) : cr_(cr) {}

// Releases every surface that surfaceOf put in surfaces_.
CairoPainter::~CairoPainter() {
    for (auto& [image, surface] : surfaces_)
        cairo_surface_destroy(surface);
}

void CairoPainter::save() {
    cairo_save(cr_);
}

void CairoPainter::restore() {
    cairo_restore(cr_);
}

void CairoPainter::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}

// The fields map in cairo's order (xx, yx, xy, yy, x0, y0), and the matrix is multiplied onto the
// current one, not put in its place.
void CairoPainter::concat(const ui::AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

void CairoPainter::clipRect(ui::Rect rect) {
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr_);
}

// The radius is clamped to half the shorter side, so a 100×20 rect with radius 15 gets r = 10 and
// fully round ends. The four arcs go clockwise in cairo's y-down space, starting at the top right.
// cairo_new_sub_path keeps the first arc from being joined by a line to any earlier current point.
void addRoundedRect(cairo_t* cr, ui::Rect rect, double radius) {
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0) {
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        return;
    }
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void CairoPainter::roundedPath(ui::Rect rect, double radius) {
    addRoundedRect(cr_, rect, radius);
}

void CairoPainter::clipRoundedRect(ui::Rect rect, double radius) {
    roundedPath(rect, radius);
    cairo_clip(cr_);
}

// Each alpha is pushed together with a cairo group, and the group's drawing is composited once at
// that alpha, so overlapping shapes inside it don't add their transparency.
void CairoPainter::beginLayer(double alpha) {
    layers_.push_back(alpha);
    cairo_push_group(cr_);
}

void CairoPainter::endLayer() {
    // An endLayer with no matching beginLayer does nothing, so it never pops a group that cairo
    // does not have.
    if (layers_.empty())
        return;
    const double alpha = layers_.back();
    layers_.pop_back();
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
}

void CairoPainter::setColor(ui::Color c) {
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
}

void CairoPainter::fillRect(ui::Rect rect, ui::Color color) {
    setColor(color);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(cr_);
}

void CairoPainter::fillRoundedRect(ui::Rect rect, double radius, ui::Color color) {
    setColor(color);
    roundedPath(rect, radius);
    cairo_fill(cr_);
}

void CairoPainter::strokeRoundedRect(ui::Rect rect, double radius, double width, ui::Color color) {
    setColor(color);
    // Inside the rect, as a layer border is.
    const double inset = width / 2;
    roundedPath({rect.x() + inset, rect.y() + inset, rect.width() - width, rect.height() - width},
                std::max(0.0, radius - inset));
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

// An empty or negative rect draws nothing, which also avoids a zero scale in the unit-circle trick
// below.
void CairoPainter::fillEllipse(ui::Rect rect, ui::Color color) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    setColor(color);
    cairo_save(cr_);
    cairo_translate(cr_, rect.midX(), rect.midY());
    cairo_scale(cr_, rect.width() / 2, rect.height() / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // The arc is already in device space when it is added, so restoring takes the translate and
    // scale off without losing the ellipse.
    cairo_restore(cr_);
    cairo_fill(cr_);
}

void CairoPainter::strokeLine(ui::Point from, ui::Point to, double width, ui::Color color) {
    setColor(color);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    cairo_stroke(cr_);
    // Sets the cap back to butt, cairo's default, so that later strokes such as strokeRoundedRect
    // do not get round caps.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

void CairoPainter::fillPolygon(const ui::Point* points, std::size_t count, ui::Color color) {
    // Fewer than three points enclose no area.
    if (count < 3)
        return;
    setColor(color);
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (std::size_t i = 1; i < count; ++i)
        cairo_line_to(cr_, points[i].x, points[i].y);
    cairo_close_path(cr_);
    cairo_fill(cr_);
}

// The cache lives as long as this painter, so an image is converted at most once per frame.
cairo_surface_t* CairoPainter::surfaceOf(const platform::graphics::Image& image) {
    if (auto it = surfaces_.find(&image); it != surfaces_.end())
        return it->second;
    // An upright image is painted from its own memory where that is cairo's layout (a drawn page).
    cairo_surface_t* surface = image.orientation() == platform::graphics::Orientation::Up
                                   ? image.cairoSurface()
                                   : image.upright()->newCairoSurface();
    surfaces_[&image] = surface;
    return surface;
}

void CairoPainter::drawImage(const platform::graphics::Image& image, ui::Rect rect, double alpha) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // Theme icons are drawn again from their SVG, sharp at any scale.
    if (const auto name = IconSet::shared().nameOf(image)) {
        // The icon is drawn into a group and painted once at the alpha, so the whole icon fades
        // evenly.
        if (alpha < 1)
            cairo_push_group(cr_);
        // A clear tint makes the icon set use the entry's own colour.
        IconSet::shared().draw(cr_, *name, rect, ui::Color::clear());
        if (alpha < 1) {
            cairo_pop_group_to_source(cr_);
            cairo_paint_with_alpha(cr_, alpha);
        }
        return;
    }
    cairo_surface_t* surface = surfaceOf(image);
    const double w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (w <= 0 || h <= 0)
        return;
    cairo_save(cr_);
    // The edge goes to whole pixels: images laid side by side (a page's tiles) then share each
    // pixel on their seam instead of each covering part of it, which let the ground show through.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr_);
    cairo_translate(cr_, rect.x(), rect.y());
    // This maps the image's pixel grid onto the rect. For example, a 200×100 surface in a 50×25
    // rect is scaled by 0.25.
    cairo_scale(cr_, rect.width() / w, rect.height() / h);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels past the border, so filtering at the rect's edge samples them
    // instead of transparent pixels.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
}

// The surface is tiled from the rect's origin at one surface pixel per user unit, not scaled to
// the rect.
void CairoPainter::drawPattern(const platform::graphics::Image& image, ui::Rect rect) {
    cairo_surface_t* surface = surfaceOf(image);
    cairo_save(cr_);
    cairo_translate(cr_, rect.x(), rect.y());
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
    cairo_rectangle(cr_, 0, 0, rect.width(), rect.height());
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CairoPainter::drawNamedImage(std::string_view name, ui::Rect rect, ui::Color tint) {
    IconSet::shared().draw(cr_, name, rect, tint);
}

void CairoPainter::drawText(std::string_view text, ui::Rect box, const ui::TextStyle& style) {
    // Only the style's font, colour, alignment, line break and line count reach the layout.
    TextLayout::draw(cr_, text, box, style.font, style.color, style.alignment, style.lineBreak,
                     style.numberOfLines);
}

} // namespace vx::render
