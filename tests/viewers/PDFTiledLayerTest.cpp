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

namespace vx {
namespace {

using platform::graphics::Image;
using platform::ui::Rect;
using platform::ui::Size;

std::shared_ptr<Image> solid(std::uint8_t red, std::uint8_t blue) {
    return Image::fromPixels(1, 1, {red, 0, blue, 255}, true);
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
    struct ZoomCase {
        double zoom;
        int level;
    };
    for (const ZoomCase c : {ZoomCase{0.25, 1}, ZoomCase{1, 1}, ZoomCase{1.01, 2}, ZoomCase{2, 2},
                             ZoomCase{3, 4}, ZoomCase{5, 8}, ZoomCase{16, 16}, ZoomCase{100, 16}}) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(layer.levelScaleForZoom(c.zoom), c.level);
    }
}

TEST(PDFTiledLayerTest, DrawsOnlyTheVisibleTilesOffTheMainThreadAndLetsTheRestGo) {
    PDFTiledLayer layer(100);
    std::atomic<bool> drewOnMain{false};
    const auto mainId = std::this_thread::get_id();
    layer.setDrawFunction([&](Rect, double, int) {
        if (std::this_thread::get_id() == mainId)
            drewOnMain = true;
        return solid(255, 0);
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
        layer.setDrawFunction([](Rect, double, int) { return solid(255, 0); });
        layer.requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
        {
            PDFTiledLayer gone(100);
            gone.setDrawFunction([&](Rect, double, int) {
                ++goneDraws;
                return solid(0, 0);
            });
            gone.requestTiles(Rect(0, 0, 100, 100), Size{100, 100}, 1);
        }
        // The page changes before the old tile was drawn.
        layer.setDrawFunction([](Rect, double, int) { return solid(0, 255); });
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
    gone->setDrawFunction([&drawing, released](Rect, double, int) {
        drawing = true;
        released.wait();
        return solid(0, 0);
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
    later.setDrawFunction([](Rect, double, int) { return solid(255, 0); });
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
            layer->setDrawFunction([document](Rect, double, int) { return solid(255, 0); });
            document.reset();
            layer->requestTiles(Rect(0, 0, 400, 400), Size{400, 400}, 1);
            ASSERT_EQ(layer->pendingCount(), 16u);
            if (replaced)
                layer->setDrawFunction([](Rect, double, int) { return solid(0, 255); });
            else
                layer.reset();
            EXPECT_TRUE(open.expired()) << (replaced ? "content replaced" : "layer gone");
        }
    }
}

// A tile the page fills is the page's part as drawn; a tile at the page's edge is white beyond it.
TEST(PDFTiledLayerTest, ATileIsThePageWhereItCoversItAndWhiteBeyond) {
    const auto path = std::filesystem::temp_directory_path() / ("vx-pdf-tiles-" + std::to_string(::getpid()));
    tests::writeCairoPdf(path.string(), {{300, 400}}); // red
    const auto document = platform::graphics::PDFDocument::open(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(document);
    struct Case {
        const char* name;
        Rect tile;
        int redWidth, redHeight; // of the 256-pixel tile, from its top left
    };
    const Case cases[] = {
        {"inside", Rect(0, 0, 256, 256), 256, 256},
        {"at the right edge", Rect(256, 0, 256, 256), 44, 256},
        {"at the bottom right corner", Rect(256, 256, 256, 256), 44, 144},
        {"beyond the page", Rect(512, 0, 256, 256), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = PDFViewTiled::drawTile(document, 1, 1.0, c.tile, 1.0, 256);
        ASSERT_TRUE(tile);
        ASSERT_EQ(tile->pixelWidth(), 256);
        ASSERT_EQ(tile->pixelHeight(), 256);
        for (int y = 0; y < 256; y += 5)
            for (int x = 0; x < 256; x += 5) {
                const bool red = x < c.redWidth && y < c.redHeight;
                const std::array<std::uint8_t, 4> expected{255, std::uint8_t(red ? 0 : 255),
                                                           std::uint8_t(red ? 0 : 255), 255};
                ASSERT_EQ(tile->pixel(x, y), expected) << "at " << x << "," << y;
            }
    }
}

} // namespace
} // namespace vx
