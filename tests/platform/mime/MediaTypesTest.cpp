/*
 * Checks media type lookup by extension and by file. It covers the built-in table, table files in
 * which a later table overrides an earlier one for the same extension, and files with no usable
 * extension or that cannot be read. Each test works in a per-process temporary folder. TearDown
 * resets the tables, so a later test does not see files loaded by an earlier one.
 */
#include "platform/mime/MediaTypes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vx::platform::mime {
namespace {

class MediaTypesTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps concurrent test processes from sharing table files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vx-mime-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override {
        // The tables are reset with an empty list before the folder holding their files is
        // removed.
        MediaTypes::useTables({});
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& content) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(dir / name) << content;
        return (dir / name).string();
    }
};

TEST_F(MediaTypesTest, SystemTableByExtensionInAnyCase) {
    EXPECT_EQ(MediaTypes::typeForExtension("pdf"), "application/pdf");
    EXPECT_EQ(MediaTypes::typeForExtension("JPG"), "image/jpeg");
    EXPECT_EQ(MediaTypes::typeForExtension("html"), "text/html");
    EXPECT_FALSE(MediaTypes::typeForExtension(""));
    EXPECT_FALSE(MediaTypes::typeForExtension("no-such-kind"));
}

TEST_F(MediaTypesTest, LaterTablesWinAndCommentsAreIgnored) {
    // In the system table, "# not-an-ext" trails a valid line as a comment, and the line with type
    // not-a-type must add nothing. So neither name may become an extension.
    const auto system =
        write("system.types", "# comment\ntext/plain\ttxt text\napplication/x-a aa # not-an-ext\n"
                              "not-a-type bb\n");
    const auto user = write("user.types", "text/x-mine txt\n");
    MediaTypes::useTables({system, user});
    EXPECT_EQ(MediaTypes::typeForExtension("txt"), "text/x-mine");
    EXPECT_EQ(MediaTypes::typeForExtension("text"), "text/plain");
    EXPECT_EQ(MediaTypes::typeForExtension("aa"), "application/x-a");
    EXPECT_FALSE(MediaTypes::typeForExtension("not-an-ext"));
    EXPECT_FALSE(MediaTypes::typeForExtension("bb"));
}

TEST_F(MediaTypesTest, TypeOfAFileNeedsAReadableFile) {
    EXPECT_EQ(MediaTypes::typeOfFile(write("a.PNG", "x")), "image/png");
    EXPECT_EQ(MediaTypes::typeOfFile(write("noext", "x")), "application/octet-stream");
    // A name made only of a dot and an extension, ".png", counts as having no extension, so it
    // gets the generic type.
    EXPECT_EQ(MediaTypes::typeOfFile(write(".png", "x")), "application/octet-stream");
    EXPECT_FALSE(MediaTypes::typeOfFile((dir / "missing.png").string()));
    // A folder is not a readable file, so it gets no type at all, unlike a readable file without
    // an extension.
    EXPECT_FALSE(MediaTypes::typeOfFile(dir.string()));
}

} // namespace
} // namespace vx::platform::mime
