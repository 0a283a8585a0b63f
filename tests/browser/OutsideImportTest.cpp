#include "browser/jobs/OutsideImport.hpp"
#include "support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vx::browser::OutsideImport;
namespace fs = std::filesystem;
using vx::tests::readText;
using vx::tests::writeText;

namespace {

struct OutsideImportTest : ::testing::Test {
    fs::path root;
    fs::path outside, shown;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vx-import-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        outside = root / "outside";
        shown = root / "shown";
        fs::create_directories(outside);
        fs::create_directories(shown);
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(OutsideImportTest, CopiesFilesAndTreesUnderFreeNamesAndNeverFollowsLinks) {
    writeText(outside / "photo.jpg", "new photo");
    writeText(shown / "photo.jpg", "old photo");
    writeText(shown / "photo 2.jpg", "older photo");
    writeText(outside / "album" / "a.jpg", "a");
    writeText(outside / "album" / "deep" / "b.jpg", "b");
    writeText(root / "secret.txt", "not for the share");
    fs::create_symlink(root / "secret.txt", outside / "album" / "link.txt");
    fs::create_directory_symlink(root, outside / "album" / "up");
    fs::create_symlink(root / "secret.txt", outside / "top link.txt");
    ASSERT_EQ(::mkfifo((outside / "pipe").c_str(), 0600), 0);

    const auto result =
        OutsideImport::copyInto({outside / "photo.jpg", outside / "album", outside / "top link.txt",
                                 outside / "pipe", outside / "gone.txt"},
                                shown);

    EXPECT_EQ(result.added,
              (std::vector<std::string>{(shown / "photo 3.jpg").string(), (shown / "album").string()}));
    EXPECT_EQ(result.failed, (std::vector<std::string>{"top link.txt", "pipe", "gone.txt"}));
    EXPECT_EQ(readText(shown / "photo.jpg"), "old photo");
    EXPECT_EQ(readText(shown / "photo 3.jpg"), "new photo");
    EXPECT_EQ(readText(shown / "album" / "deep" / "b.jpg"), "b");
    EXPECT_FALSE(fs::exists(fs::symlink_status(shown / "album" / "link.txt"))) << "links inside are skipped";
    EXPECT_FALSE(fs::exists(fs::symlink_status(shown / "album" / "up")));
    EXPECT_TRUE(fs::exists(outside / "photo.jpg")) << "copied, never moved";
}

TEST_F(OutsideImportTest, AFolderIsNeverCopiedIntoItself) {
    writeText(outside / "a.txt", "a");
    const auto result = OutsideImport::copyInto({outside}, outside / "sub");
    EXPECT_TRUE(result.added.empty());
    EXPECT_EQ(result.failed, std::vector<std::string>{"outside"});
}

TEST(OutsideImportNotice, NamesEachFailure) {
    EXPECT_EQ(OutsideImport::failureNotice({"a.txt", "b c"}), "Not imported: \"a.txt\", \"b c\"");
}

} // namespace
