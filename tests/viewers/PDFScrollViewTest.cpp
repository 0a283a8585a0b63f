/*
 * Tests PDFScrollView's fitting, zooming, tapping, tiling and rotation, and the touch handling of
 * PageScrollView's page strip. A FakeReader stands in for the parent delegate: it reports a fixed
 * 320x480 screen, counts requests for the bars, and stores one shared zoom for portrait and one
 * for landscape, which the first page shown in an orientation sets and later pages read. Each test
 * writes a three-page PDF (two tall pages, one wide) into a temporary directory, and the page
 * helper makes a 320x480 view showing one page. Tile tests run the main loop until the tiled layer
 * has no pending tiles.
 */
#include "viewers/PDFScrollView.hpp"
#include "viewers/PageScrollView.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"
#include "render/WindowRenderer.hpp"
#include "support/PdfFixtures.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace vx {
namespace {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

// Records the zooms the views store and the number of bar requests, so tests can read them back.
struct FakeReader : PDFScrollViewProtocol {
    float portrait = 0, landscape = 0;
    int hovers = 0;
    Size currentScreen() override { return {320, 480}; }
    void showHoverView() override { ++hovers; }
    void setDisplayScale(float s) override { portrait = s; }
    float displayScale() override { return portrait; }
    void setDisplayLandScale(float s) override { landscape = s; }
    float displayLandScale() override { return landscape; }
};

class PDFScrollViewTest : public ::testing::Test {
protected:
    // The directory name includes the process id, so separate test processes do not share files.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("vx-pdfscroll-" + std::to_string(::getpid()));
    void SetUp() override {
        // Resets the shared application, so state left by another test does not carry over.
        platform::ui::Application::sharedApplication().reset();
        std::filesystem::create_directories(dir_);
        // Red tall, green tall, blue wide.
        tests::writeCairoPdf(file("doc.pdf"), {{100, 400}, {100, 400}, {400, 100}});
        document = std::make_shared<UPDFDocument>(file("doc.pdf"), std::nullopt);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    std::shared_ptr<PDFScrollView> page(int index, bool portrait = true) {
        auto view = std::make_shared<PDFScrollView>(Rect(0, 0, 320, 480));
        view->setParentdelegate(&reader);
        view->displayDocument(document, index, portrait);
        return view;
    }
    // Returns false if tiles are still pending after 30 seconds.
    static bool drain(PDFViewTiled& tiled) {
        return platform::foundation::MainLoop::main().runUntil(
            [&] { return tiled.layer().pendingCount() == 0; }, std::chrono::seconds(30));
    }

    FakeReader reader;
    std::shared_ptr<UPDFDocument> document;
};

TEST_F(PDFScrollViewTest, PagesFitTheWidthZoomOutToFitAndAreCentred) {
    struct Case {
        int index;
        double minimum;
        Rect tiledFrame;
    };
    // A 100x400 page laid to 320 wide is 1280 high: it fits at 0.375 and is centred across.
    // A 400x100 page is 80 high at 320 wide: it fits at 1 (never above) and is centred down.
    for (const Case c : {Case{0, 0.375, Rect(100, 0, 120, 480)}, Case{2, 1.0, Rect(0, 200, 320, 80)}}) {
        SCOPED_TRACE(c.index);
        FakeReader fresh;
        // Each case starts from a reader with no stored zoom; otherwise the first case's zoom
        // would become the shared one and the second page would take it instead of fitting.
        reader = fresh;
        auto view = page(c.index);
        EXPECT_DOUBLE_EQ(view->minimumZoomScale(), c.minimum);
        EXPECT_DOUBLE_EQ(view->zoomScale(), c.minimum);
        // At 0.375 the 320x1280 laid-out page is 120x480, so (320-120)/2 = 100 on each side; the
        // wide page is 320x80, so (480-80)/2 = 200 above and below.
        EXPECT_EQ(view->imageView()->frame(), c.tiledFrame);
        // Page numbers are one-based, while the index is zero-based.
        EXPECT_EQ(view->imageView()->currentPage(), c.index + 1);
    }
}

TEST_F(PDFScrollViewTest, TheFirstPageOfAnOrientationSetsTheSharedZoomLaterPagesTakeIt) {
    auto first = page(0);
    EXPECT_FLOAT_EQ(reader.portrait, 0.375f);
    // A user zoom is stored as the shared portrait zoom, which is why the next page opens at 2.
    first->userZoomed(2);
    EXPECT_FLOAT_EQ(reader.portrait, 2.0f);

    auto second = page(1);
    EXPECT_DOUBLE_EQ(second->zoomScale(), 2);
    EXPECT_EQ(second->contentOffset(), (Point{0, 0}));

    // Landscape keeps its own.
    auto turned = page(1, false);
    // The first landscape page sets the landscape zoom to its own fit and leaves the portrait
    // value of 2 as it was.
    EXPECT_FLOAT_EQ(reader.landscape, 0.375f);
    EXPECT_FLOAT_EQ(reader.portrait, 2.0f);
    EXPECT_DOUBLE_EQ(turned->zoomScale(), 0.375);
}

TEST_F(PDFScrollViewTest, DoubleTapDoublesAroundTheTapThenReturnsSingleTapAsksForTheBars) {
    auto view = page(0);
    PDFViewTiled* tiled = view->imageView();
    // The point is in laid-out page units (the first page is 320x1280), so 640 is halfway down the
    // page.
    tiled->doubleTap({160, 640});
    EXPECT_EQ(reader.hovers, 1) << "a double tap delivers its single tap first";
    // The zoom doubles from the fitted 0.375 to 0.75.
    EXPECT_DOUBLE_EQ(view->zoomScale(), 0.75);
    const Point centre = view->convertToZoomView({view->bounds().midX(), view->bounds().midY()});
    EXPECT_NEAR(centre.x, 160, 1e-6);
    EXPECT_NEAR(centre.y, 640, 1e-6);
    EXPECT_FLOAT_EQ(reader.portrait, 0.75f) << "an animated zoom ends like a pinch";

    // A double tap on a zoomed page returns it to the minimum wherever it lands; it also delivers
    // one more single tap, so hovers reaches 2 here and 3 after the explicit single tap.
    view->imageView()->doubleTap({10, 10});
    EXPECT_DOUBLE_EQ(view->zoomScale(), 0.375);
    view->imageView()->singleTap({1, 1});
    EXPECT_EQ(reader.hovers, 3);
}

TEST_F(PDFScrollViewTest, TilesShowThePageAndAViewWithoutAPageIsWhite) {
    // A file with a PDF header but nothing else, so the document never opens.
    std::ofstream(file("broken.pdf")) << "%PDF-1.4 but nothing else";
    struct Case {
        const char* name;
        std::shared_ptr<UPDFDocument> document;
        int index;
        std::array<std::uint8_t, 3> colour;
    };
    const Case cases[] = {
        {"red first page", document, 0, {255, 0, 0}},
        {"blue third page", document, 2, {0, 0, 255}},
        {"index past the end", document, 7, {255, 255, 255}},
        {"document that did not open",
         std::make_shared<UPDFDocument>(file("broken.pdf"), std::nullopt),
         0,
         {255, 255, 255}},
        {"no document", nullptr, 0, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<PDFScrollView>(Rect(0, 0, 320, 480));
        view->displayDocument(c.document, c.index, true);
        PDFViewTiled* tiled = view->imageView();
        ASSERT_TRUE(tiled);
        // Laying out asks the layer for the visible tiles, and draining waits until they are
        // drawn.
        view->layoutSubviews();
        ASSERT_TRUE(drain(*tiled));
        ASSERT_FALSE(tiled->layer().tiles().empty());
        const auto& tile = tiled->layer().tiles().begin()->second;
        // Nothing is drawn over the view's own white where there is no page.
        if (c.colour == std::array<std::uint8_t, 3>{255, 255, 255}) {
            EXPECT_FALSE(tile.image);
            continue;
        }
        ASSERT_TRUE(tile.image);
        // Reads one pixel near the tile's top left, inside the page, to check the page's colour.
        const auto pixel = tile.image->pixel(10, 10);
        EXPECT_EQ(pixel[0], c.colour[0]);
        EXPECT_EQ(pixel[1], c.colour[1]);
        EXPECT_EQ(pixel[2], c.colour[2]);
    }
}

// A red page zoomed a third in is cut into tiles whose shared edge falls inside a pixel: on screen the
// page stays red straight across it, with no lighter line of the white beneath.
TEST_F(PDFScrollViewTest, AZoomedPageShowsNoLineBetweenItsTiles) {
    auto window = std::make_shared<platform::ui::Window>(Rect(0, 0, 320, 480));
    auto view = page(0);
    window->addSubview(view);
    // A zoom of 1.33 times the fit puts a tile boundary inside a screen pixel.
    view->setZoomScale(view->minimumZoomScale() * 1.33);
    view->layoutSubviews();
    PDFViewTiled* tiled = view->imageView();
    ASSERT_TRUE(drain(*tiled));
    // Once drawn, the next look (a scroll) lets the fitted page's own tile go.
    view->layoutSubviews();
    ASSERT_TRUE(drain(*tiled));
    ASSERT_GT(tiled->layer().tiles().size(), 1u) << "the visible part spans more than one tile";
    // A 320x480 RGB surface is drawn at scale 1 over the whole window, as the screen would show
    // it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 480);
    render::renderWindowRegion(*window, surface, 1, window->bounds());
    const auto shot = platform::graphics::Image::fromCairoSurface(surface, false);
    cairo_surface_destroy(surface);
    ASSERT_TRUE(shot);
    const Rect shown = tiled->convertRect(tiled->bounds(), window.get());
    const int x = static_cast<int>(shown.midX());
    // Walks down the tile's middle column, skipping the first and last rows, which may blend with
    // what lies around the page.
    for (int y = static_cast<int>(std::ceil(shown.minY())) + 1; y < std::min(479.0, shown.maxY() - 1); ++y) {
        const auto p = shot->pixel(x, y);
        // White has a green of 255 and the page is pure red, so any green above 2 means white
        // shows through between tiles.
        ASSERT_LE(int(p[1]), 2) << "row " << y << " is lighter";
    }
}

TEST_F(PDFScrollViewTest, RotationKeepsTheCentreAndAZoomAtTheMinimumRestoresTheMinimum) {
    auto view = page(0);
    // At the minimum zoom this returns 0, so that a rotation fits the page again instead of
    // keeping the old scale.
    EXPECT_EQ(view->scaleToRestoreAfterRotation(), 0);
    view->setZoomScale(3);
    view->setContentOffset({100, 300});
    const Point centre = view->pointToCenterAfterRotation();
    const double scale = view->scaleToRestoreAfterRotation();
    EXPECT_DOUBLE_EQ(scale, 3);

    // Turning to landscape: the frame changes and the zoom limits are recomputed before the centre
    // is restored.
    view->setFrame(Rect(0, 0, 480, 320));
    view->setMaxMinZoomScalesForCurrentBounds();
    view->restoreCenterPoint(centre, scale);
    const Point after = view->pointToCenterAfterRotation();
    EXPECT_NEAR(after.x, centre.x, 1e-6);
    EXPECT_NEAR(after.y, centre.y, 1e-6);

    // A centre near the edge is clamped into the content.
    view->restoreCenterPoint({0, 0}, 9);
    EXPECT_DOUBLE_EQ(view->zoomScale(), PDFScrollView::maximumZoom);
    EXPECT_EQ(view->contentOffset(), view->minimumContentOffset());
}

// Records the tag of each page button the strip reports as clicked.
struct StripRecorder : IPageScrollView {
    std::vector<int> tags;
    void clickPageScrollPage(platform::ui::Button& button) override { tags.push_back(button.tag()); }
};

TEST(PageScrollViewTest, AButtonJumpsAtTouchDownAndStillLetsTheStripScroll) {
    PageScrollView strip(Rect(0, 0, 320, 44));
    StripRecorder recorder;
    strip.setPageScrollViewDelegate(&recorder);
    auto button = std::make_shared<platform::ui::Button>();
    button->setTag(20003);
    auto label = std::make_shared<platform::ui::View>();
    // touchDown accepts touches on any view, but only a button makes the delegate jump to its
    // page, and only once, with tag 20003.
    EXPECT_TRUE(strip.touchDown(button.get()));
    EXPECT_TRUE(strip.touchDown(label.get()));
    EXPECT_EQ(recorder.tags, std::vector<int>{20003});
    // Touches on a button may be cancelled so the strip can scroll; touches on other views are not
    // cancelled.
    EXPECT_TRUE(strip.touchesShouldCancelInContentView(button.get()));
    EXPECT_FALSE(strip.touchesShouldCancelInContentView(label.get()));
}

} // namespace
} // namespace vx
