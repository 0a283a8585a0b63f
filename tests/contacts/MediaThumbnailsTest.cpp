/*
 * Checks how thumbnails and screen-sized images are made for files under the documents folder. It
 * covers which extensions count as pictures, where cache files sit, how pictures are scaled, how
 * videos get a frame with a strip, what replaces unreadable input, how folders get a thumbnail,
 * and how the browser's cache getter reaches the same maker. The fixture maps a relative name to
 * its documents path and to its thumbnail and screen files. TearDown puts the screen scale back to
 * 1.0, so one test's double-density setting does not leak into the next.
 */
#include "contacts/MediaPictureMaker.hpp"
#include "contacts/UAudioCommonUtil.hpp"

#include "common/FileManagerUtil.hpp"
#include "framework/image/ItemPictures.hpp"
#include "support/MediaFixtures.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using vx::UAudioCommonUtil;
using vx::platform::graphics::Image;

std::string slurpMedia(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Averages the first three channels of one pixel; the tests compare it within a tolerance rather
// than exactly.
int brightness(const Image& image, int x, int y) {
    auto p = image.pixel(x, y);
    return (p[0] + p[1] + p[2]) / 3;
}

class MediaThumbnails : public ::testing::Test {
protected:
    void TearDown() override { UAudioCommonUtil::setScreenScale(1.0); }
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    std::string thumbOf(const std::string& relative) const {
        return UAudioCommonUtil::getThumbFileForPath(doc(relative), false, false);
    }
    std::string screenOf(const std::string& relative) const {
        return UAudioCommonUtil::getScreenFilePath(doc(relative), false);
    }
    vx::tests::TempHome home_;
};

TEST_F(MediaThumbnails, OnlyTheSixImageKindsAvoidTheVideoRoad) {
    struct Case {
        const char* path;
        bool video;
    };
    // Extension matching ignores case, as "JPEG" and "Gif" show; tiff and a name with no extension
    // both go down the video road.
    for (auto [path, video] : {Case{"a.jpg", false}, Case{"a.JPEG", false}, Case{"a.png", false},
                               Case{"a.Gif", false}, Case{"a.bmp", false}, Case{"a.ico", false},
                               Case{"a.mp4", true}, Case{"a.tiff", true}, Case{"noextension", true}})
        EXPECT_EQ(UAudioCommonUtil::isVideo(std::string_view(path)), video) << path;
    EXPECT_EQ(UAudioCommonUtil::mediaSet().size(), 10u);
}

TEST_F(MediaThumbnails, CacheFilesLieInTheirTreeAndTheScreenImageAlwaysInTheLocalOne) {
    const std::string local = UAudioCommonUtil::getThumbFileForPath(doc("Photos/beach.jpg"), false, false);
    const std::string system = UAudioCommonUtil::getThumbFileForPath(doc("Photos/beach.jpg"), true, false);
    const std::string screen = UAudioCommonUtil::getScreenFilePath(doc("Photos/beach.jpg"), false);
    const std::string localRoot = (home_.documents() / "System/LocalThumbnail").string();
    const std::string systemRoot = (home_.documents() / "System/SysThumbnail").string();
    EXPECT_TRUE(local.starts_with(localRoot + "/")) << local;
    EXPECT_TRUE(system.starts_with(systemRoot + "/")) << system;
    EXPECT_TRUE(screen.starts_with(localRoot + "/")) << screen;
    // Thumbnail and screen image share one cache folder per item.
    EXPECT_EQ(fs::path(local).parent_path(), fs::path(screen).parent_path());
    EXPECT_EQ(fs::path(local).filename(), "item_75_75.jpg");
    // The same file the browser's cache getter reads.
    EXPECT_EQ(local, vx::FileManagerUtil::localThumbnailPath(doc("Photos/beach.jpg"), false));
    // Computing the paths does not create the cache folder, but asking whether a screen file
    // exists does, as the check two lines down shows.
    EXPECT_FALSE(fs::exists(fs::path(local).parent_path()));
    EXPECT_FALSE(UAudioCommonUtil::isHadScreenFilePath(doc("Photos/beach.jpg")));
    EXPECT_TRUE(fs::is_directory(fs::path(local).parent_path())); // made as a side effect
    // With the last argument true, a path outside the documents tree, one escaping it through
    // "..", and the documents root itself each give an empty string.
    for (const std::string& outside :
         {std::string("/etc/passwd"), doc("../escape.jpg"), home_.documents().string()})
        EXPECT_EQ(UAudioCommonUtil::getThumbFileForPath(outside, false, true), "") << outside;
}

TEST_F(MediaThumbnails, PicturesAreScaledAndCroppedOrFittedToTheScreen) {
    ASSERT_TRUE(vx::tests::writePicture(doc("wide.jpg"), 1000, 500));
    ASSERT_TRUE(vx::tests::writePicture(doc("small.png"), 300, 100));
    UAudioCommonUtil::generateThumbnailAndScreen(doc("wide.jpg"));
    UAudioCommonUtil::generateThumbnailAndScreen(doc("small.png"));
    struct Case {
        const char* item;
        int thumb;
        int screenWidth, screenHeight;
    };
    // The wide picture is brought within the screen's longer side, keeping its proportions; the small
    // one already fits and stays as it is.
    for (auto [item, thumb, sw, sh] : {Case{"wide.jpg", 75, 480, 240}, Case{"small.png", 75, 300, 100}}) {
        auto thumbnail = Image::fromFile(thumbOf(item));
        auto screen = Image::fromFile(screenOf(item));
        ASSERT_TRUE(thumbnail && screen) << item;
        EXPECT_EQ(thumbnail->pixelWidth(), thumb) << item;
        EXPECT_EQ(thumbnail->pixelHeight(), thumb) << item;
        EXPECT_EQ(screen->pixelWidth(), sw) << item;
        EXPECT_EQ(screen->pixelHeight(), sh) << item;
    }
    // A double-density screen doubles the thumbnail; its name stays.
    UAudioCommonUtil::setScreenScale(2.0);
    UAudioCommonUtil::generateThumbnailAndScreen(doc("wide.jpg"), 0);
    EXPECT_TRUE(thumbOf("wide.jpg").ends_with("item_75_75.jpg"));
    EXPECT_EQ(Image::fromFile(thumbOf("wide.jpg"))->pixelWidth(), 150);
}

TEST_F(MediaThumbnails, EachKindRewritesOnlyItsOwnFile) {
    ASSERT_TRUE(vx::tests::writePicture(doc("p.jpg"), 100, 100));
    struct Case {
        int kind;
        bool thumbRewritten, screenRewritten;
    };
    for (auto [kind, thumb, screen] :
         {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}, Case{7, false, false}}) {
        const std::string thumbFile = UAudioCommonUtil::getThumbFileForPath(doc("p.jpg"), false, true);
        const std::string screenFile = UAudioCommonUtil::getScreenFilePath(doc("p.jpg"), true);
        std::ofstream(thumbFile) << "old";
        std::ofstream(screenFile) << "old";
        UAudioCommonUtil::generateThumbnailAndScreen(doc("p.jpg"), kind);
        EXPECT_EQ(slurpMedia(thumbFile) != "old", thumb) << kind;
        EXPECT_EQ(slurpMedia(screenFile) != "old", screen) << kind;
    }
}

TEST_F(MediaThumbnails, UnreadableOrHugePicturesGetThePlaceholderWithoutDecoding) {
    fs::create_directories(home_.documents());
    // A PNG header claiming 100000x100000 pixels with no image data, so getting the placeholder
    // here shows the size is judged before decoding.
    vx::tests::writeBytes(doc("giant.png"), vx::tests::pngHeaderOnly(100000, 100000));
    vx::tests::writeBytes(doc("noise.jpg"), {1, 2, 3, 4});
    ASSERT_TRUE(vx::tests::writePicture(doc("cut.jpg"), 600, 600));
    // A valid picture cut in half, which fails part-way through decoding.
    vx::tests::truncateToHalf(doc("cut.jpg"));
    auto placeholder = UAudioCommonUtil::getDefaultImage(false);
    ASSERT_TRUE(placeholder);
    // missing.jpg is never written, so a missing source is expected to take the same placeholder
    // road.
    for (const char* item : {"giant.png", "noise.jpg", "cut.jpg", "missing.jpg"}) {
        UAudioCommonUtil::generateThumbnailAndScreen(doc(item));
        auto thumbnail = Image::fromFile(thumbOf(item));
        ASSERT_TRUE(thumbnail) << item;
        EXPECT_EQ(thumbnail->pixelWidth(), placeholder->pixelWidth()) << item;
        // Compared at the centre pixel 37,37 of the 75-pixel thumbnail, within a tolerance of 8.
        EXPECT_NEAR(brightness(*thumbnail, 37, 37), brightness(*placeholder, 37, 37), 8) << item;
        auto screen = UAudioCommonUtil::createFullScreenItemPicture(doc(item));
        ASSERT_TRUE(screen) << item;
        EXPECT_EQ(screen->pixelWidth(), placeholder->pixelWidth()) << item;
    }
}

TEST_F(MediaThumbnails, VideosGetTheFrameWithTheFilmStripAndPlayTime) {
    fs::create_directories(home_.documents());
    ASSERT_TRUE(vx::tests::writeVideo(doc("clip.mp4"), 2.0));
    // Three bytes under a tiff name: counted as video, but holding no frame to grab.
    vx::tests::writeBytes(doc("scan.tiff"), {0, 1, 2});
    UAudioCommonUtil::generateThumbnailAndScreen(doc("clip.mp4"));
    UAudioCommonUtil::generateThumbnailAndScreen(doc("scan.tiff"));

    auto clipThumb = Image::fromFile(thumbOf("clip.mp4"));
    ASSERT_TRUE(clipThumb);
    EXPECT_EQ(clipThumb->pixelWidth(), 75);
    EXPECT_EQ(clipThumb->pixelHeight(), 75);
    // The frame above the strip is kept; the strip along the bottom changes it.
    auto frameOnly =
        UAudioCommonUtil::getVideoScaleImageFromPath(doc("clip.mp4"), UAudioCommonUtil::thumbSize(), false);
    ASSERT_TRUE(frameOnly);
    int largestTopChange = 0, largestBottomChange = 0;
    // Rows 0-49 must stay within 12 of the bare frame, and some pixel in rows 50-74 must differ by
    // more than 60, which places the strip along the bottom.
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 75; ++x) {
            int change = std::abs(brightness(*clipThumb, x, y) - brightness(*frameOnly, x, y));
            (y < 50 ? largestTopChange : largestBottomChange) =
                std::max(y < 50 ? largestTopChange : largestBottomChange, change);
        }
    EXPECT_LT(largestTopChange, 12);
    EXPECT_GT(largestBottomChange, 60);
    auto clipScreen = Image::fromFile(screenOf("clip.mp4"));
    ASSERT_TRUE(clipScreen);
    EXPECT_EQ(clipScreen->pixelWidth(), 64); // the 64 x 48 frame already fits the screen
    EXPECT_EQ(clipScreen->pixelHeight(), 48);

    // A file of no image kind without a frame: the placeholder with the strip laid over.
    auto placeholder = UAudioCommonUtil::getDefaultImage(false);
    auto scanThumb = Image::fromFile(thumbOf("scan.tiff"));
    ASSERT_TRUE(scanThumb);
    // Row 20 matches the placeholder, while row 73 near the bottom is at least 40 darker where the
    // strip lies.
    EXPECT_NEAR(brightness(*scanThumb, 37, 20), brightness(*placeholder, 37, 20), 8);
    EXPECT_LT(brightness(*scanThumb, 37, 73), brightness(*placeholder, 37, 73) - 40);

    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut, not rounded: 59.9 gives "0:59". From 3600 on an hours field appears, so
    // 3725 = 1*3600 + 2*60 + 5 gives "1:02:05".
    for (auto [seconds, text] : {Case{0, "0:00"}, Case{59.9, "0:59"}, Case{61, "1:01"}, Case{3599, "59:59"},
                                 Case{3600, "1:00:00"}, Case{3725, "1:02:05"}})
        EXPECT_EQ(UAudioCommonUtil::durationText(seconds), text);
}

TEST_F(MediaThumbnails, JpegWriterReplacesWholeAndMarksMissingPicturesWithAnEmptyFile) {
    fs::create_directories(home_.documents());
    const std::string outside = (home_.root() / "outside.txt").string();
    std::ofstream(outside) << "keep";
    // The target name is a link to a file outside documents; writing must replace the link itself
    // and leave the outside file holding "keep".
    fs::create_symlink(outside, doc("linked.jpg"));
    ASSERT_TRUE(UAudioCommonUtil::createJpegImageFileToPath(doc("linked.jpg"),
                                                            UAudioCommonUtil::getDefaultImage(true)));
    EXPECT_EQ(slurpMedia(outside), "keep");
    EXPECT_FALSE(fs::is_symlink(doc("linked.jpg")));
    EXPECT_TRUE(Image::fromFile(doc("linked.jpg")));

    // A null picture still counts as success and leaves an empty file.
    ASSERT_TRUE(UAudioCommonUtil::createJpegImageFileToPath(doc("none.jpg"), nullptr));
    EXPECT_TRUE(fs::exists(doc("none.jpg")));
    EXPECT_EQ(fs::file_size(doc("none.jpg")), 0u);
    // Nothing but the two files: no temporary leftovers.
    std::size_t entries = 0;
    // Counts every entry in documents; more than the two written files would mean the writer left
    // something behind.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(home_.documents()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(MediaThumbnails, FolderThumbnailComesFromItsFirstMediaFileOrTheAlbumPlaceholder) {
    fs::create_directories(doc("Empty"));
    ASSERT_TRUE(vx::tests::writePicture(doc("Trip/photo.jpg"), 200, 200, 10, 200, 10));
    std::ofstream(doc("Trip/notes.txt")) << "x";

    // The folder's first media file is the photo, not notes.txt; its thumbnail is returned and
    // also stored under the folder's own thumbnail path.
    auto picture = UAudioCommonUtil::getFirstThumbnail(doc("Trip"));
    ASSERT_TRUE(picture);
    // The photo is written with a strong green channel, so a high green value shows the picture
    // came from it.
    EXPECT_GT(picture->pixel(10, 10)[1], 150); // green, from the photo
    auto stored = Image::fromFile(thumbOf("Trip"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 75);

    // With no media inside, the album placeholder (the true variant) is returned.
    auto album = UAudioCommonUtil::getFirstThumbnail(doc("Empty"));
    auto placeholder = UAudioCommonUtil::getDefaultImage(true);
    ASSERT_TRUE(album);
    EXPECT_EQ(album->pixel(37, 37), placeholder->pixel(37, 37));
}

TEST_F(MediaThumbnails, AFolderWalkMakesOnlyTheMissingThumbnailsOneLevelDown) {
    ASSERT_TRUE(vx::tests::writePicture(doc("Trip/a.jpg"), 40, 20));
    ASSERT_TRUE(vx::tests::writePicture(doc("Trip/kept.png"), 40, 20));
    ASSERT_TRUE(vx::tests::writeVideo(doc("Trip/clip.mp4"), 1.0));
    ASSERT_TRUE(vx::tests::writePicture(doc("Trip/Sub/b.jpg"), 40, 20));
    ASSERT_TRUE(vx::tests::writePicture(doc("Trip/Sub/Deep/c.jpg"), 40, 20));
    std::ofstream(doc("Trip/notes.txt")) << "x";
    // A thumbnail already in place for kept.png, which the walk must not regenerate.
    const std::string kept = UAudioCommonUtil::getThumbFileForPath(doc("Trip/kept.png"), false, true);
    std::ofstream(kept) << "kept";

    // Walks only Trip's direct children: the pictures, the video and the subfolder Sub get
    // thumbnails, while notes.txt and anything deeper do not.
    UAudioCommonUtil::genearteThumbFileForFolderPath(doc("Trip"));
    for (const char* item : {"Trip/a.jpg", "Trip/clip.mp4", "Trip/Sub"}) {
        auto thumbnail = Image::fromFile(thumbOf(item));
        ASSERT_TRUE(thumbnail) << item;
        EXPECT_EQ(thumbnail->pixelWidth(), 75) << item;
    }
    EXPECT_EQ(slurpMedia(kept), "kept");
    for (const char* item : {"Trip/notes.txt", "Trip/Sub/b.jpg", "Trip/Sub/Deep/c.jpg"})
        EXPECT_FALSE(fs::exists(thumbOf(item))) << item;
    // The walk makes thumbnails only, not screen images.
    EXPECT_FALSE(fs::exists(screenOf("Trip/a.jpg")));
    EXPECT_TRUE(UAudioCommonUtil::isCanGenerateScreen());
}

TEST_F(MediaThumbnails, BrowserCacheGetterMakesPicturesThroughTheMaker) {
    ASSERT_TRUE(vx::tests::writePicture(doc("Photos/a.png"), 120, 90));
    vx::image::ItemPictures::setPictureMaker(&vx::MediaPictureMaker::shared());
    auto thumbnail = vx::image::ItemPictures::getThumbnailImage(doc("Photos/a.png"));
    auto screen = vx::image::ItemPictures::getFullScreenImage(doc("Photos/a.png"));
    // Reset before the assertions, since a failing ASSERT returns early and would leave the maker
    // installed for later tests.
    vx::image::ItemPictures::setPictureMaker(nullptr);
    ASSERT_TRUE(thumbnail && screen);
    EXPECT_EQ(thumbnail->pixelWidth(), 75);
    // 120 is within the screen bound, so the screen image keeps its width.
    EXPECT_EQ(screen->pixelWidth(), 120);

    // Removing the item through the browser takes its cache with it.
    const std::string cache = fs::path(thumbOf("Photos/a.png")).parent_path().string();
    ASSERT_TRUE(fs::exists(cache));
    vx::FileManagerUtil::removePath(doc("Photos"));
    EXPECT_FALSE(fs::exists(cache));
}

} // namespace
