#include "wifishare/ShareUpload.hpp"

#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::span<const std::uint8_t> uploadBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ShareUploadTest, NamesSplitAtTheLastDot) {
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
        const char* second;
    };
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar", "gz", "archive.tar 2.gz"},
        {"photo.jpg", "photo", "jpg", "photo 2.jpg"},
        {"untitle", "untitle", "", "untitle 2"},
        {".bashrc", ".bashrc", "", ".bashrc 2"},
        {"trailing.", "trailing.", "", "trailing. 2"},
    };
    for (const auto& c : cases) {
        const auto [stem, extension] = ShareUpload::splitName(c.name);
        EXPECT_EQ(stem, c.stem) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
        EXPECT_EQ(ShareUpload::candidateName(stem, extension, 1), c.name);
        EXPECT_EQ(ShareUpload::candidateName(stem, extension, 2), c.second);
    }
}

TEST(ShareUploadTest, ConcurrentUploadsOfOneNameBothArrive) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "in");
    auto first = ShareUpload::begin({"in"}, "archive.tar.gz");
    auto second = ShareUpload::begin({"in"}, "archive.tar.gz");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->stagingPath(), second->stagingPath()) << "staging files never meet";
    ASSERT_TRUE(first->write(uploadBytes("one")));
    ASSERT_TRUE(second->write(uploadBytes("two")));
    EXPECT_EQ(first->finish(), (home.documents() / "in" / "archive.tar.gz").string());
    EXPECT_EQ(second->finish(), (home.documents() / "in" / "archive.tar 2.gz").string());
    EXPECT_EQ(readFile(home.documents() / "in" / "archive.tar.gz"), "one");
    EXPECT_EQ(readFile(home.documents() / "in" / "archive.tar 2.gz"), "two");
}

TEST(ShareUploadTest, StagingIsPrivateAndAnEmptyUploadMakesAnEmptyFile) {
    tests::TempHome home;
    auto upload = ShareUpload::begin({}, "empty.txt");
    ASSERT_TRUE(upload);
    struct stat st {};
    ASSERT_EQ(::stat(ShareUpload::stagingDirectory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(upload->stagingPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    const auto placed = upload->finish();
    ASSERT_TRUE(placed);
    EXPECT_TRUE(fs::is_regular_file(*placed));
    EXPECT_EQ(fs::file_size(*placed), 0u);
}

TEST(ShareUploadTest, RefusesNamesThatAreNoPlainName) {
    tests::TempHome home;
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_FALSE(ShareUpload::begin({}, name)) << name;
}

TEST(ShareUploadTest, CopyFallbackClaimsAFreeNameAndUnlinksTheStagingFile) {
    tests::TempHome home;
    std::ofstream(home.documents() / "x.bin") << "old";
    auto upload = ShareUpload::begin({}, "x.bin");
    ASSERT_TRUE(upload && upload->write(uploadBytes("new bytes")));
    const std::string staging = upload->stagingPath();
    upload.reset(); // closes and (as a broken-off upload) removes it; make a kept one instead
    std::ofstream(staging, std::ios::binary) << "new bytes";

    UniqueFd dir(::open(home.documents().c_str(), O_PATH | O_DIRECTORY));
    const auto placed = ShareUpload::placeFile(staging, dir.get(), "x.bin", /*forceCopy=*/true);
    EXPECT_EQ(placed, "x 2.bin");
    EXPECT_EQ(readFile(home.documents() / "x 2.bin"), "new bytes");
    EXPECT_EQ(readFile(home.documents() / "x.bin"), "old");
    EXPECT_FALSE(fs::exists(staging));
}

TEST(ShareUploadTest, AFailedMoveIsReportedAndLeavesNoStagingFile) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "gone");
    auto upload = ShareUpload::begin({"gone"}, "keep.txt");
    ASSERT_TRUE(upload && upload->write(uploadBytes("precious")));
    fs::remove(home.documents() / "gone");
    EXPECT_FALSE(upload->finish()) << "reported to the client";
    EXPECT_FALSE(fs::exists(upload->stagingPath())) << "nothing piles up in the staging folder";
}

} // namespace
} // namespace vx
