#pragma once

#include "platform/graphics/Geometry.hpp"

#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

namespace vx::platform::ui {
class Window;
}

namespace vx::render {

namespace ui = platform::ui;

// What a host keeps of a window between frames, as toolkits do: the pixels drawn last, and the part of
// them that is out of date. A frame draws only that part; scrolled content moves the pixels it has.
// Main thread.
class BackingStore {
public:
    BackingStore();
    ~BackingStore();
    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;

    // Pixels for a window of that size (points) at a scale (pixels per point); anything new is all out
    // of date.
    void resize(ui::Size points, double scale);
    // A region (window points) must be drawn again.
    void invalidate(ui::Rect rect);
    // The pixels of a region (window points) moved by `delta`, content scrolled: moved here when that
    // is whole pixels, else the region is drawn again. What was out of date there moves along; what no
    // pixel moved to is out of date. Whatever does not scroll over the region the caller invalidates.
    void move(ui::Rect rect, ui::Point delta);

    // What the next update draws, in window points.
    std::vector<ui::Rect> damage() const;
    bool isUpToDate() const;
    // Draws what is out of date; afterwards the pixels show the whole window.
    void update(ui::Window& window);

    // The window's picture (ARGB32, the window's size times the scale); null before resize.
    cairo_surface_t* surface() const { return surface_; }
    double scale() const { return scale_; }

private:
    cairo_surface_t* surface_ = nullptr;
    cairo_region_t* stale_;
    double scale_ = 1;
};

} // namespace vx::render
