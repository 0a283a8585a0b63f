#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vx {

// A tile: its level of detail (pixels per view unit) and its place in that level's grid.
struct PDFTileKey {
    double levelScale = 1;
    int column = 0;
    int row = 0;
    auto operator<=>(const PDFTileKey&) const = default;
};

// The tiled drawing behind a page: the visible part of a view is cut into square tiles at the level
// of detail the zoom needs, and each missing tile is drawn on the shared drawing queue, never on the
// main thread. The lowest level is the size the view is shown at when fitted, so a fitted page is
// drawn once, pixel for pixel as it is shown; zooming in draws the next level up. A drawn tile
// reaches the layer only while the layer lives and shows the same content it was asked for;
// anything drawn for content since replaced is dropped. Only tiles of the current level near the
// visible part are kept. The layer itself is the main thread's; waiting work refers to its drawing
// function only weakly, so a tile not yet drawn when the layer goes (or its content is replaced) is
// never drawn, and keeps no document open.
class PDFTiledLayer {
public:
    using Image = platform::graphics::Image;
    using Rect = platform::ui::Rect;
    using Size = platform::ui::Size;
    // Runs on the drawing queue: draws `tile` (view coordinates) at `levelScale` pixels per view
    // unit, `width` x `height` pixels from its top left (a tile at the edge covers only what is left
    // of the view), or less where the content ends. It must only use what it captured by value.
    using DrawFunction =
        std::function<std::shared_ptr<Image>(Rect tile, double levelScale, int width, int height)>;

    // Tiles appear without a fade.
    static double fadeDuration() { return 0.0; }
    // 512 for a screen whose larger side times its scale is below 512, else 1024.
    static int tileSizeForScreen(Size screen, double screenScale = 1.0);

    // Tiles sized for the application's screen.
    PDFTiledLayer();
    explicit PDFTiledLayer(int tileSize);
    ~PDFTiledLayer();
    PDFTiledLayer(const PDFTiledLayer&) = delete;
    PDFTiledLayer& operator=(const PDFTiledLayer&) = delete;

    int levelsOfDetail() const { return 5; }
    int levelsOfDetailBias() const { return 4; }
    int tileSize() const { return tileSize_; }
    // The level drawn for a zoom: `fitted` (the zoom the view is shown at when it fits its place)
    // times the next power of two at or above zoom / fitted, from 1 up to 2^bias.
    double levelScaleForZoom(double zoom, double fitted = 1.0) const;

    void setDrawFunction(DrawFunction draw);
    // The content changed: drawn and pending tiles are forgotten, late ones will be dropped.
    void setNeedsDisplay();
    // Hands a tile's drawing to the drawing queue: at once, or later (after a frame).
    using Handover = std::function<void(std::function<void()> draw)>;
    // Asks for the tiles covering `visible` (view coordinates, within `bounds`) at `zoom` (device
    // pixels per view unit; `fitted` as for levelScaleForZoom); tiles of other levels or away from
    // the visible part are let go. A tile asked is pending from now on; `handover`, when given, says
    // when its drawing starts.
    void requestTiles(Rect visible, Size bounds, double zoom, double fitted = 1.0,
                      const Handover& handover = {});
    // A memory warning: every drawn tile goes; the next request draws again.
    void dropTiles();
    // Runs on the main thread as each tile arrives, so its view draws it (until then the page shows
    // nothing new).
    void setTileArrived(std::function<void()> arrived) { state_->arrived = std::move(arrived); }

    struct Tile {
        Rect rect; // view coordinates
        std::shared_ptr<Image> image;
    };
    // Main thread only.
    const std::map<PDFTileKey, Tile>& tiles() const { return state_->tiles; }
    std::size_t pendingCount() const { return state_->pending.size(); }
    std::uint64_t generation() const { return state_->generation; }

    // Tests (main thread): hold the drawing so work can be replaced before it is drawn.
    static void holdDrawing(bool hold);

private:
    struct State {
        std::uint64_t generation = 0;
        std::map<PDFTileKey, Tile> tiles;
        std::set<PDFTileKey> pending;
        std::function<void()> arrived;
    };

    int tileSize_;
    // Shared with the drawing queue only weakly, so the layer alone decides how long it lives.
    std::shared_ptr<const DrawFunction> draw_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace vx
