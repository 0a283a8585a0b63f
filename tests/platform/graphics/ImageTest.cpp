/*
 * Checks Image and Canvas. It covers how upright() turns each Orientation, PNG and JPEG encoding
 * and decoding, and cropping and resizing. It checks that pixel bytes become a libvips image once
 * under concurrent first use, and that cairo's premultiplied native-endian pixels become straight
 * RGBA. It also checks who owns memory that is shared with cairo surfaces. The letter fixture and
 * letters() let a test read an image as rows of letters, so a turn or flip shows as a reordering
 * of the strings. The Canvas tests draw bitmaps and paths and check the result through the same
 * pixel readers.
 */
#include "platform/graphics/Image.hpp"
#include "platform/graphics/Canvas.hpp"
#include "support/LetterImage.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

using namespace vx::platform::graphics;
using Pixel = std::array<std::uint8_t, 4>;

namespace {

std::shared_ptr<Image> fixture(Orientation o = Orientation::Up) {
    return vx::tests::LetterImage::make(o);
}

std::vector<std::string> letters(const Image& image) {
    return vx::tests::LetterImage::letters(image);
}

} // namespace

TEST(Image, UprightTurnsEachOrientationAsThePlatformShowedIt) {
    struct Case {
        Orientation o;
        std::vector<std::string> shown;
    } cases[] = {
        {Orientation::Up, {"ABC", "DEF"}},
        {Orientation::Down, {"FED", "CBA"}},
        {Orientation::Left, {"CF", "BE", "AD"}},  // a quarter anticlockwise
        {Orientation::Right, {"DA", "EB", "FC"}}, // a quarter clockwise
        {Orientation::UpMirrored, {"CBA", "FED"}},
        {Orientation::DownMirrored, {"DEF", "ABC"}},
        {Orientation::LeftMirrored, {"AD", "BE", "CF"}},  // transposed
        {Orientation::RightMirrored, {"FC", "EB", "DA"}}, // transversed
    };
    for (const auto& c : cases) {
        const auto image = fixture(c.o);
        // width() answers the shown width, so the three-by-two grid is two wide for orientations
        // that swap the axes.
        EXPECT_EQ(image->width(), isTransposed(c.o) ? 2 : 3);
        // upright() applies the orientation to the stored pixels, and the letter rows must match
        // the grid in the table.
        EXPECT_EQ(letters(*image->upright()), c.shown) << static_cast<int>(c.o);
    }
}

TEST(Image, PngKeepsPixelsAndAlphaJpegDecodes) {
    // The eight bytes are two RGBA pixels. The 128 alpha in the first pixel checks that PNG keeps
    // translucency, while the JPEG decoded below loses its alpha channel.
    auto image = Image::fromPixels(2, 1, {10, 20, 30, 128, 200, 100, 50, 255}, true);
    const auto back = Image::fromData(image->encodePNG());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->hasAlpha());
    EXPECT_EQ(back->pixel(0, 0), (Pixel{10, 20, 30, 128}));
    const auto jpeg = Image::fromData(image->encodeJPEG(95));
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(jpeg->hasAlpha());
    EXPECT_EQ(jpeg->pixelWidth(), 2);
    // Bytes in no known format, and empty data, give no image rather than a failure further on.
    EXPECT_FALSE(Image::fromData({1, 2, 3, 4}));
    EXPECT_FALSE(Image::fromData({}));
    EXPECT_FALSE(Image::fromFile("/nonexistent/x.png"));
}

TEST(Image, CropResizeAndAlpha) {
    auto image = fixture();
    // The crop rectangle is clipped to the image: starting at column 1 on a three-by-two image,
    // only columns 1 and 2 of both rows remain.
    EXPECT_EQ(letters(*image->cropped(1, 0, 5, 5)), (std::vector<std::string>{"BC", "EF"}));
    // A crop whose origin lies outside the image answers no image.
    EXPECT_FALSE(image->cropped(5, 5, 2, 2));
    const auto big = image->resized(30, 20);
    EXPECT_EQ(big->pixelWidth(), 30);
    EXPECT_EQ(big->pixelHeight(), 20);
    // Three bytes make one RGB pixel, and withAlpha adds an opaque alpha of 255.
    auto rgb = Image::fromPixels(1, 1, {1, 2, 3}, false);
    EXPECT_FALSE(rgb->hasAlpha());
    EXPECT_EQ(rgb->withAlpha()->pixel(0, 0), (Pixel{1, 2, 3, 255}));
}

// An image made from pixels becomes a libvips image only when an operation needs one; threads that
// need it first at the same moment all see the same pixels, and turned copies share them.
TEST(Image, PixelsBecomeALibraryImageOnceWhateverThreadAsksFirst) {
    const Image::Bytes rgba{10, 20, 30, 128, 200, 100, 50, 255, 0, 0, 0, 0, 255, 255, 255, 255};
    const auto image = Image::fromPixels(2, 2, rgba, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels(), rgba);
    // pixel() reads the stored pixels, not the turned view, so the turned copy still has the
    // second source pixel at (1,0).
    const auto turned = image->withOrientation(Orientation::Right);
    EXPECT_EQ(turned->pixel(1, 0), (Pixel{200, 100, 50, 255}));

    constexpr int threads = 6;
    std::array<Image::Bytes, threads> encoded;
    // The latch releases all six threads together, so they race to be the first to need the
    // library image. Even indexes encode the original and odd indexes encode the turned copy.
    std::latch start(threads);
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                encoded[i] = (i % 2 ? turned : image)->encodePNG();
            });
    }
    for (const auto& png : encoded) {
        const auto back = Image::fromData(png);
        ASSERT_TRUE(back);
        // The turned copy encodes the same stored bytes as the original, which shows the two share
        // the pixels.
        EXPECT_EQ(back->pixels(), rgba);
    }
    // A quarter clockwise puts the bottom-left source pixel at the top left: the fourth group of
    // the bytes, all zero.
    EXPECT_EQ(turned->upright()->pixel(0, 0), (Pixel{0, 0, 0, 0}));
    // Two by two RGB needs twelve bytes, so three bytes are rejected.
    EXPECT_FALSE(Image::fromPixels(2, 2, {1, 2, 3}, false));
}

// Cairo keeps premultiplied pixels in native-endian words; an image keeps straight RGB(A) bytes.
TEST(Image, CairoPixelsComeOverStraightInEachFormat) {
    struct Case {
        cairo_format_t format;
        std::uint32_t word; // one pixel as cairo holds it (A8: the byte)
        bool alpha;
        Pixel expected; // as pixel() reads it: opaque where the image keeps no alpha
    };
    const Case cases[] = {
        {CAIRO_FORMAT_ARGB32, 0xFF102030, true, {0x10, 0x20, 0x30, 0xFF}},
        {CAIRO_FORMAT_ARGB32, 0x80402010, true, {0x80, 0x40, 0x20, 0x80}},
        {CAIRO_FORMAT_ARGB32, 0x00000000, true, {0, 0, 0, 0}},
        {CAIRO_FORMAT_ARGB32, 0x80402010, false, {0x80, 0x40, 0x20, 0xFF}},
        {CAIRO_FORMAT_RGB24, 0x00102030, true, {0x10, 0x20, 0x30, 0xFF}},
        {CAIRO_FORMAT_A8, 0x7F, false, {0x7F, 0x7F, 0x7F, 0xFF}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels every failure inside this loop pass with its format and word.
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", word " << std::hex << c.word);
        // Two rows of three, with the stride's padding after each, so that rows and columns both count.
        cairo_surface_t* surface = cairo_image_surface_create(c.format, 3, 2);
        // The surface is flushed before it is written directly and marked dirty after, so cairo
        // sees the new pixels.
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Each row starts at its stride, which can exceed the row's pixel bytes. For A8,
                // three one-byte pixels sit in a wider row, so indexing by width alone would read
                // padding.
                unsigned char* at = data + y * stride;
                // A8 holds one byte per pixel. The expected case shows that byte read as grey in
                // all three channels, with full opacity.
                if (c.format == CAIRO_FORMAT_A8)
                    at[x] = static_cast<unsigned char>(c.word);
                else
                    reinterpret_cast<std::uint32_t*>(at)[x] = c.word;
            }
        cairo_surface_mark_dirty(surface);
        const auto image = Image::fromCairoSurface(surface, c.alpha);
        // The surface is destroyed right after conversion, so the image must not rely on the
        // test's reference to it.
        cairo_surface_destroy(surface);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixelWidth(), 3);
        ASSERT_EQ(image->pixelHeight(), 2);
        EXPECT_EQ(image->hasAlpha(), c.alpha);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(image->pixel(x, y), c.expected) << "at " << x << "," << y;
    }
}

TEST(Canvas, BitmapsAreUprightInBitmapContextsAndFlippedInImageContexts) {
    auto image = fixture();
    // With a bottom-left origin a bitmap lands upright. With a top-left origin the same call flips
    // it, so the rows come out swapped.
    auto bitmap = Canvas::create(3, 2, Canvas::Origin::BottomLeft);
    bitmap->setInterpolationQuality(InterpolationQuality::None);
    bitmap->drawBitmap(*image, 0, 0, 3, 2);
    EXPECT_EQ(letters(*bitmap->image()), (std::vector<std::string>{"ABC", "DEF"}));
    auto flipped = Canvas::create(3, 2, Canvas::Origin::TopLeft);
    flipped->setInterpolationQuality(InterpolationQuality::None);
    flipped->drawBitmap(*image, 0, 0, 3, 2);
    EXPECT_EQ(letters(*flipped->image()), (std::vector<std::string>{"DEF", "ABC"}));
    auto drawn = Canvas::create(2, 3, Canvas::Origin::TopLeft);
    drawn->setInterpolationQuality(InterpolationQuality::None);
    // drawImage applies the image's orientation, so even on a top-left canvas the turned fixture
    // shows the clockwise quarter turn from the table.
    drawn->drawImage(*fixture(Orientation::Right), 0, 0, 2, 3);
    EXPECT_EQ(letters(*drawn->image()), (std::vector<std::string>{"DA", "EB", "FC"}));
}

TEST(Canvas, ArcToPointRoundsACorner) {
    auto canvas = Canvas::create(20, 20, Canvas::Origin::TopLeft);
    canvas->beginPath();
    canvas->moveTo(0, 10);
    // The arc runs from (0,10) to (10,0) around the corner at the origin with radius 10, so the
    // filled shape leaves the top-left corner pixel uncovered.
    canvas->arcToPoint(0, 0, 10, 0, 10);
    canvas->lineTo(20, 0);
    canvas->lineTo(20, 20);
    canvas->lineTo(0, 20);
    canvas->closePath();
    canvas->fillPath({1, 1, 1, 1});
    const auto image = canvas->image();
    EXPECT_EQ(image->pixel(0, 0)[3], 0); // the corner is cut away
    EXPECT_EQ(image->pixel(10, 10)[3], 255);
    EXPECT_EQ(image->pixel(19, 0)[3], 255);
}

TEST(Image, CairosLayoutIsShownFromItsOwnMemoryAndReadAsStraightRgba) {
    struct Case {
        std::uint32_t word; // premultiplied ARGB32
        Pixel straight;
    };
    const Case cases[] = {
        {0xFF102030, {0x10, 0x20, 0x30, 0xFF}},
        {0x80402010, {0x80, 0x40, 0x20, 0x80}},
        {0x00000000, {0, 0, 0, 0}},
    };
    // Three columns of the three words, two rows, each row padded to 16 bytes.
    constexpr int stride = 16;
    // Each row is four words, three of them pixels. The filler in the fourth word must never show
    // up in a pixel read.
    auto memory = std::make_shared<std::vector<std::uint32_t>>(stride / 4 * 2, 0xDEADBEEF);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            (*memory)[static_cast<std::size_t>(y * stride / 4 + x)] = cases[x].word;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory->data());
    // The weak pointer tracks when the image and any surfaces have released the memory handed to
    // fromARGB32.
    std::weak_ptr<std::vector<std::uint32_t>> owner = memory;
    auto image = Image::fromARGB32(3, 2, stride, bytes, std::move(memory));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->hasAlpha());
    const auto decoded = Image::fromData(image->encodePNG()); // through libvips
    ASSERT_TRUE(decoded);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(image->pixel(x, y), cases[x].straight) << x << "," << y;
            // Both the direct pixel read and the PNG encoded through libvips must unpremultiply to
            // the same straight values.
            EXPECT_EQ(decoded->pixel(x, y), cases[x].straight) << x << "," << y;
        }

    // The painter's surface is that memory; a copy has the same words.
    cairo_surface_t* shown = image->cairoSurface();
    cairo_surface_t* copy = image->newCairoSurface();
    // cairoSurface() shows the caller's memory with its original stride, while newCairoSurface()
    // copies the words into fresh memory.
    EXPECT_EQ(cairo_image_surface_get_data(shown), bytes);
    EXPECT_EQ(cairo_image_surface_get_stride(shown), stride);
    EXPECT_NE(cairo_image_surface_get_data(copy), bytes);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(copy) +
                                                             y * cairo_image_surface_get_stride(copy))[x],
                      cases[x].word);
    cairo_surface_destroy(copy);
    // The memory lives while a surface shows it, however early the image goes.
    image.reset();
    // The shown surface still holds the memory after the image is released, so the second word of
    // its data is still readable until the surface is destroyed.
    EXPECT_FALSE(owner.expired());
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shown))[1], cases[1].word);
    cairo_surface_destroy(shown);
    EXPECT_TRUE(owner.expired());

    const std::uint32_t word = 0xFF000000;
    const auto* one = reinterpret_cast<const std::uint8_t*>(&word);
    // Two pixels need eight bytes per row, so a stride of four is too short. Null data and zero
    // width are rejected as well.
    EXPECT_FALSE(Image::fromARGB32(2, 1, 4, one, nullptr)) << "a stride shorter than a row";
    EXPECT_FALSE(Image::fromARGB32(1, 1, 4, nullptr, nullptr));
    EXPECT_FALSE(Image::fromARGB32(0, 1, 4, one, nullptr));
}

TEST(Canvas, AFinishedCanvasHandsItsOwnPixelsOver) {
    auto canvas = Canvas::create(4, 3, Canvas::Origin::TopLeft);
    canvas->fillRect(0, 0, 4, 3, {1, 0, 0, 1});
    canvas->fillRect(1, 1, 2, 1, {0, 0, 1, 0.5});
    canvas->fillRect(3, 0, 1, 3, {0, 1, 0, 0.25});
    // clear() drops the earlier fills, so only the second set of rectangles counts.
    canvas->clear();
    canvas->fillRect(0, 0, 3, 3, {1, 0, 0, 1});
    canvas->fillRect(1, 1, 2, 1, {0, 0, 1, 0.5});
    canvas->fillRect(3, 0, 1, 3, {0, 1, 0, 0.25}); // over nothing: stays translucent
    // image() copies the pixels now, and that copy is the reference for what finish hands over.
    const auto copied = canvas->image();
    // The canvas surface's memory address is captured before finish takes the canvas.
    const auto* memory = cairo_image_surface_get_data(cairo_get_target(canvas->cairo()));
    const auto finished = Canvas::finish(std::move(canvas));
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->pixelWidth(), 4);
    ASSERT_EQ(finished->pixelHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(finished->pixel(x, y), copied->pixel(x, y)) << x << "," << y;
    // The green fill at 0.25 alpha over cleared pixels gives 0.25·255 = 63.75, stored as 64.
    EXPECT_EQ(finished->pixel(3, 1)[3], 64);
    cairo_surface_t* shown = finished->cairoSurface();
    // The finished image's surface shows the canvas's own memory, with no copy made.
    EXPECT_EQ(cairo_image_surface_get_data(shown), memory);
    cairo_surface_destroy(shown);
    // Finishing a null canvas answers no image.
    EXPECT_FALSE(Canvas::finish(nullptr));
}
