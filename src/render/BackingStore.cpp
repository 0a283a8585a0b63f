/*
 * Keeps a window's pixels in a cairo image surface at a device scale, together with a region of
 * the pixels that are out of date. resize() makes a new surface that is wholly out of date,
 * invalidate() adds to that region, and move() shifts pixels by whole device pixels inside a
 * rectangle, carrying their staleness with them. update() hands the out-of-date parts to
 * renderWindowRegion and starts a fresh region, while damage() reports the region in points.
 */
#include "render/BackingStore.hpp"

#include "render/PixelRects.hpp"
#include "render/WindowRenderer.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::render {

namespace {

// Clamps a pixel rectangle to the surface, never giving a negative size: {-5, 10, 20, 4} on a
// 10×10 surface becomes {0, 10, 10, 0}.
cairo_rectangle_int_t cut(cairo_rectangle_int_t r, int width, int height) {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.x + r.width), y1 = std::min(height, r.y + r.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Whole pixels or not at all: a part of a pixel cannot be moved.
bool whole(double pixels) {
    return std::fabs(pixels - std::round(pixels)) < 1e-6;
}

} // namespace

BackingStore::BackingStore() : stale_(cairo_region_create()) {}

BackingStore::~BackingStore() {
    cairo_region_destroy(stale_);
    if (surface_)
        cairo_surface_destroy(surface_);
}

// Rounds up so a partly covered pixel still gets one: 100.5 points at scale 2 gives 201 pixels,
// and a zero size still gives 1×1. With an unchanged size and scale, both the pixels and the stale
// region are kept.
void BackingStore::resize(ui::Size points, double scale) {
    const int width = std::max(1, int(std::ceil(points.width * scale))),
              height = std::max(1, int(std::ceil(points.height * scale)));
    if (surface_ && scale == scale_ && width == cairo_image_surface_get_width(surface_) &&
        height == cairo_image_surface_get_height(surface_))
        return;
    if (surface_)
        cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    scale_ = scale;
    const cairo_rectangle_int_t all{0, 0, width, height};
    // The new surface holds nothing drawn yet, so every pixel of it is out of date.
    cairo_region_destroy(stale_);
    stale_ = cairo_region_create_rectangle(&all);
}

void BackingStore::invalidate(ui::Rect rect) {
    if (!surface_ || rect.isEmpty())
        return;
    // Only the part inside the surface is recorded; a rectangle lying wholly outside adds nothing.
    const cairo_rectangle_int_t r = cut(touchedPixels(rect, scale_), cairo_image_surface_get_width(surface_),
                                        cairo_image_surface_get_height(surface_));
    if (r.width > 0 && r.height > 0)
        cairo_region_union_rectangle(stale_, &r);
}

void BackingStore::move(ui::Rect rect, ui::Point delta) {
    if (!surface_ || rect.isEmpty())
        return;
    const double dx = delta.x * scale_, dy = delta.y * scale_;
    // A shift of, say, 0.5 points at scale 1 falls between pixels, so the whole rectangle is drawn
    // again instead of being copied.
    if (!whole(dx) || !whole(dy)) {
        invalidate(rect);
        return;
    }
    const int width = cairo_image_surface_get_width(surface_),
              height = cairo_image_surface_get_height(surface_);
    const int mx = int(std::lround(dx)), my = int(std::lround(dy));
    const cairo_rectangle_int_t outer = cut(touchedPixels(rect, scale_), width, height);
    const cairo_rectangle_int_t inner = cut(coveredPixels(rect, scale_), width, height);
    // What was out of date moves with its pixels; where it was now shows pixels that were not (what
    // lies over the region the window invalidates again itself).
    cairo_region_t* carried = cairo_region_create_rectangle(&inner);
    cairo_region_intersect(carried, stale_);
    cairo_region_subtract_rectangle(stale_, &inner);
    cairo_region_translate(carried, mx, my);
    cairo_region_intersect_rectangle(carried, &inner);
    cairo_region_union(stale_, carried);
    cairo_region_destroy(carried);

    // The destination is inner shifted by the delta and clipped back to inner, so every pixel
    // copied has its source inside inner: with inner {0, 0, 100, 100} and a delta of (0, 10), to
    // is {0, 10, 100, 90}.
    cairo_region_t* target = cairo_region_create_rectangle(&inner);
    cairo_region_translate(target, mx, my);
    cairo_region_intersect_rectangle(target, &inner);
    cairo_rectangle_int_t to{0, 0, 0, 0};
    if (!cairo_region_is_empty(target))
        cairo_region_get_extents(target, &to);
    cairo_region_destroy(target);
    if (to.width > 0 && to.height > 0) {
        // Cairo needs a flush before its pixels are written directly and a mark_dirty afterwards;
        // without them, cached drawing could disagree with the memory.
        cairo_surface_flush(surface_);
        unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        const auto row = [&](int y) {
            std::memmove(data + std::size_t(y) * stride + std::size_t(to.x) * 4,
                         data + std::size_t(y - my) * stride + std::size_t(to.x - mx) * 4,
                         std::size_t(to.width) * 4);
        };
        // Rows in the order that reads each before it is overwritten.
        if (my > 0)
            for (int y = to.y + to.height - 1; y >= to.y; --y)
                row(y);
        else
            for (int y = to.y; y < to.y + to.height; ++y)
                row(y);
        cairo_surface_mark_dirty_rectangle(surface_, to.x, to.y, to.width, to.height);
    }
    // Where no pixel moved to: drawn again.
    cairo_region_t* uncovered = cairo_region_create_rectangle(&outer);
    cairo_region_subtract_rectangle(uncovered, &to);
    cairo_region_union(stale_, uncovered);
    cairo_region_destroy(uncovered);
}

std::vector<ui::Rect> BackingStore::damage() const {
    std::vector<ui::Rect> out;
    for (int i = 0, n = cairo_region_num_rectangles(stale_); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(stale_, i, &r);
        // Device pixels are divided by the scale back into points, so with scale 2 a 201-pixel
        // span becomes 100.5 points.
        out.push_back({r.x / scale_, r.y / scale_, r.width / scale_, r.height / scale_});
    }
    return out;
}

bool BackingStore::isUpToDate() const {
    return cairo_region_is_empty(stale_);
}

void BackingStore::update(ui::Window& window) {
    if (!surface_)
        return;
    // Taken first: what drawing invalidates belongs to the next frame.
    const auto rects = damage();
    cairo_region_destroy(stale_);
    stale_ = cairo_region_create();
    // Each part on its own while they are few; many small ones cost more walks of the tree than
    // their bounding box costs pixels.
    constexpr std::size_t fewParts = 8;
    if (rects.size() > fewParts) {
        ui::Rect all;
        for (const auto& r : rects)
            all = all.united(r);
        renderWindowRegion(window, surface_, scale_, all);
        return;
    }
    for (const auto& r : rects)
        renderWindowRegion(window, surface_, scale_, r);
}

} // namespace vx::render
