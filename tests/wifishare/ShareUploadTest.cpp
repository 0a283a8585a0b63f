/*
 * Exercises ShareUpload inside a TempHome. placeFile moves a staged file into an open folder under
 * the first free name, by rename or by forced copy. begin, write and finish stage an upload
 * privately and then place it. The cases cover clashes with files, folders and dangling links,
 * names at the length limit, two uploads of one name, an empty upload, refused names, and a target
 * folder removed before finish.
 */
#include "wifishare/ShareUpload.hpp"

#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A view of the string's bytes, not a copy; it stays valid only while the string does, which holds
// for the literals passed here.
std::span<const std::uint8_t> uploadBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A file lands under the one free-name rule, by a rename or by a copy from another file system,
// and what holds a name (a file, a folder, a dangling link) stays as it was.
TEST(ShareUploadTest, AFileTakesTheFirstFreeNameCutToFit) {
    tests::TempHome home;
    struct Case {
        std::string name;
        std::string expected;
    };
    // " 2" goes before the last extension. A leading dot counts as no extension, and a trailing
    // dot stays with the stem. Names are cut to 255 bytes: 251 n plus ".bin" (255) keeps 249 n so
    // that " 2.bin" fits.
    const std::vector<Case> cases = {
        {"archive.tar.gz", "archive.tar 2.gz"},
        {".bashrc", ".bashrc 2"},
        {"trailing.", "trailing. 2"},
        {std::string(251, 'n') + ".bin", std::string(249, 'n') + " 2.bin"},
        {std::string(255, 'n'), std::string(253, 'n') + " 2"},
    };
    UniqueFd dir;
    // Every case runs twice; forceCopy true takes the copy path used across file systems.
    for (const bool forceCopy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((forceCopy ? "copied, " : "renamed, ") + c.name.substr(0, 16));
            // Each case gets a fresh folder, so earlier results never hold names. dir is reopened
            // because the old folder is gone.
            fs::remove_all(home.documents());
            fs::create_directories(home.documents());
            dir = UniqueFd(::open(home.documents().c_str(), O_PATH | O_DIRECTORY));
            std::ofstream(home.documents() / c.name) << "mine";
            const fs::path staging = home.root() / "staged";
            std::ofstream(staging, std::ios::binary) << "sent bytes";
            EXPECT_EQ(ShareUpload::placeFile(staging, dir.get(), c.name, forceCopy), c.expected);
            EXPECT_EQ(readFile(home.documents() / c.expected), "sent bytes");
            EXPECT_EQ(readFile(home.documents() / c.name), "mine");
            EXPECT_FALSE(fs::exists(staging));
        }
    }
    // A folder and a dangling link hold names too.
    fs::create_directory(home.documents() / "held");
    // The link target does not exist. placeFile must still treat "held 2" as taken and must not
    // write through the link, as the check that "nowhere" stays absent shows.
    fs::create_symlink(home.root() / "nowhere", home.documents() / "held 2");
    const fs::path staging = home.root() / "staged";
    std::ofstream(staging, std::ios::binary) << "sent bytes";
    // dir still refers to the documents folder from the last loop case, where "held" and "held 2"
    // were made.
    EXPECT_EQ(ShareUpload::placeFile(staging, dir.get(), "held", false), "held 3");
    EXPECT_FALSE(fs::exists(home.root() / "nowhere"));
}

TEST(ShareUploadTest, ConcurrentUploadsOfOneNameBothArrive) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "in");
    // Both uploads begin before either writes, so their staging files must differ. The one
    // finished first takes the plain name.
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
    // The staging folder must be exactly 0700, and the staging file must grant nothing to group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(upload->stagingPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Nothing was written, so the placed file must exist with zero length.
    const auto placed = upload->finish();
    ASSERT_TRUE(placed);
    EXPECT_TRUE(fs::is_regular_file(*placed));
    EXPECT_EQ(fs::file_size(*placed), 0u);
}

TEST(ShareUploadTest, RefusesNamesThatAreNoPlainName) {
    tests::TempHome home;
    // begin returns an empty handle for the empty name, both dot names and a name containing a
    // slash.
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
    // Rewrites the staged bytes at the same path so that placeFile has a file to move.
    std::ofstream(staging, std::ios::binary) << "new bytes";

    UniqueFd dir(::open(home.documents().c_str(), O_PATH | O_DIRECTORY));
    // With x.bin taken and the copy path forced, the copy must claim "x 2.bin", leave the old file
    // alone, and then remove the staging file.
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
    // Removing the target folder after staging makes finish fail, and the staging file must still
    // be removed.
    fs::remove(home.documents() / "gone");
    EXPECT_FALSE(upload->finish()) << "reported to the client";
    EXPECT_FALSE(fs::exists(upload->stagingPath())) << "nothing piles up in the staging folder";
}

} // namespace
} // namespace vx
