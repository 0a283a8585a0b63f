#pragma once

#include "platform/graphics/Geometry.hpp"

#include <filesystem>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace vx::platform::graphics {
class Image;
}
namespace vx::platform::ui {
class View;
class Window;
}

namespace vx::render {

namespace ui = platform::ui;

// Draws a whole window through the cairo painter at a scale (pixels per point) into a bitmap.
std::shared_ptr<platform::graphics::Image> renderWindow(ui::Window& window, double scale = 1);
// The same written as a PNG file; false when it cannot be written.
bool renderWindowToPNG(ui::Window& window, const std::filesystem::path& path, double scale = 1);
// A snapshot of one view: it and its subviews drawn alone, at its bounds' size, by the same painter
// as the window. A hidden view is drawn all the same and stays hidden.
std::shared_ptr<platform::graphics::Image> renderView(ui::View& view, double scale = 1);
// Redraws only `dirty` (window points) of a bitmap the size of the window at the scale, as a host's
// frame does; the bitmap must be a cairo ARGB32 surface the caller owns.
void renderWindowRegion(ui::Window& window, cairo_surface_t* surface, double scale, ui::Rect dirty);

// Everything the renderer puts in place for the UI model: text measured through pango and the
// screens' image names resolved through the icon set.
void installRenderer();

} // namespace vx::render
