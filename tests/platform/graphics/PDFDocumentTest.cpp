/*
 * Tests that PDFDocument opens PDF files written by the fixtures, reports each page's size,
 * rotation and encryption state, and draws pages into images at a given scale. It also checks that
 * page numbers outside the range and a zero scale are refused, that a drawn image is opaque and
 * stays unchanged when later pages are drawn, that passwords unlock encrypted files, and that
 * broken input is refused or opens without crashing. The fixture gives each test a folder, created
 * in SetUp and removed in TearDown, that the test writes its files into.
 */
#include "platform/graphics/PDFDocument.hpp"

#include "support/PdfFixtures.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vx::platform::graphics {
namespace {

class PDFDocumentTest : public ::testing::Test {
protected:
    // The folder is named after the process id, so test processes running at the same time do not
    // share files.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("vx-pdf-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(PDFDocumentTest, OpensPagesWithTheirSizesAndDrawsThemInTheirColours) {
    const std::string path = file("two.pdf");
    // The test expects the fixture to paint page 1 red and page 2 green, filling pages of 200x100
    // and 300x400 points.
    tests::writeCairoPdf(path, {{200, 100}, {300, 400}});
    auto document = PDFDocument::open(path);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->isEncrypted());
    EXPECT_FALSE(document->isLocked());
    ASSERT_EQ(document->pageCount(), 2);

    struct Case {
        int page;
        double width, height;
        std::array<std::uint8_t, 4> colour;
    };
    // Page numbers start at 1; each case lists the page's size in points and the colour expected
    // at its centre.
    for (const Case& c : {Case{1, 200, 100, {255, 0, 0, 255}}, Case{2, 300, 400, {0, 255, 0, 255}}}) {
        SCOPED_TRACE(c.page);
        auto geometry = document->page(c.page);
        ASSERT_TRUE(geometry);
        EXPECT_DOUBLE_EQ(geometry->width, c.width);
        EXPECT_DOUBLE_EQ(geometry->height, c.height);
        EXPECT_EQ(geometry->rotation, 0);
        // At scale 0.5 the 200x100 page becomes a 100x50 image, and its middle pixel (50, 25)
        // should be the page's colour.
        auto image = document->renderPage(c.page, 0.5);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), static_cast<int>(c.width / 2));
        EXPECT_EQ(image->pixelHeight(), static_cast<int>(c.height / 2));
        EXPECT_EQ(image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2), c.colour);
    }
    // With two pages, 0, 3 and -1 all fall outside 1..2, so both the page lookup and the drawing
    // return nothing.
    for (int outside : {0, 3, -1}) {
        EXPECT_FALSE(document->page(outside)) << outside;
        EXPECT_FALSE(document->renderPage(outside)) << outside;
    }
    // A zero scale is refused even for a page that exists.
    EXPECT_FALSE(document->renderPage(1, 0.0));
}

TEST_F(PDFDocumentTest, APageIsOpaqueShownFromItsOwnMemoryAndNeverChangesOnceDrawn) {
    const std::string path = file("framed.pdf");
    tests::writeFramedPdf(path, 200, 300, 5);
    tests::writeCairoPdf(file("solid.pdf"), {{200, 300}});
    auto document = PDFDocument::open(path);
    auto other = PDFDocument::open(file("solid.pdf"));
    ASSERT_TRUE(document && other);
    // A scale that leaves the frame's edges between pixels.
    const auto page = document->renderPage(1, 1.37);
    ASSERT_TRUE(page);
    // cairoSurface is called twice and each result is destroyed on its own; both surfaces must
    // point at the same pixel memory, so the image hands out its own buffer and not a copy.
    cairo_surface_t* shown = page->cairoSurface();
    cairo_surface_t* again = page->cairoSurface();
    EXPECT_EQ(cairo_image_surface_get_data(shown), cairo_image_surface_get_data(again))
        << "painted from a copy";
    cairo_surface_destroy(again);
    // The stride can be wider than four bytes per pixel, so the snapshot covers stride times
    // height bytes.
    const int stride = cairo_image_surface_get_stride(shown);
    const std::vector<std::uint8_t> before(cairo_image_surface_get_data(shown),
                                           cairo_image_surface_get_data(shown) +
                                               stride * page->pixelHeight());
    // Every pixel must have full alpha, even along the frame's edges at this scale.
    for (int y = 0; y < page->pixelHeight(); ++y)
        for (int x = 0; x < page->pixelWidth(); ++x)
            ASSERT_EQ(page->pixel(x, y)[3], 255) << "at " << x << "," << y;
    // Pages drawn later, of this document or another, of the same size or not, leave it as it was.
    for (int i = 0; i < 3; ++i) {
        // Drawing the other document, this page again at the same and a different scale, and a
        // part of it, must not write into the snapshot's memory.
        EXPECT_TRUE(other->renderPage(1, 1.37));
        EXPECT_TRUE(document->renderPage(1, 1.37));
        EXPECT_TRUE(document->renderPage(1, 2.0));
        EXPECT_TRUE(document->renderPageArea(1, 1.37, 0, 0, 50, 50));
    }
    // The shown image's bytes must match the snapshot taken before the later draws.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), cairo_image_surface_get_data(shown)));
    cairo_surface_destroy(shown);
}

TEST_F(PDFDocumentTest, ARotatedPageIsDrawnUpright) {
    const std::string path = file("rotated.pdf");
    // The checks below take each page as width, height and rotation: a 100x50 page turned 90
    // degrees, and one turned 180 degrees.
    tests::writeHandPdf(path, {{100, 50, 90}, {100, 50, 180}});
    auto document = PDFDocument::open(path);
    ASSERT_TRUE(document);
    auto turned = document->page(1);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->rotation, 90);
    // A quarter turn swaps the shown size: 100 by 50 points becomes 50 wide and 100 high.
    EXPECT_DOUBLE_EQ(turned->shownWidth(), 50);
    EXPECT_DOUBLE_EQ(turned->shownHeight(), 100);
    // At the default scale one point is one pixel, so the image is 50x100.
    auto image = document->renderPage(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 50);
    EXPECT_EQ(image->pixelHeight(), 100);
    EXPECT_EQ(document->page(2)->rotation, 180);
    // Empty pages come out as white paper.
    EXPECT_EQ(image->pixel(10, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(PDFDocumentTest, EncryptedDocumentsUnlockOnlyWithTheirPassword) {
    const std::string open = file("open.pdf");
    const std::string closed = file("closed.pdf");
    // The arguments after the pages request encryption, an empty user password and the owner
    // password "boss"; an empty user password lets the file open without unlocking.
    tests::writeHandPdf(open, {{100, 100, 0}}, true, "", "boss");
    tests::writeHandPdf(closed, {{100, 100, 0}, {100, 100, 0}}, true, "secret", "boss");

    auto emptyUser = PDFDocument::open(open);
    ASSERT_TRUE(emptyUser);
    EXPECT_TRUE(emptyUser->isEncrypted());
    EXPECT_FALSE(emptyUser->isLocked());
    EXPECT_EQ(emptyUser->pageCount(), 1);

    auto locked = PDFDocument::open(closed);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->isLocked());
    // A locked document reports no pages and refuses to look up or draw them until it is unlocked.
    EXPECT_EQ(locked->pageCount(), 0);
    EXPECT_FALSE(locked->page(1));
    EXPECT_FALSE(locked->renderPage(1));
    // The empty and the wrong password both fail; the user password unlocks here and the owner
    // password unlocks a fresh instance below.
    EXPECT_FALSE(locked->unlock(""));
    EXPECT_FALSE(locked->unlock("wrong"));
    EXPECT_TRUE(locked->unlock("secret"));
    EXPECT_EQ(locked->pageCount(), 2);
    EXPECT_TRUE(locked->renderPage(2));

    auto byOwner = PDFDocument::open(closed);
    ASSERT_TRUE(byOwner);
    EXPECT_TRUE(byOwner->unlock("boss"));
    EXPECT_EQ(byOwner->pageCount(), 2);
}

TEST_F(PDFDocumentTest, WhatIsNotAReadablePdfDoesNotOpen) {
    const std::string twoPages = file("source.pdf");
    tests::writeCairoPdf(twoPages, {{100, 100}, {100, 100}});
    std::ifstream in(twoPages, std::ios::binary);
    // The whole valid two-page file is read in so it can be cut below.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a document\n"},
        {"header only", "%PDF-1.4\n"},
        {"cut in the middle", bytes.substr(0, bytes.size() / 3)},
        {"garbage after header", "%PDF-1.7\n" + std::string(5000, '\x9f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("bad.pdf");
        // Every case overwrites the same file, truncating whatever the previous case left.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        auto document = PDFDocument::open(path);
        // Either refused outright, or (repaired from what is left) a document that never crashes.
        if (document) {
            // Each page is drawn at a small scale only to show that drawing does not crash; the
            // results are ignored.
            for (int page = 1; page <= document->pageCount(); ++page)
                (void)document->renderPage(page, 0.1);
        }
        // Only contents under 100 bytes must be refused, which covers the empty, text and
        // header-only cases; the 5000-byte garbage case may be repaired and opened.
        if (c.content.size() < 100) {
            EXPECT_FALSE(document);
        }
    }
    // A path that does not exist and an empty path both fail to open.
    EXPECT_FALSE(PDFDocument::open(file("missing.pdf")));
    EXPECT_FALSE(PDFDocument::open(""));
}

} // namespace
} // namespace vx::platform::graphics
