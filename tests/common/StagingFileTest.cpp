#include "common/StagingFile.hpp"
#include "TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(StagingFile, NamesAreHiddenUuidPartsAndNothingElse) {
    const std::string made = StagingFile::pathBeside("/some/folder/report.txt");
    EXPECT_EQ(fs::path(made).parent_path(), "/some/folder");
    EXPECT_TRUE(StagingFile::isStagingName(fs::path(made).filename().string())) << made;
    EXPECT_NE(made, StagingFile::pathBeside("/some/folder/report.txt"));
    for (const char* name : {"report.txt.part", ".report.part", ".4ceefd4f-1b2c-4d3e-8f40-5a6b7c8d9e0f.part",
                             "4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part", ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F",
                             ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part.txt", ".4CEEFD4F-1B2C-4D3E-8F40X5A6B7C8D9E0F.part"})
        EXPECT_FALSE(StagingFile::isStagingName(name)) << name;
    EXPECT_TRUE(StagingFile::isStagingName(".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part"));
}

// What a killed writer left goes; what a live writer holds, and the user's own files, stay.
TEST(StagingFile, LeftoversGoWhileHeldOnesAndTheUsersFilesStay) {
    tests::TempFolder dir;
    const std::string leftFile = StagingFile::pathBeside(dir.path("a.bin"));
    const std::string leftFolder = StagingFile::pathBeside(dir.path("album"));
    const std::string held = StagingFile::pathBeside(dir.path("b.bin"));
    dir.write(fs::path(leftFile).filename().string(), std::string(1000, 'x'));
    dir.write((fs::path(leftFolder).filename() / "inner/c.txt").string(), "c");
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    StagingFile::Hold hold(fd);
    ::close(fd); // the hold keeps its own descriptor
    ASSERT_TRUE(hold.held());
    dir.write("report.part", "mine");
    dir.write(".4ceefd4f-1b2c-4d3e-8f40-5a6b7c8d9e0f.part", "mine too");

    EXPECT_EQ(StagingFile::removeLeftovers(dir.path("")), 2u);
    EXPECT_FALSE(fs::exists(leftFile));
    EXPECT_FALSE(fs::exists(leftFolder));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 3u);

    StagingFile::Hold second(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(second.held()) << "one writer at a time";
    hold = StagingFile::Hold();
    EXPECT_EQ(StagingFile::removeLeftovers(dir.path("")), 1u);
    EXPECT_FALSE(fs::exists(held));
}

} // namespace
} // namespace vx
