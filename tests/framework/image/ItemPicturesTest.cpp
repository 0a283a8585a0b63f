/*
 * Checks that ItemPictures caches thumbnails and full-screen images on disk, making them through
 * the installed ItemPictureMaker only when needed. FakeMaker counts each request and writes a tiny
 * JPEG-bound image to the paths FileManagerUtil gives, so the counters show whether the cache
 * reused a file or asked for a new one. The fixture installs the maker in SetUp and removes it in
 * TearDown, since the maker is held globally and must not outlive the test; TempHome gives each
 * test its own documents folder. A thumbnail is reused while it is newer than its item and remade
 * when the item is replaced; with no maker both lookups give null.
 */
#include "framework/image/ItemPictures.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "platform/graphics/Image.hpp"
#include "support/TempHome.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::FileManagerUtil;
using vx::image::ItemPictures;
using vx::platform::graphics::Image;

namespace {

// Stands in for the photo subsystem: writes small JPEG files where the cache expects them.
struct FakeMaker : vx::image::ItemPictureMaker {
    int thumbnails = 0;
    int screens = 0;
    // A uniform 2 x 2 RGB image with every byte 200; its content never matters, only that a file
    // exists.
    static std::shared_ptr<Image> picture() {
        return Image::fromPixels(2, 2, Image::Bytes(2 * 2 * 3, 200), false);
    }
    // Writes both the thumbnail and the screen image, so one call fills both cache entries.
    void generateThumbnailAndScreen(const std::string& path) override {
        ++thumbnails;
        picture()->writeToFile(FileManagerUtil::localThumbnailPath(path, true));
        picture()->writeToFile(FileManagerUtil::localScreenImagePath(path, true));
    }
    // Writes only the screen image and also returns it to the caller.
    std::shared_ptr<Image> createFullScreenItemPicture(const std::string& path) override {
        ++screens;
        auto image = picture();
        image->writeToFile(FileManagerUtil::localScreenImagePath(path, true));
        return image;
    }
};

class ItemPicturesTest : public ::testing::Test {
protected:
    // The maker is registered by address; TearDown clears it before `maker_` is destroyed with the
    // fixture.
    void SetUp() override { ItemPictures::setPictureMaker(&maker_); }
    void TearDown() override { ItemPictures::setPictureMaker(nullptr); }
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    // Creates missing folders, then writes one byte so the file exists with a current modification
    // date.
    void touch(const std::string& relative) {
        fs::create_directories(fs::path(doc(relative)).parent_path());
        std::ofstream(doc(relative)) << "x";
    }

    vx::tests::TempHome home_;
    FakeMaker maker_;
};

TEST_F(ItemPicturesTest, ThumbnailMadeOnceAndRemadeForANewerItem) {
    touch("Photos/a.jpg");
    ASSERT_NE(ItemPictures::getThumbnailImage(doc("Photos/a.jpg")), nullptr);
    EXPECT_EQ(maker_.thumbnails, 1);
    // The item is older than its thumbnail, unless both were made within one clock tick; wait for
    // the file-system clock to move past the item before judging.
    std::string thumbnail = FileManagerUtil::localThumbnailPath(doc("Photos/a.jpg"), false);
    // When the item and its thumbnail share a timestamp the cache cannot tell which is newer, so
    // the block below waits until a freshly written probe file is dated after the item, then
    // rewrites the thumbnail so it is strictly newer.
    auto itemDate = *vx::CommonUtil::getFileModDate(doc("Photos/a.jpg"));
    if (!(itemDate < *vx::CommonUtil::getFileModDate(thumbnail))) {
        // The wait is bounded at 10 seconds so a stalled clock cannot hang the run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string probe = doc("probe");
        while (std::chrono::steady_clock::now() < deadline) {
            touch("probe");
            bool later = itemDate < *vx::CommonUtil::getFileModDate(probe);
            fs::remove(probe);
            if (later)
                break;
        }
        fs::remove(thumbnail);
        FakeMaker::picture()->writeToFile(thumbnail);
    }
    int before = maker_.thumbnails;
    ASSERT_NE(ItemPictures::getThumbnailImage(doc("Photos/a.jpg")), nullptr);
    // A thumbnail newer than its item is reused, so the maker is not called again.
    EXPECT_EQ(maker_.thumbnails, before);

    // Replaced by a new file: remade.
    fs::remove(doc("Photos/a.jpg"));
    touch("Photos/a.jpg");
    ASSERT_NE(ItemPictures::getThumbnailImage(doc("Photos/a.jpg")), nullptr);
    // The re-created item is dated after the thumbnail, which makes the cache ask the maker for a
    // new one.
    EXPECT_EQ(maker_.thumbnails, before + 1);
}

TEST_F(ItemPicturesTest, ScreenImageMadeWhenMissingAndNothingWithoutAMaker) {
    touch("b.jpg");
    ASSERT_NE(ItemPictures::getFullScreenImage(doc("b.jpg")), nullptr);
    ASSERT_NE(ItemPictures::getFullScreenImage(doc("b.jpg")), nullptr);
    // The second lookup finds the screen image written by the first and does not make another.
    EXPECT_EQ(maker_.screens, 1);

    ItemPictures::setPictureMaker(nullptr);
    touch("c.jpg");
    EXPECT_EQ(ItemPictures::getThumbnailImage(doc("c.jpg")), nullptr);
    // With no maker installed nothing can be generated, so both lookups for a new item return null
    // instead of throwing.
    EXPECT_EQ(ItemPictures::getFullScreenImage(doc("c.jpg")), nullptr);
}

} // namespace
