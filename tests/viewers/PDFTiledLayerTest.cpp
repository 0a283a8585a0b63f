#include "viewers/PDFTiledLayer.hpp"
#include "viewers/PDFViewTiled.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/graphics/PDFDocument.hpp"
#include "support/PdfFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>

namespace vx {
namespace {

using platform::graphics::Image;
using platform::ui::Rect;
using platform::ui::Size;

// A tile of one colour, of the size asked for.
std::shared_ptr<Image> solid(std::uint8_t red, std::uint8_t blue, int width, int height) {
    Image::Bytes pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {red, 0, blue, 255});
    return Image::fromPixels(width, height, std::move(pixels), true);
}

bool drain(const PDFTiledLayer& layer) {
    return platform::foundation::MainLoop::main().runUntil([&] { return layer.pendingCount() == 0; },
                                                           std::chrono::seconds(30));
}

// Releases the drawing thread even when an assertion leaves the test early.
struct Hold {
    Hold() { PDFTiledLayer::holdDrawing(true); }
    ~Hold() { PDFTiledLayer::holdDrawing(false); }
};

TEST(PDFTiledLayerTest, TileSizeFollowsTheScreenAndTheZoomPicksAPowerOfTwoLevel) {
    struct ScreenCase {
        Size screen;
        double scale;
        int tile;
    };
    for (const ScreenCase c :
         {ScreenCase{{320, 480}, 1, 512}, ScreenCase{{320, 480}, 2, 1024}, ScreenCase{{320, 480}, 0, 512},
          ScreenCase{{200, 255}, 2, 512}, ScreenCase{{768, 1024}, 1, 1024}}) {
        SCOPED_TRACE(c.screen.height * c.scale);
        EXPECT_EQ(PDFTiledLayer::tileSizeForScreen(c.screen, c.scale), c.tile);
    }
    PDFTiledLayer layer(512);
    EXPECT_EQ(layer.levelsOfDetail(), 5);
    EXPECT_EQ(layer.levelsOfDetailBias(), 4);
    EXPECT_EQ(PDFTiledLayer::fadeDuration(), 0.0);
    // A fitted page (here shown at 0.51 of its view, twice that on a screen of scale 2) is drawn at
    // the size shown; zooming in takes the next level up from there.
    struct ZoomCase {
        double zoom, fitted, level;
    };
    for (const ZoomCase c :
         {ZoomCase{0.25, 1, 1}, ZoomCase{1, 1, 1}, ZoomCase{1.01, 1, 2}, ZoomCase{2, 1, 2}, ZoomCase{3, 1, 4},
          ZoomCase{5, 1, 8}, ZoomCase{16, 1, 16}, ZoomCase{100, 1, 16}, ZoomCase{0.51, 0.51, 0.51},
          ZoomCase{0.3, 0.51, 0.51}, ZoomCase{0.6, 0.51, 1.02}, ZoomCase{5, 0.51, 8.16},
          ZoomCase{1.02, 1.02, 1.02}, ZoomCase{2, 1.02, 2.04}, ZoomCase{1, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.zoom << " fitted " << c.fitted);
        EXPECT_DOUBLE_EQ(layer.levelScaleForZoom(c.zoom, c.fitted), c.level);
    }
}

// The tiles at the view's right and bottom edges are asked for, and kept, only as large as the part
// of the view they cover, at the fitted level as at a zoomed one.
TEST(PDFTiledLayerTest, EdgeTilesAreOnlyAsLargeAsWhatTheyCover) {
    using Sizes = std::map<std::pair<int, int>, std::pair<int, int>>; // column, row -> pixels asked
    // 250 x 130 units in tiles of 100 pixels, one pixel a unit.
    const Sizes whole{{{0, 0}, {100, 100}}, {{1, 0}, {100, 100}}, {{2, 0}, {50, 100}},
                      {{0, 1}, {100, 30}},  {{1, 1}, {100, 30}},  {{2, 1}, {50, 30}}};
    struct Case {
        const char* name;
        double zoom, fitted;
        Sizes sizes;
    };
    const Case cases[] = {
        {"one pixel a unit", 1, 1, whole},
        {"fitted at half size", 0.5, 0.5, {{{0, 0}, {100, 65}}, {{1, 0}, {25, 65}}}},
        {"zoomed in from half size", 0.7, 0.5, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFTiledLayer layer(100);
        layer.setDrawFunction([](Rect, double, int w, int h) { return solid(255, 0, w, h); });
        layer.requestTiles(Rect(0, 0, 1000, 1000), Size{250, 130}, c.zoom, c.fitted);
        ASSERT_TRUE(drain(layer));
        Sizes sizes;
        const double level = layer.levelScaleForZoom(c.zoom, c.fitted);
        for (const auto& [key, tile] : layer.tiles()) {
            EXPECT_DOUBLE_EQ(key.levelScale, level);
            sizes[{key.column, key.row}] = {tile.image->pixelWidth(), tile.image->pixelHeight()};
            // Where it lies in the view: its pixels at this level, from its place in the grid.
            EXPECT_DOUBLE_EQ(tile.rect.x(), key.column * 100 / level);
            EXPECT_DOUBLE_EQ(tile.rect.width(), tile.image->pixelWidth() / level);
            EXPECT_DOUBLE_EQ(tile.rect.height(), tile.image->pixelHeight() / level);
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST(PDFTiledLayerTest, DrawsOnlyTheVisibleTilesOffTheMainThreadAndLetsTheRestGo) {
    PDFTiledLayer layer(100);
    std::atomic<bool> drewOnMain{false};
    const auto mainId = std::this_thread::get_id();
    layer.setDrawFunction([&](Rect, double, int w, int h) {
        if (std::this_thread::get_id() == mainId)
            drewOnMain = true;
        return solid(255, 0, w, h);
    });
    int arrived = 0; // each arrival asks the view to draw again
    layer.setTileArrived([&] { ++arrived; });
    layer.requestTiles(Rect(50, 50, 100, 100), Size{1000, 1000}, 1);
    EXPECT_EQ(layer.pendingCount(), 4u);
    ASSERT_TRUE(drain(layer));
    EXPECT_FALSE(drewOnMain);
    ASSERT_EQ(layer.tiles().size(), 4u);
    EXPECT_EQ(arrived, 4);
    EXPECT_EQ(layer.tiles().begin()->second.rect, Rect(0, 0, 100, 100));

    // Zoomed in twice: tiles of half the side at level 2; the level-1 tiles are let go.
    layer.requestTiles(Rect(500, 500, 50, 50), Size{1000, 1000}, 2);
    ASSERT_TRUE(drain(layer));
    ASSERT_EQ(layer.tiles().size(), 1u);
    EXPECT_EQ(layer.tiles().begin()->first, (PDFTileKey{2, 10, 10}));
    EXPECT_EQ(layer.tiles().begin()->second.rect, Rect(500, 500, 50, 50));

    // Outside the bounds nothing is drawn; a memory warning drops everything.
    layer.requestTiles(Rect(2000, 2000, 50, 50), Size{1000, 1000}, 2);
    EXPECT_EQ(layer.pendingCount(), 0u);
    layer.dropTiles();
    EXPECT_TRUE(layer.tiles().empty());
}

TEST(PDFTiledLayerTest, ATileDrawnForReplacedContentOrAGoneLayerNeverArrives) {
    PDFTiledLayer layer(100);
    std::atomic<int> goneDraws{0};
    {
        Hold hold;
        layer.setDrawFunction([](Rect, double, int w, int h) { return solid(255, 0, w, h); });
        layer.requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
        {
            PDFTiledLayer gone(100);
            gone.setDrawFunction([&](Rect, double, int w, int h) {
                ++goneDraws;
                return solid(0, 0, w, h);
            });
            gone.requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
        }
        // The page changes before the old tile was drawn.
        layer.setDrawFunction([](Rect, double, int w, int h) { return solid(0, 255, w, h); });
        layer.requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
    }
    ASSERT_TRUE(drain(layer));
    // Drain twice over: the stale answer was posted before the fresh one and must not linger.
    platform::foundation::MainLoop::main().poll();
    ASSERT_EQ(layer.tiles().size(), 1u);
    const auto pixel = layer.tiles().begin()->second.image->pixel(0, 0);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(goneDraws.load(), 0);
}

// A tile whose drawing ends after its layer went is dropped on the main thread; the layer's state
// is not reached from the drawing queue at all.
TEST(PDFTiledLayerTest, ATileFinishedAfterItsLayerWentIsDropped) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct Release {
        std::promise<void>& promise;
        ~Release() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseOnExit{release};
    std::atomic<bool> drawing{false};
    int goneArrivals = 0;
    auto gone = std::make_unique<PDFTiledLayer>(100);
    gone->setDrawFunction([&drawing, released](Rect, double, int w, int h) {
        drawing = true;
        released.wait();
        return solid(0, 0, w, h);
    });
    gone->setTileArrived([&goneArrivals] { ++goneArrivals; });
    gone->requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
    ASSERT_TRUE(platform::foundation::MainLoop::main().runUntil([&] { return drawing.load(); },
                                                                std::chrono::seconds(30)));
    gone.reset();
    release.set_value();

    // The queue draws in order: once a later layer's tile is in, the gone one's answer has been
    // through the main loop.
    PDFTiledLayer later(100);
    later.setDrawFunction([](Rect, double, int w, int h) { return solid(255, 0, w, h); });
    later.requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
    ASSERT_TRUE(drain(later));
    EXPECT_EQ(later.tiles().size(), 1u);
    EXPECT_EQ(goneArrivals, 0);
}

// Work still waiting on the drawing queue holds nothing of what it would draw: once its layer goes,
// or the content is replaced, the document the drawing used is let go at once, on the main thread,
// not whenever the queue comes to that work (as late as the process's end).
TEST(PDFTiledLayerTest, WaitingTilesKeepNoDocumentOfAGoneLayerOrReplacedContent) {
    for (const bool replaced : {false, true}) {
        auto document = std::make_shared<int>(0);
        const std::weak_ptr<int> open = document;
        auto layer = std::make_unique<PDFTiledLayer>(100);
        {
            Hold hold;
            layer->setDrawFunction([document](Rect, double, int w, int h) { return solid(255, 0, w, h); });
            document.reset();
            layer->requestTiles(Rect(0, 0, 400, 400), Size{400, 400}, 1);
            ASSERT_EQ(layer->pendingCount(), 16u);
            if (replaced)
                layer->setDrawFunction([](Rect, double, int w, int h) { return solid(0, 255, w, h); });
            else
                layer.reset();
            EXPECT_TRUE(open.expired()) << (replaced ? "content replaced" : "layer gone");
        }
    }
}

// A tile the page fills is the page's part as drawn; a tile at the page's edge is only the part the
// page covers, and one beyond the page is nothing (the view is white there).
TEST(PDFTiledLayerTest, ATileIsThePageWhereItCoversItAndNoLarger) {
    const auto path = std::filesystem::temp_directory_path() / ("vx-pdf-tiles-" + std::to_string(::getpid()));
    tests::writeCairoPdf(path.string(), {{300, 400}}); // red
    const auto document = platform::graphics::PDFDocument::open(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(document);
    struct Case {
        const char* name;
        Rect tile;
        int width, height; // pixels of red, from the tile's top left
    };
    const Case cases[] = {
        {"inside", Rect(0, 0, 256, 256), 256, 256},
        {"at the right edge", Rect(256, 0, 256, 256), 44, 256},
        {"at the bottom right corner", Rect(256, 256, 256, 256), 44, 144},
        {"beyond the page", Rect(512, 0, 256, 256), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = PDFViewTiled::drawTile(document, 1, 1.0, c.tile, 1.0, 256, 256);
        if (c.width == 0) {
            EXPECT_FALSE(tile);
            continue;
        }
        ASSERT_TRUE(tile);
        ASSERT_EQ(tile->pixelWidth(), c.width);
        ASSERT_EQ(tile->pixelHeight(), c.height);
        for (int y = 0; y < c.height; y += 5)
            for (int x = 0; x < c.width; x += 5)
                ASSERT_EQ(tile->pixel(x, y), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << x << "," << y;
    }
}

} // namespace
} // namespace vx
