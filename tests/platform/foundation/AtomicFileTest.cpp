/*
 * Checks writeFileAtomically: a write replaces the file as a whole with the requested or default
 * mode, a reader already holding the old file keeps its contents, and a failed write leaves no
 * temporary file behind. readText and entriesIn read a whole file and count a folder's entries.
 */
#include "platform/foundation/AtomicFile.hpp"

#include "support/TempHome.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using vx::platform::foundation::writeFileAtomically;

namespace {
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
size_t entriesIn(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}
} // namespace

TEST(AtomicFile, ReplacesTheFileWholeWithTheGivenMode) {
    vx::tests::TempHome home;
    auto file = home.root() / "tmp/state";
    ASSERT_TRUE(writeFileAtomically(file, "first", nullptr, 0640));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0640u);

    // A reader holding the old file keeps reading the old contents.
    std::ifstream old(file);
    // The old stream was opened before this write, so it still reads "first" only if the new
    // contents went into a new file put in the old one's place.
    ASSERT_TRUE(writeFileAtomically(file, "second"));
    std::string oldText((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(oldText, "first");
    EXPECT_EQ(readText(file), "second");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // This write passes no mode, and the file ends up 0600 rather than keeping the earlier 0640.
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(entriesIn(file.parent_path()), 1u);
}

TEST(AtomicFile, AFailedWriteLeavesNothingBehind) {
    vx::tests::TempHome home;
    auto folderInTheWay = home.root() / "tmp/target";
    fs::create_directories(folderInTheWay / "inside");
    std::string error;
    EXPECT_FALSE(writeFileAtomically(folderInTheWay, "text", &error));
    EXPECT_NE(error.find(folderInTheWay.string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folderInTheWay / "inside"));
    EXPECT_EQ(entriesIn(home.root() / "tmp"), 1u) << "the temporary file is removed";

    EXPECT_FALSE(writeFileAtomically(home.root() / "missing/file", "text", &error));
}
