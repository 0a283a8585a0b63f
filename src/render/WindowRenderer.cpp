#include "render/WindowRenderer.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"
#include "render/CairoPainter.hpp"
#include "render/IconSet.hpp"
#include "render/TextLayout.hpp"

#include <cairo.h>

#include <cmath>

namespace vx::render {

void renderWindowRegion(ui::Window& window, cairo_surface_t* surface, double scale, ui::Rect dirty) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // Whole pixels, so that what is drawn again lines up with what stays.
    const ui::Rect area =
        ui::Rect(dirty.x() * scale, dirty.y() * scale, dirty.width() * scale, dirty.height() * scale)
            .integral();
    const ui::Rect points{area.x() / scale, area.y() / scale, area.width() / scale, area.height() / scale};
    cairo_rectangle(cr, points.x(), points.y(), points.width(), points.height());
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    {
        CairoPainter painter(cr);
        window.paint(painter, points);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

namespace {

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
    cairo_translate(cr, -b.x(), -b.y());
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
    cairo_surface_destroy(surface);
    return ok;
}

void installRenderer() {
    TextLayout::installAsMeasurer();
    IconSet::shared().installAsImageProvider();
}

} // namespace vx::render
