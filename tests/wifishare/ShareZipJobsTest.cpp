#include "wifishare/ShareZipJobs.hpp"

#include "common/FileOpertion.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(ShareZipJobsTest, EachLoginSeesItsOwnJobFromTheStart) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "photos");
    std::ofstream(home.documents() / "photos" / "a.txt") << std::string(100000, 'a');
    std::ofstream(home.documents() / "b.txt") << "b";

    EXPECT_FALSE(ShareZipJobs::status("guid-1"));
    ShareZipJobs::start("guid-1", {(home.documents() / "photos").string()});
    const auto early = ShareZipJobs::status("guid-1");
    ASSERT_TRUE(early) << "the record exists before the first status request";
    EXPECT_FALSE(ShareZipJobs::status("guid-2")) << "another login sees no job";
    EXPECT_FALSE(ShareZipJobs::cancel("guid-2"));

    ShareZipJobs::start("guid-2", {(home.documents() / "b.txt").string()});
    ShareZipJobs::joinAll();

    const auto one = ShareZipJobs::status("guid-1");
    const auto two = ShareZipJobs::status("guid-2");
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->finished);
    EXPECT_FALSE(one->cancelled);
    EXPECT_EQ(one->totalSize, 100000u);
    EXPECT_EQ(one->currentSize, 100000u);
    EXPECT_EQ(fs::path(one->zipPath).filename(), "photos.zip");
    EXPECT_EQ(fs::path(two->zipPath).filename(), "b.zip");
    EXPECT_NE(one->zipPath, two->zipPath);
    EXPECT_EQ(fs::path(one->zipPath).parent_path().parent_path(), fs::path(FileOpertion::getTempDirectory()));
    EXPECT_TRUE(fs::is_regular_file(one->zipPath));
    EXPECT_TRUE(ShareZipJobs::isArchiveOf("guid-1", one->zipPath));
    EXPECT_FALSE(ShareZipJobs::isArchiveOf("guid-2", one->zipPath)) << "an archive belongs to its login";
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(ShareZipJobsTest, CancelStopsTheJobOfItsLoginAndLeavesNoArchive) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "big");
    for (int i = 0; i < 40; ++i)
        std::ofstream(home.documents() / "big" / ("f" + std::to_string(i))) << std::string(1 << 20, 'x');
    ShareZipJobs::start("guid-c", {(home.documents() / "big").string()});
    ShareZipJobs::start("guid-d", {(home.documents() / "big" / "f0").string()});
    ASSERT_TRUE(ShareZipJobs::cancel("guid-c")) << "40 MB are still being zipped";
    ShareZipJobs::joinAll();
    const auto cancelled = ShareZipJobs::status("guid-c");
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->finished);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_TRUE(cancelled->zipPath.empty());
    const auto other = ShareZipJobs::status("guid-d");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->cancelled) << "another login's job runs on";
    EXPECT_TRUE(fs::is_regular_file(other->zipPath));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A job still zipping when the process exits is stopped before the state its thread writes goes.
// The fault only shows in a sanitizer build, where it ends the child process with an error.
TEST(ShareZipJobsTest, AJobRunningAtExitStopsBeforeItsStateGoes) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "big");
    for (int i = 0; i < 40; ++i)
        std::ofstream(home.documents() / "big" / ("f" + std::to_string(i))) << std::string(1 << 20, 'x');
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            ShareZipJobs::start("guid-exit", {(home.documents() / "big").string()});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vx
