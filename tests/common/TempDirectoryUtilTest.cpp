/*
 * Tests helpers that keep staging folders for the address book, HTTP server, web drive and cloud
 * drive inside a private temporary folder under a test home. Getters create their folder by
 * default and only compute the path when passed false, while deletes always answer true. The
 * temporary folder is kept at mode 0700 and made again if removed. When it is a symbolic link,
 * getters return "", listing returns no value and nothing behind the link is deleted; a linked
 * sub-folder is replaced by a real one without touching its target.
 */
#include "common/TempDirectoryUtil.hpp"
#include "common/FileOpertion.hpp"

#include "support/TempHome.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using vx::TempDirectoryUtil;

namespace {

// Each test gets a fresh TempHome; tmp() is the folder the helpers are expected to use inside it.
class TempDirectoryUtilTest : public ::testing::Test {
protected:
    fs::path tmp() const { return home_.root() / "tmp"; }
    vx::tests::TempHome home_;
};

TEST_F(TempDirectoryUtilTest, FoldersLiveInThePrivateTemporaryFolder) {
    EXPECT_EQ(TempDirectoryUtil::systemTempDirectory(), tmp().string());
    // With false the path is only computed: the folder exists only after a call with true.
    std::string book = TempDirectoryUtil::addressBookDirectory(false);
    EXPECT_EQ(book, (tmp() / "addressBook").string());
    EXPECT_FALSE(fs::exists(book));
    EXPECT_EQ(TempDirectoryUtil::addressBookDirectory(true), book);
    EXPECT_TRUE(fs::is_directory(book));

    EXPECT_EQ(TempDirectoryUtil::httpServerDirectory(false), (tmp() / "wifishare").string());
    EXPECT_FALSE(fs::exists(tmp() / "wifishare"));
    EXPECT_TRUE(fs::is_directory(TempDirectoryUtil::httpServerDirectory()));
    EXPECT_TRUE(fs::is_directory(TempDirectoryUtil::webdriveDirectory()));
    EXPECT_TRUE(fs::is_directory(TempDirectoryUtil::clouddriveDirectory()));
    EXPECT_EQ(TempDirectoryUtil::clouddriveDirectory(false), (tmp() / "clouddrive").string());

    // tempFiles lists entry names of the temporary folder in no set order, hence the sort.
    auto names = *TempDirectoryUtil::tempFiles();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"addressBook", "clouddrive", "webdrive", "wifishare"}));
}

TEST_F(TempDirectoryUtilTest, DeletesRemoveContentAndAlwaysAnswerYes) {
    std::ofstream(fs::path(TempDirectoryUtil::httpServerDirectory()) / "upload.part") << "x";
    // The folder goes with its content; a second call on the missing folder still answers true.
    EXPECT_TRUE(TempDirectoryUtil::deleteHttpServerDirectory());
    EXPECT_FALSE(fs::exists(tmp() / "wifishare"));
    EXPECT_TRUE(TempDirectoryUtil::deleteHttpServerDirectory()); // missing: still yes, nothing changes
    EXPECT_TRUE(TempDirectoryUtil::deleteHttpAddressBook());
    EXPECT_TRUE(TempDirectoryUtil::deleteWebDriveDirectory());
    EXPECT_TRUE(TempDirectoryUtil::deleteCloudDriveDirectory());
    EXPECT_TRUE(TempDirectoryUtil::tempFiles()->empty());
    // The temporary folder itself remains after all four deletes.
    EXPECT_TRUE(fs::is_directory(tmp()));
}

TEST_F(TempDirectoryUtilTest, RefusesALinkedTemporaryFolder) {
    fs::path elsewhere = home_.root() / "elsewhere";
    fs::create_directories(elsewhere / "wifishare");
    std::ofstream(elsewhere / "wifishare/keep") << "x";
    // tmp becomes a link to another folder, which the helpers must detect rather than follow.
    fs::remove_all(tmp());
    fs::create_directory_symlink(elsewhere, tmp());
    EXPECT_EQ(TempDirectoryUtil::systemTempDirectory(), "");
    EXPECT_EQ(TempDirectoryUtil::httpServerDirectory(), "");
    // The delete answers true, yet the file behind the link survives.
    EXPECT_TRUE(TempDirectoryUtil::deleteHttpServerDirectory());
    EXPECT_TRUE(fs::exists(elsewhere / "wifishare/keep"));
    EXPECT_FALSE(TempDirectoryUtil::tempFiles().has_value());
}

TEST_F(TempDirectoryUtilTest, MakesTheFolderPrivateAndReplacesALinkedSubFolder) {
    ::chmod(tmp().c_str(), 0777);
    EXPECT_EQ(TempDirectoryUtil::systemTempDirectory(), tmp().string());
    struct stat st {};
    ASSERT_EQ(::lstat(tmp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    fs::path elsewhere = home_.root() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep") << "x";
    // The sub-folder is a link here; httpServerDirectory hands back a real directory at that path,
    // and the link's target keeps its file.
    fs::create_directory_symlink(elsewhere, tmp() / "wifishare");
    std::string staging = TempDirectoryUtil::httpServerDirectory();
    EXPECT_FALSE(fs::is_symlink(staging));
    EXPECT_TRUE(fs::is_directory(staging));
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));

    // A missing temporary folder is made again, privately.
    fs::remove_all(tmp());
    // After removal the folder is made again, and the check below requires mode 0700.
    EXPECT_EQ(TempDirectoryUtil::systemTempDirectory(), tmp().string());
    ASSERT_EQ(::lstat(tmp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

} // namespace

namespace {

// Emptying removes files and nested folders but keeps the temporary folder itself; when that
// folder is a link, nothing behind it is removed.
TEST_F(TempDirectoryUtilTest, EmptyingTheSystemTemporaryFolderStaysInside) {
    std::ofstream(tmp() / "a.tmp") << "x";
    fs::create_directories(tmp() / "addressBook/deep");
    vx::FileOpertion::removeSystemTempDirectory();
    EXPECT_TRUE(fs::is_directory(tmp()));
    EXPECT_TRUE(fs::is_empty(tmp()));

    fs::path elsewhere = home_.root() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep") << "x";
    fs::remove_all(tmp());
    fs::create_directory_symlink(elsewhere, tmp());
    vx::FileOpertion::removeSystemTempDirectory();
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

} // namespace
