#include "viewers/PDFTiledLayer.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/ui/Application.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx {

namespace {

// One serial queue draws for every page: poppler documents are not safe to draw from two threads, and
// work in order keeps the visible page's tiles ahead of nothing else. Waiting work holds no document
// (see requestTiles); the program stops the pool before it ends, so a tile being drawn then finishes,
// and lets its document go, before exit tears the PDF library down.
platform::dispatch::DispatchQueue& drawingQueue() {
    return platform::dispatch::serialQueue("pdf.tiles");
}

// Tests hold the drawing: work is kept back on the main thread, in order, until released.
struct DrawingHold {
    bool held = false;
    std::vector<std::function<void()>> work;
};
DrawingHold& drawingHold() {
    static DrawingHold hold;
    return hold;
}

void drawLater(std::function<void()> work) {
    auto& hold = drawingHold();
    if (hold.held)
        hold.work.push_back(std::move(work));
    else
        drawingQueue().async(std::move(work));
}

} // namespace

int PDFTiledLayer::tileSizeForScreen(Size screen, double screenScale) {
    if (!(screenScale > 0))
        screenScale = 1.0;
    return std::max(screen.width, screen.height) * screenScale < 512 ? 512 : 1024;
}

PDFTiledLayer::PDFTiledLayer()
    : PDFTiledLayer(tileSizeForScreen(platform::ui::Application::sharedApplication().screenBounds().size,
                                      platform::graphics::Screen::mainScale())) {}

PDFTiledLayer::PDFTiledLayer(int tileSize) : tileSize_(tileSize) {}

PDFTiledLayer::~PDFTiledLayer() = default;

double PDFTiledLayer::levelScaleForZoom(double zoom, double fitted) const {
    if (!(fitted > 0) || !std::isfinite(fitted))
        fitted = 1;
    const double ratio = zoom / fitted;
    if (!(ratio > 1))
        return fitted;
    const int steps = std::min(levelsOfDetailBias(), static_cast<int>(std::ceil(std::log2(ratio) - 1e-9)));
    return fitted * (1 << steps);
}

void PDFTiledLayer::setDrawFunction(DrawFunction draw) {
    draw_ = draw ? std::make_shared<const DrawFunction>(std::move(draw)) : nullptr;
    setNeedsDisplay();
}

void PDFTiledLayer::setNeedsDisplay() {
    ++state_->generation;
    state_->tiles.clear();
    state_->pending.clear();
}

void PDFTiledLayer::dropTiles() {
    setNeedsDisplay();
}

void PDFTiledLayer::requestTiles(Rect visible, Size bounds, double zoom, double fitted,
                                 const Handover& handover) {
    if (!draw_ || bounds.width <= 0 || bounds.height <= 0)
        return;
    const double level = levelScaleForZoom(zoom, fitted);
    const double side = tileSize_ / level; // one tile in view units
    const double x0 = std::max(0.0, visible.minX()), y0 = std::max(0.0, visible.minY());
    const double x1 = std::min(bounds.width, visible.maxX()), y1 = std::min(bounds.height, visible.maxY());
    if (x1 <= x0 || y1 <= y0)
        return;
    const int c0 = static_cast<int>(std::floor(x0 / side)), c1 = static_cast<int>(std::ceil(x1 / side));
    const int r0 = static_cast<int>(std::floor(y0 / side)), r1 = static_cast<int>(std::ceil(y1 / side));
    // The whole view in this level's pixels, rounded as a drawn page is.
    const int widthPixels = static_cast<int>(bounds.width * level + 0.5);
    const int heightPixels = static_cast<int>(bounds.height * level + 0.5);

    // Keep memory to what is on screen now, at this level.
    auto away = [&](const PDFTileKey& k) {
        return k.levelScale != level || k.column < c0 || k.column >= c1 || k.row < r0 || k.row >= r1;
    };
    std::erase_if(state_->tiles, [&](const auto& entry) { return away(entry.first); });

    for (int row = r0; row < r1; ++row) {
        for (int column = c0; column < c1; ++column) {
            const PDFTileKey key{level, column, row};
            const int width = std::min(tileSize_, widthPixels - column * tileSize_);
            const int height = std::min(tileSize_, heightPixels - row * tileSize_);
            if (width <= 0 || height <= 0 || state_->tiles.count(key) || state_->pending.count(key))
                continue;
            state_->pending.insert(key);
            const Rect asked{column * side, row * side, width / level, height / level};
            std::weak_ptr<State> weak = state_;
            // The drawing (and the document it holds) stays the layer's: work still waiting when the
            // layer goes, or when its content is replaced, finds nothing to draw with, and holds
            // nothing that must be closed on this queue's thread.
            std::weak_ptr<const DrawFunction> drawing = draw_;
            const std::uint64_t generation = state_->generation;
            auto work = [drawing, weak, generation, asked, level, width, height, key] {
                // Only the drawing is looked at here: the layer's state belongs to the main thread.
                const auto draw = drawing.lock();
                if (!draw)
                    return;
                std::shared_ptr<Image> image = (*draw)(asked, level, width, height);
                platform::foundation::MainLoop::main().post([weak, generation, key, asked, level, image] {
                    auto state = weak.lock();
                    if (!state || state->generation != generation || !state->pending.erase(key))
                        return;
                    // A tile where the content ends early covers only what was drawn; one with
                    // nothing to draw is kept empty, so it is not asked for again.
                    Rect rect = asked;
                    if (image)
                        rect.size = {image->pixelWidth() / level, image->pixelHeight() / level};
                    state->tiles[key] = Tile{rect, image};
                    if (state->arrived)
                        state->arrived();
                });
            };
            if (handover)
                handover([work = std::move(work)]() mutable { drawLater(std::move(work)); });
            else
                drawLater(std::move(work));
        }
    }
}

void PDFTiledLayer::holdDrawing(bool hold) {
    auto& drawing = drawingHold();
    drawing.held = hold;
    if (hold)
        return;
    for (auto& work : drawing.work)
        drawingQueue().async(std::move(work));
    drawing.work.clear();
}

} // namespace vx
