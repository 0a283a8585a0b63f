/*
 * Draws a window or a single view through `CairoPainter` into cairo image surfaces.
 * `renderWindowRegion` does the real work: it snaps the dirty rect to pixels, paints black only
 * where no opaque part of the window will cover, then switches to point coordinates, clips and
 * lets the window paint. `renderWindow` and `renderWindowToPNG` draw the whole window into a new
 * ARGB32 surface. `renderView` draws one view's hierarchy, shifted to its own origin.
 * `installRenderer` connects text measuring and image names to the UI model.
 */
#include "render/WindowRenderer.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"
#include "render/CairoPainter.hpp"
#include "render/IconSet.hpp"
#include "render/PixelRects.hpp"
#include "render/TextLayout.hpp"

#include <cairo.h>

#include <cmath>

namespace vx::render {

void renderWindowRegion(ui::Window& window, cairo_surface_t* surface, double scale, ui::Rect dirty) {
    cairo_t* cr = cairo_create(surface);
    // Whole pixels, so that what is drawn again lines up with what stays.
    const cairo_rectangle_int_t area = touchedPixels(dirty, scale);
    // Black where nothing opaque of the window will be drawn: filling all of it first would cost
    // as much again as the window's own backgrounds.
    cairo_region_t* bare = cairo_region_create_rectangle(&area);
    for (const ui::Rect& part : window.opaqueParts()) {
        const cairo_rectangle_int_t covered = coveredPixels(part, scale);
        cairo_region_subtract_rectangle(bare, &covered);
    }
    // Every uncovered rectangle joins one path that is filled once; if opaque parts cover the
    // whole area, the path is empty and nothing turns black.
    for (int i = 0, n = cairo_region_num_rectangles(bare); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(bare, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_region_destroy(bare);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    // The black fill was done in pixel coordinates; from here on coordinates are in points. At
    // scale 2, a pixel area starting at x = 10 becomes x = 5.
    cairo_scale(cr, scale, scale);
    // The clip is the snapped pixel area, not `dirty`, so the edge pixels are painted whole.
    const ui::Rect points{area.x / scale, area.y / scale, area.width / scale, area.height / scale};
    cairo_rectangle(cr, points.x(), points.y(), points.width(), points.height());
    cairo_clip(cr);
    {
        CairoPainter painter(cr);
        window.paint(painter, points);
    }
    cairo_destroy(cr);
    // Flushed so the caller can read the pixels straight from the surface.
    cairo_surface_flush(surface);
}

namespace {

// Rounded up so partial pixels are kept: 100.5 × 40 points at scale 2 gives 201 × 80. The size is
// at least 1 × 1, so an empty rect still yields a surface.
cairo_surface_t* blankSurface(ui::Rect points, double scale) {
    const int w = static_cast<int>(std::ceil(points.width() * scale)),
              h = static_cast<int>(std::ceil(points.height() * scale));
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
}

cairo_surface_t* drawn(ui::Window& window, double scale) {
    cairo_surface_t* surface = blankSurface(window.bounds(), scale);
    renderWindowRegion(window, surface, scale, window.bounds());
    return surface;
}

// The surface's reference is dropped once the image has been made from it.
std::shared_ptr<platform::graphics::Image> imageOf(cairo_surface_t* surface) {
    auto image = platform::graphics::Image::fromCairoSurface(surface, false);
    cairo_surface_destroy(surface);
    return image;
}

} // namespace

std::shared_ptr<platform::graphics::Image> renderWindow(ui::Window& window, double scale) {
    return imageOf(drawn(window, scale));
}

std::shared_ptr<platform::graphics::Image> renderView(ui::View& view, double scale) {
    const ui::Rect b = view.bounds();
    cairo_surface_t* surface = blankSurface(b, scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // Shifts the view's bounds origin to the bitmap's top-left corner.
    cairo_translate(cr, -b.x(), -b.y());
    // Unhidden only for the draw, then set back to the state it had before.
    const bool hidden = view.isHidden();
    view.setHidden(false);
    {
        CairoPainter painter(cr);
        view.drawHierarchy(painter, b);
    }
    view.setHidden(hidden);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return imageOf(surface);
}

bool renderWindowToPNG(ui::Window& window, const std::filesystem::path& path, double scale) {
    cairo_surface_t* surface = drawn(window, scale);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    // The surface is destroyed whether or not the write succeeded.
    cairo_surface_destroy(surface);
    return ok;
}

void installRenderer() {
    TextLayout::installAsMeasurer();
    IconSet::shared().installAsImageProvider();
}

} // namespace vx::render
