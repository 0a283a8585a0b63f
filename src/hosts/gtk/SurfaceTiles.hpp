#pragma once

#include "platform/graphics/Geometry.hpp"

#include <vector>

typedef struct _GskRenderNode GskRenderNode;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _cairo_surface cairo_surface_t;

namespace vx::hosts::gtk {

// A picture shown as square tiles, each a render node kept until its pixels change. GTK compares a
// frame's nodes with the last frame's: a tile that is the same node as before is not drawn again or sent
// to the display, so a spinner turning costs its own square, not the window. The nodes hold cairo
// pictures, not textures: GTK's cairo renderer converts a texture's every pixel through floats to draw
// it, on every frame and for every tile, changed or not. Main thread.
class SurfaceTiles {
public:
    static constexpr int kSide = 128; // pixels

    SurfaceTiles() = default;
    ~SurfaceTiles();
    SurfaceTiles(const SurfaceTiles&) = delete;
    SurfaceTiles& operator=(const SurfaceTiles&) = delete;

    // The pixels of a region (points, at `scale` pixels per point) may have changed.
    void changed(platform::ui::Rect rect, double scale);
    void changedAll();
    // The picture's tiles into the snapshot, `pixelsPerUnit` of its pixels to a widget unit. A tile that
    // may have changed is made again from the ARGB32 image surface only if its pixels differ: a region
    // drawn again the same (an animation frame of the whole window over a fade of one pane, a spinner
    // between two steps) keeps its textures and never reaches the display.
    // The first frame of a new size shows the picture as one node and makes no tile.
    void snapshot(GtkSnapshot* snapshot, cairo_surface_t* surface, double pixelsPerUnit);

    // Tiles that may have changed are compared with the picture: those that came out the same are
    // current again. False when no tile differs, and the picture needs no frame.
    bool settle(cairo_surface_t* surface);

    // Tiles made since the picture was last resized (for tests).
    std::size_t tilesMade() const { return made_; }

private:
    struct Tile {
        GskRenderNode* node = nullptr;     // null: to be made
        cairo_surface_t* pixels = nullptr; // what the node shows, the tile's own pixels
        bool stale = false;                // may differ from the picture
    };
    void drop();
    void appendWhole(GtkSnapshot* snapshot, cairo_surface_t* surface) const;
    bool same(const Tile& tile, const unsigned char* data, int stride, int x, int y, int w, int h) const;

    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    double pixelsPerUnit_ = 0;
    std::vector<Tile> tiles_;
    std::size_t made_ = 0;
};

} // namespace vx::hosts::gtk
