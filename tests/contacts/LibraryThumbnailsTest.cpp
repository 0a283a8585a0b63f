/*
 * Exercises thumbnail and copy helpers that work on a photo-library group named "Trip", built from
 * a temporary media folder holding one 40x30 picture and one one-second video. Each test looks the
 * group up through the fixture. The tests check where item and album thumbnails land in the system
 * thumbnail tree and that existing files are left alone. They also check how copies into a folder
 * get unique names, and when the timed cache sweeps remove stray folders.
 */
#include "contacts/UAudioCommonUtil.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/WorkerThread.hpp"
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
using vx::platform::photos::AssetsLibrary;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Home and library are built per test; library_ is declared after home_, so its initializer runs
// once the temporary root exists.
class LibraryThumbnails : public ::testing::Test {
protected:
    LibraryThumbnails() {
        EXPECT_TRUE(vx::tests::writePicture((media() / "Trip/a.jpg").string(), 40, 30));
        fs::create_directories(media() / "Trip");
        EXPECT_TRUE(vx::tests::writeVideo((media() / "Trip/b.mp4").string(), 1.0));
    }
    fs::path media() const { return home_.root() / "Media"; }
    // Returns nullptr when no group is named "Trip" or when groups() yields no value, since the
    // empty optional falls back to an empty list.
    std::shared_ptr<vx::platform::photos::AssetsGroup> trip() const {
        auto groups = library_->groups();
        for (const auto& group : groups.value_or(decltype(groups)::value_type{}))
            if (group->name() == "Trip")
                return group;
        return nullptr;
    }
    // Maps an asset URL to its thumbnail file in the system tree, the same path the code under
    // test is expected to write to.
    std::string systemThumb(const std::string& url) const {
        return UAudioCommonUtil::getThumbFileForPath(UAudioCommonUtil::getPhotoLibraryAssetPath("Trip", url),
                                                     true, false);
    }
    vx::tests::TempHome home_;
    std::shared_ptr<AssetsLibrary> library_ = AssetsLibrary::create(home_.root() / "Media");
};

TEST_F(LibraryThumbnails, ItemAndAlbumThumbnailsAreStoredOnceUnderTheSystemRoot) {
    auto group = trip();
    ASSERT_TRUE(group);
    auto urls = UAudioCommonUtil::generateThumbnailForLibrary(*group);
    ASSERT_EQ(urls.size(), 2u);
    const std::string systemRoot = vx::FileOpertion::getSysThumbnailDirectory();
    for (const auto& url : urls) {
        const std::string file = systemThumb(url);
        EXPECT_TRUE(file.starts_with(systemRoot + "/")) << file;
        auto picture = Image::fromFile(file);
        ASSERT_TRUE(picture) << url;
        EXPECT_EQ(picture->pixelWidth(), 75);
    }
    // Present thumbnails are kept as they are.
    std::ofstream(systemThumb(urls[0]), std::ios::trunc) << "kept";
    UAudioCommonUtil::generateThumbnailForLibrary(*group);
    EXPECT_EQ(slurp(systemThumb(urls[0])), "kept");

    // The album thumbnail is keyed by the documents path of the album's name, not by the media
    // folder.
    UAudioCommonUtil::generateThumbnailForGroups({group});
    const std::string album = UAudioCommonUtil::getThumbFileForPath(
        vx::FileOpertion::applicationDocumentsDirectory() + "/Trip", true, false);
    EXPECT_TRUE(Image::fromFile(album));
    // The expected size is the sum of the two source files in the group.
    EXPECT_EQ(UAudioCommonUtil::getTotalSizeForALAssetsGroup(*group),
              fs::file_size(media() / "Trip/a.jpg") + fs::file_size(media() / "Trip/b.mp4"));
}

TEST_F(LibraryThumbnails, AlbumFilesAreCopiedUnderUniqueNames) {
    const std::string folder = (home_.documents() / "Trip copy").string();
    fs::create_directories(folder);
    // Occupies the name the first copy would take, so the copy must move aside to "a 2.jpg" while
    // this file keeps "mine".
    std::ofstream(folder + "/a.jpg") << "mine";
    std::vector<std::string> written;
    // The copy runs on a worker thread and join() waits for it, so written is filled before the
    // checks read it.
    auto worker = vx::platform::foundation::WorkerThread::start(
        [&](auto&) { written = UAudioCommonUtil::generateFilesForLibrary(*trip(), folder); });
    worker->join();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], folder + "/a 2.jpg");
    EXPECT_EQ(slurp(written[0]), slurp((media() / "Trip/a.jpg").string()));
    EXPECT_EQ(slurp(folder + "/a.jpg"), "mine");
    EXPECT_EQ(slurp(written[1]), slurp((media() / "Trip/b.mp4").string()));
}

TEST_F(LibraryThumbnails, SweepsRunAfterFifteenDaysAndKeepTheListedAlbumsAndItems) {
    auto group = trip();
    auto urls = UAudioCommonUtil::generateThumbnailForLibrary(*group);
    UAudioCommonUtil::generateThumbnailForGroups({group});
    const std::string root = vx::FileOpertion::getSysThumbnailDirectory();
    // A cached album folder with no matching listed album, which a due sweep is expected to
    // remove.
    const std::string stray = vx::FileManagerUtil::thumbnailCacheFolder(root, "/Gone");
    fs::create_directories(stray);
    // A cached item folder inside the kept album that matches none of the group's assets.
    const std::string strayItem =
        vx::FileManagerUtil::thumbnailCacheFolder(root, "/Trip/asset.JPG?id=1&ext=JPG");
    fs::create_directories(strayItem);

    // Fresh dates: nothing is swept.
    EXPECT_FALSE(UAudioCommonUtil::removeMoreTimeCache({"Trip"}));
    UAudioCommonUtil::removeChildCache("Trip", group->assets());
    EXPECT_TRUE(fs::exists(stray));
    EXPECT_TRUE(fs::exists(strayItem));

    // Sixteen days back, one day past the fifteen-day interval, so both sweeps count as due.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 16);
    UAudioCommonUtil::saveClearTime(old);
    UAudioCommonUtil::saveClearChildTime(old);
    UAudioCommonUtil::removeMoreTimeCache({"Trip"});
    UAudioCommonUtil::removeChildCache("Trip", group->assets());
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_FALSE(fs::exists(strayItem));
    for (const auto& url : urls)
        EXPECT_TRUE(fs::exists(systemThumb(url))) << url;
    EXPECT_TRUE(fs::exists(vx::FileManagerUtil::thumbnailCacheFolder(root, "/Trip")));
    // Each sweep records a new clear time, so the next sweep waits another full interval.
    EXPECT_GT(UAudioCommonUtil::getSystemCacheClearTime(), old);
    EXPECT_GT(UAudioCommonUtil::getSystemCacheClearChildTime(), old);
}

} // namespace
