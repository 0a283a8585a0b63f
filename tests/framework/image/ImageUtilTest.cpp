/*
 * Checks the image helpers by feeding them small built images and reading pixels or letter layouts
 * back: size fitting, redrawing oriented images upright, scale-and-crop, overlaying a band, alpha
 * masks and borders, rounded corners, thumbnails and proportional scaling. Most orientation checks
 * draw the LetterImage fixture and compare `letters()` of the result against `uprightOf`, indexed
 * by the Orientation's integer value. `plain` supplies featureless images whose every byte is 90,
 * so a 90 read back means "base image" and 255 means something was drawn over it.
 */
#include "framework/image/ImageUtil.hpp"
#include "framework/image/Alpha.hpp"
#include "framework/image/Resize.hpp"
#include "framework/image/RoundedCorner.hpp"
#include "framework/image/UExtension.hpp"
#include "framework/image/UIImageFunctions.hpp"
#include "platform/graphics/Canvas.hpp"
#include "support/LetterImage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vx::image;
using vx::platform::graphics::Canvas;
using vx::platform::graphics::Image;
using vx::platform::graphics::InterpolationQuality;
using vx::platform::graphics::Orientation;
using vx::platform::ui::Rect;
using vx::platform::ui::Size;
using Pixel = std::array<std::uint8_t, 4>;

namespace {

// Returns the LetterImage fixture tagged with orientation `o`; its letters are laid out as rows
// "ABC" over "DEF", one pixel per letter, as the border check in the Alpha test shows.
std::shared_ptr<Image> fixture(Orientation o = Orientation::Up) {
    return vx::tests::LetterImage::make(o);
}

std::vector<std::string> letters(const Image& image) {
    return vx::tests::LetterImage::letters(image);
}

// Every channel byte is 90; there are 3 bytes per pixel, or 4 when `alpha` is set, so the buffer
// matches the layout that `fromPixels` is told.
std::shared_ptr<Image> plain(int w, int h, bool alpha = false) {
    return Image::fromPixels(
        w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * (alpha ? 4 : 3), 90), alpha);
}

// Expected letter rows after drawing the fixture upright, by orientation index: 1 reverses both
// rows and letters, 4 and 5 mirror one way, and 2, 3, 6 and 7 give three rows of two, i.e. width
// and height swap, which matches the transposed set in TransposedOrientations.
const std::vector<std::vector<std::string>> uprightOf = {
    {"ABC", "DEF"}, {"FED", "CBA"}, {"CF", "BE", "AD"}, {"DA", "EB", "FC"},
    {"CBA", "FED"}, {"DEF", "ABC"}, {"AD", "BE", "CF"}, {"FC", "EB", "DA"},
};

} // namespace

TEST(Resize, FittedSizesKeepTheImageInsideTheBox) {
    struct Case {
        Size image, bounds;
        int mode;
        Size fitted;
    } cases[] = {
        {{400, 300}, {100, 100}, 1, {100, 75}},  {{400, 300}, {100, 100}, 2, {100, 75}},
        {{400, 300}, {320, 480}, 1, {427, 320}}, {{400, 300}, {320, 480}, 2, {427, 320}},
        {{300, 400}, {320, 480}, 2, {320, 427}}, {{200, 200}, {50, 80}, 2, {50, 50}},
    };
    for (const auto& c : cases) {
        const auto image = plain(static_cast<int>(c.image.width), static_cast<int>(c.image.height));
        // The box is matched to the image's shape: for 400 x 300 in 320 x 480 the scale is
        // min(480/400, 320/300) = 1.0667, so 400 x 300 becomes 426.7 x 320, rounded to 427 x 320;
        // 200 x 200 in 50 x 80 takes min(50/200, 80/200) = 0.25, giving 50 x 50.
        EXPECT_EQ(Resize::newSizeWithContentMode(*image, c.mode, c.bounds), c.fitted)
            << c.image.width << "x" << c.image.height << " in " << c.bounds.width << "x" << c.bounds.height;
    }
    // Modes outside the supported ones, here 0 and 7, throw std::invalid_argument, with the mode
    // number in the message.
    EXPECT_THROW(Resize::newSizeWithContentMode(*plain(4, 3), 0, {10, 10}), std::invalid_argument);
    try {
        Resize::newSizeWithContentMode(*plain(4, 3), 7, {10, 10});
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unsupported content mode: 7");
    }
}

TEST(Resize, RedrawsEveryOrientationUpright) {
    for (int o = 0; o < 8; ++o) {
        const auto image = fixture(static_cast<Orientation>(o));
        const Size size{image->width(), image->height()};
        // Each fixture is redrawn at its own size with no interpolation, and the result must be
        // tagged Up with its letters already turned as uprightOf says.
        const auto out = Resize::resizedImage(*image, size, InterpolationQuality::None);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->orientation(), Orientation::Up);
        EXPECT_EQ(letters(*out), uprightOf[static_cast<std::size_t>(o)]) << "orientation " << o;
    }
}

TEST(ImageUtil, ScaleAndCropKeepsTheCentre) {
    // 400 x 300 to 100 x 100: drawn 133.33 x 100 from x = -16.67, so the outer 50 source columns
    // of each side (green) are cut and the next 30 (red) show as 10 points.
    std::vector<std::uint8_t> bytes;
    // Columns 0–49 and 350–399 are green (the part the crop should cut), 50–79 and 320–349 red
    // (the part that should survive), everything else black.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool cut = x < 50 || x >= 350;
            const bool kept = !cut && (x < 80 || x >= 320);
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(kept ? 255 : 0),
                                       static_cast<std::uint8_t>(cut ? 255 : 0), 0});
        }
    const auto image = Image::fromPixels(400, 300, bytes, false);
    const auto out = ImageUtil::imageByScalingAndCroppingForSize(*image, {100, 100});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 100);
    EXPECT_EQ(out->pixelHeight(), 100);
    // Output columns 0 and 99 land in the red bands: source column 50 maps to 50 × 1/3 − 16.67 =
    // 0, so columns 0–9 on each side are red and no green survives.
    for (int x : {0, 99}) {
        EXPECT_GT(out->pixel(x, 50)[0], 200) << x;
        EXPECT_LT(out->pixel(x, 50)[1], 60) << x;
    }
    // Output column 20 maps back to source column (20 + 16.67) × 3 = 110, in the black middle, so
    // red must be low.
    EXPECT_LT(out->pixel(20, 50)[0], 60);
    // An oriented image is cropped as it is seen.
    const auto turned = ImageUtil::imageByScalingAndCroppingForSize(*fixture(Orientation::Right), {2, 3});
    // The Right fixture is seen 2 wide and 3 tall, so a 2 x 3 target crops nothing and only the
    // upright turn shows in the letters.
    EXPECT_EQ(letters(*turned), uprightOf[3]);
}

TEST(ImageUtil, ResizedImageReturnsTheSameImageWhenItFits) {
    const Size bounds{320, 480};
    const ImagePtr small = plain(200, 100), exact = plain(480, 320), large = plain(640, 480);
    // Images that already fit the box, in either shape, come back as the same pointer, not a copy;
    // 480 x 320 counts as fitting a 320 x 480 box.
    EXPECT_EQ(ImageUtil::resizedImage(small, bounds), small);
    EXPECT_EQ(ImageUtil::resizedImage(exact, bounds), exact);
    const auto fitted = ImageUtil::resizedImage(large, bounds);
    ASSERT_TRUE(fitted);
    // 640 x 480 scales by min(480/640, 320/480) = 0.667 to 426.7 x 320, rounded to 427 x 320.
    EXPECT_EQ(fitted->pixelWidth(), 427);
    EXPECT_EQ(fitted->pixelHeight(), 320);
    EXPECT_EQ(ImageUtil::getImageResizeSize(nullptr, bounds), Size{});
    // The result is 30 x 20, not 20 x 30: the box is matched to the image's shape rather than used
    // as given.
    EXPECT_EQ(ImageUtil::getImageResizeSize(fixture(Orientation::Left).get(), {20, 30}), (Size{30, 20}));
}

TEST(ImageUtil, BandStaysInsideTheBase) {
    const auto base = plain(200, 150);
    std::vector<std::uint8_t> white(200 * 30 * 3, 255);
    const auto band = Image::fromPixels(200, 30, white, false);
    const auto out = ImageUtil::combinationImage(*base, *band, 140, std::string("0:42"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 200);
    EXPECT_EQ(out->pixelHeight(), 150);
    EXPECT_EQ(out->pixel(5, 119)[0], 90);  // above the band: the base
    // The requested y of 140 would push a 30-row band past the 150-row base, so the band is placed
    // at 120 instead and stays inside.
    EXPECT_EQ(out->pixel(5, 120)[0], 255); // the band starts at 150 - 30
    // Without a position the band is drawn from the top: rows 0–29 are white and row 30 is base
    // again.
    const auto top = ImageUtil::combinationImage(*base, *band);
    EXPECT_EQ(top->pixel(5, 0)[0], 255);
    EXPECT_EQ(top->pixel(5, 30)[0], 90);
}

TEST(ImageUtil, UprightRedrawsByOrientationAndByFlag) {
    for (int o = 1; o < 8; ++o) {
        const auto out = UExtension::rotate(*fixture(), o);
        ASSERT_TRUE(out);
        EXPECT_EQ(letters(*out), uprightOf[static_cast<std::size_t>(o)]) << "rotate " << o;
        const auto straight =
            ImageUtil::straightenAndScaleImage(*fixture(static_cast<Orientation>(o)), {3, 2});
        ASSERT_TRUE(straight);
        EXPECT_EQ(letters(*straight), uprightOf[static_cast<std::size_t>(o)]) << "straighten " << o;
    }
    // Codes outside 1–7 give no image rather than an unchanged copy.
    EXPECT_FALSE(UExtension::rotate(*fixture(), 0));
    EXPECT_FALSE(UExtension::rotate(*fixture(), 8));
    // rotateImage flags 1–3 turn like orientations 1–3, while flags 0 and 4 leave the letters as
    // they were.
    const std::vector<std::vector<std::string>> byFlag = {uprightOf[0], uprightOf[1], uprightOf[2],
                                                          uprightOf[3], uprightOf[0]};
    for (int flag = 0; flag < 5; ++flag)
        EXPECT_EQ(letters(*ImageUtil::rotateImage(*fixture(), flag)), byFlag[static_cast<std::size_t>(flag)])
            << "flag " << flag;
    // The {6, 4} target is given in the unturned frame; the Right result is 4 x 6, twice its
    // upright 2 x 3 shape.
    const auto doubled = ImageUtil::straightenAndScaleImage(*fixture(Orientation::Right), {6, 4});
    EXPECT_EQ(doubled->pixelWidth(), 4);
    EXPECT_EQ(doubled->pixelHeight(), 6);
}

TEST(ImageUtil, TransposedOrientations) {
    for (int o = 0; o < 8; ++o)
        EXPECT_EQ(ImageUtil::isTransepose(*fixture(static_cast<Orientation>(o))),
                  o == 2 || o == 3 || o == 6 || o == 7);
}

TEST(Alpha, MaskBorderAndAlphaCopies) {
    // A 2-pixel border on a 10 x 10 mask leaves the inner 6 x 6 square (2–7 on each axis) at 255
    // and the outer ring at 0.
    const auto mask = Alpha::newBorderMask(2, {10, 10});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inner = x >= 2 && x < 8 && y >= 2 && y < 8;
            EXPECT_EQ(mask->pixel(x, y)[0], inner ? 255 : 0) << x << "," << y;
        }
    const ImagePtr opaque = plain(4, 4);
    EXPECT_FALSE(Alpha::hasAlpha(*opaque));
    const auto withAlpha = Alpha::imageWithAlpha(opaque);
    EXPECT_NE(withAlpha, opaque);
    EXPECT_TRUE(withAlpha->hasAlpha());
    // imageWithAlpha copies only when alpha is missing; an image that already has it comes back as
    // the same pointer.
    EXPECT_EQ(Alpha::imageWithAlpha(withAlpha), withAlpha);

    const auto bordered = Alpha::transparentBorderImage(*fixture(), 1);
    // The 3 x 2 fixture grows by 1 on every side to 5 x 4, with a fully transparent corner.
    EXPECT_EQ(bordered->pixelWidth(), 5);
    EXPECT_EQ(bordered->pixelHeight(), 4);
    EXPECT_EQ(bordered->pixel(0, 0)[3], 0);
    EXPECT_EQ(bordered->pixel(1, 1), vx::tests::LetterImage::pixels()[0]);
    // LetterImage pixel 5 is the letter at x 2, y 1 of the 3-wide grid; the 1-pixel border moves
    // it to (3, 2).
    EXPECT_EQ(bordered->pixel(3, 2), vx::tests::LetterImage::pixels()[5]);
}

TEST(RoundedCorner, CornersAndThumbnails) {
    // With radius 8 the corner pixel is cut away while the centre and the middle of the top edge
    // stay opaque; radius 0 leaves the corner opaque.
    const auto rounded = RoundedCorner::roundedCornerImage(*plain(20, 20), 8, 0);
    EXPECT_EQ(rounded->pixel(0, 0)[3], 0);
    EXPECT_EQ(rounded->pixel(10, 10)[3], 255);
    EXPECT_EQ(rounded->pixel(10, 0)[3], 255);
    const auto square = RoundedCorner::roundedCornerImage(*plain(20, 20), 0, 0);
    EXPECT_EQ(square->pixel(0, 0)[3], 255);

    auto canvas = Canvas::create(10, 10, Canvas::Origin::TopLeft);
    canvas->beginPath();
    RoundedCorner::addRoundedRectToPath({2, 2, 6, 6}, *canvas, 0, 3);
    canvas->fillPath({1, 1, 1, 1});
    EXPECT_EQ(canvas->image()->pixel(2, 2)[3], 255); // a plain rectangle: square corner
    EXPECT_EQ(canvas->image()->pixel(1, 1)[3], 0);

    const auto thumb = Resize::thumbnailImage(*plain(40, 40), 20, 2, 4, InterpolationQuality::High);
    ASSERT_TRUE(thumb);
    // The output is 24 x 24 from a requested 20, and column 1 falls in its transparent edge while
    // the centre stays opaque.
    EXPECT_EQ(thumb->pixelWidth(), 24);
    EXPECT_EQ(thumb->pixelHeight(), 24);
    EXPECT_EQ(thumb->pixel(1, 12)[3], 0); // the transparent border
    EXPECT_EQ(thumb->pixel(12, 12)[3], 255);
}

TEST(UIImageFunctions, ScalesToTheSizeAndKeepsProportions) {
    // Both targets keep the source's 2:1 or 1:2 ratio, so each is met exactly.
    const auto a = UIImageFunctions::scaleProportionalToSize(*plain(400, 200), {100, 50});
    EXPECT_EQ(a->pixelWidth(), 100);
    EXPECT_EQ(a->pixelHeight(), 50);
    const auto b = UIImageFunctions::scaleProportionalToSize(*plain(200, 400), {50, 100});
    EXPECT_EQ(b->pixelWidth(), 50);
    EXPECT_EQ(b->pixelHeight(), 100);
    // scaleToSize also turns the oriented fixture upright, as straightening does.
    const auto right = UIImageFunctions::scaleToSize(*fixture(Orientation::Right), {2, 3});
    EXPECT_EQ(letters(*right), uprightOf[3]);
    const auto up = UIImageFunctions::scaleToSize(*fixture(), {3, 2});
    EXPECT_EQ(letters(*up), uprightOf[0]);
}
