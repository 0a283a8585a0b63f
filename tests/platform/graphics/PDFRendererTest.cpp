#include "platform/graphics/PDFDocument.hpp"

#include "support/PixelBlocks.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::platform::graphics {
namespace {

// A report-like page: a bold title, lines of small text, rules, translucent discs, and one corner
// square that tells whether the page came out turned or mirrored.
void drawReport(cairo_t* cr, double width) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 40, 40);
    cairo_fill(cr);
    cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.3);
    cairo_move_to(cr, 54, 70);
    cairo_show_text(cr, "Quarterly report");
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < 30; ++line) {
        cairo_move_to(cr, 54, 100 + line * 12.5);
        cairo_show_text(cr,
                        "The transfer of 412 files moved 38 MB between the devices; every byte compared.");
    }
    cairo_set_line_width(cr, 0.75);
    cairo_move_to(cr, 54, 90);
    cairo_line_to(cr, width - 54, 90);
    cairo_stroke(cr);
    for (int shape = 0; shape < 6; ++shape) {
        cairo_set_source_rgba(cr, 0.2 + 0.1 * shape, 0.5, 0.8 - 0.08 * shape, 0.8);
        cairo_arc(cr, 90 + shape * 62, 520, 20 + shape, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// Two pages of that report; the second carries a quarter turn. cairo writes no page rotation, so
// its page's type (not needed to find it) gives way to one of the same length.
std::string writeReports(const std::filesystem::path& path) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 600);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 2; ++page) {
        drawReport(cr, 612);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    std::stringstream in;
    in << std::ifstream(path, std::ios::binary).rdbuf();
    std::string bytes = in.str();
    const std::string page = "/Type /Page % 2"; // cairo's comment numbers the page
    if (const std::size_t second = bytes.find(page); second != std::string::npos)
        bytes.replace(second, page.size(), "/Rotate 90     ");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
}

// poppler's cairo output, which draws the pages now, against its own rasteriser, which drew them
// before: the same size, the same page, turned the same way; only antialiasing may differ.
TEST(PDFRendererTest, CairoDrawsWhatSplashDrewWithinAntialiasing) {
    const auto path =
        std::filesystem::temp_directory_path() / ("vx-pdf-renderers-" + std::to_string(::getpid()));
    auto document = PDFDocument::open(writeReports(path));
    std::filesystem::remove(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->page(2)->rotation, 90);
    for (const int number : {1, 2})
        for (const double scale : {0.5, 0.8578, 1.6732, 2.0}) {
            SCOPED_TRACE(testing::Message() << "page " << number << " at " << scale);
            const auto splash = document->renderPage(number, scale, PDFRenderer::Splash);
            const auto cairo = document->renderPage(number, scale, PDFRenderer::Cairo);
            ASSERT_TRUE(splash && cairo);
            ASSERT_EQ(cairo->pixelWidth(), splash->pixelWidth());
            ASSERT_EQ(cairo->pixelHeight(), splash->pixelHeight());
            const auto d = tests::compareBlocks(*cairo, *splash, 8);
            EXPECT_LT(d.mean, 3.0);
            EXPECT_LT(d.farShare, 0.03);
            // The red corner where the page's turn puts it: top left upright, top right turned.
            const int inset = static_cast<int>(10 * scale);
            const int x = number == 1 ? inset : cairo->pixelWidth() - 1 - inset;
            EXPECT_EQ(cairo->pixel(x, inset), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
            EXPECT_EQ(splash->pixel(x, inset), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

            // A tile is that page's part, pixel for pixel.
            const int tx = cairo->pixelWidth() / 3, ty = cairo->pixelHeight() / 4;
            const auto tile = document->renderPageArea(number, scale, tx, ty, 100, 80, PDFRenderer::Cairo);
            ASSERT_TRUE(tile);
            const auto whole = cairo->cropped(tx, ty, 100, 80);
            EXPECT_LT(tests::compareBlocks(*tile, *whole, 1).mean, 0.5);
        }
}

} // namespace
} // namespace vx::platform::graphics
