/*
 * Checks that renderPageArea draws just a rectangle of a page, given in pixels of the scaled page,
 * at the size and in the colours asked for. It also checks that an empty or negative rectangle, a
 * page outside the range and a zero scale are refused. writeHalvesPdf writes a one-page fixture,
 * and each test removes the file right after opening it, so drawing must depend on the opened
 * document alone.
 */
#include "platform/graphics/PDFDocument.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vx::platform::graphics {
namespace {

// One 200x100 page: the left half red, the right half blue.
std::string writeHalvesPdf() {
    // Both tests write this process-named path; they remove it before the next one writes it
    // again.
    const auto path = std::filesystem::temp_directory_path() / ("vx-pdf-area-" + std::to_string(::getpid()));
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 100, 100);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 100, 0, 100, 100);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The surface is finished so the PDF is fully written before its path is returned and opened.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return path.string();
}

TEST(PDFPageAreaTest, DrawsOnlyThePartAskedForAtTheScaleAskedFor) {
    const std::string path = writeHalvesPdf();
    auto document = PDFDocument::open(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(document);

    struct Case {
        const char* name;
        double scale;
        int x, y, w, h;
        std::uint8_t red, blue; // of the part's middle pixel
    };
    // The rectangle is in pixels of the scaled page; at scale 4 the 200x100 page is 800x400
    // pixels, so x = 600 lies in the blue half (points 150 on) and x = 100 in the red half (points
    // 25 on).
    const Case cases[] = {
        {"left half at scale 1", 1, 10, 10, 50, 50, 255, 0},
        {"right half at scale 1", 1, 120, 10, 50, 50, 0, 255},
        {"right half at scale 4 (pixels, not points)", 4, 600, 100, 64, 64, 0, 255},
        {"left half at scale 4", 4, 100, 100, 64, 64, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto part = document->renderPageArea(1, c.scale, c.x, c.y, c.w, c.h);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->pixelWidth(), c.w);
        EXPECT_EQ(part->pixelHeight(), c.h);
        // The middle pixel's component 0 is taken as red and component 2 as blue.
        const auto pixel = part->pixel(c.w / 2, c.h / 2);
        EXPECT_EQ(pixel[0], c.red);
        EXPECT_EQ(pixel[2], c.blue);
    }
}

TEST(PDFPageAreaTest, RefusesEmptyPartsAndPagesOutOfRange) {
    const std::string path = writeHalvesPdf();
    auto document = PDFDocument::open(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(document);
    // In order: zero width, a negative x, page 2 of a one-page file, and a zero scale.
    EXPECT_FALSE(document->renderPageArea(1, 1, 0, 0, 0, 10));
    EXPECT_FALSE(document->renderPageArea(1, 1, -5, 0, 10, 10));
    EXPECT_FALSE(document->renderPageArea(2, 1, 0, 0, 10, 10));
    EXPECT_FALSE(document->renderPageArea(1, 0, 0, 0, 10, 10));
}

} // namespace
} // namespace vx::platform::graphics
