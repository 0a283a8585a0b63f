#pragma once

#include "platform/graphics/Geometry.hpp"

#include <vector>

typedef struct _GdkTexture GdkTexture;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _cairo_surface cairo_surface_t;

namespace vx::hosts::gtk {

// A picture shown as square tiles, each a texture kept until its pixels change. GTK compares a frame's
// nodes with the last frame's: a tile that is the same texture as before is not drawn again or sent to
// the display, so a spinner turning costs its own square, not the window. Main thread.
class SurfaceTiles {
public:
    static constexpr int kSide = 128; // pixels

    SurfaceTiles() = default;
    ~SurfaceTiles();
    SurfaceTiles(const SurfaceTiles&) = delete;
    SurfaceTiles& operator=(const SurfaceTiles&) = delete;

    // The pixels of a region (points, at `scale` pixels per point) are about to change.
    void changed(platform::ui::Rect rect, double scale);
    void changedAll();
    // The picture's tiles into the snapshot, `pixelsPerUnit` of its pixels to a widget unit; tiles
    // of changed pixels are made again from the ARGB32 image surface.
    void snapshot(GtkSnapshot* snapshot, cairo_surface_t* surface, double pixelsPerUnit);

    // Tiles made since the picture was last resized or dropped whole (for tests).
    std::size_t tilesMade() const { return made_; }

private:
    void drop();

    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<GdkTexture*> tiles_; // null: to be made
    std::size_t made_ = 0;
};

} // namespace vx::hosts::gtk
