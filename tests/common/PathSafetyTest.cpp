/*
 * Tests the path guards against a real temporary tree. resolveInside maps a stored path into a
 * root only when it stays there. liesInside checks a full path against the root.
 * sanitizeOutsideName cuts a name from outside down to one component. The fixture builds a
 * Documents root that holds one link leading out of it and one that stays inside, so links are
 * judged by the file system and not by text alone.
 */
#include "common/PathSafety.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PathSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps separate test processes from sharing one tree.
        base_ = fs::temp_directory_path() / ("vx-pathsafety-" + std::to_string(::getpid()));
        // Clears whatever an earlier run with the same pid left behind.
        fs::remove_all(base_);
        root_ = base_ / "Documents";
        fs::create_directories(root_ / "Books");
        fs::create_directories(base_ / "outside");
        fs::create_directory_symlink(base_ / "outside", root_ / "escape");
        fs::create_directory_symlink(root_ / "Books", root_ / "shelf");
    }
    void TearDown() override { fs::remove_all(base_); }
    fs::path base_, root_;
};

TEST_F(PathSafetyTest, ResolvesStoredRelativePathsInsideTheRoot) {
    EXPECT_EQ(vx::resolveInside(root_, "/Books/a.epub"), root_ / "Books/a.epub");
    EXPECT_EQ(vx::resolveInside(root_, "Books/a.epub"), root_ / "Books/a.epub");
    // A leading slash is optional, and a trailing slash is dropped from the result.
    EXPECT_EQ(vx::resolveInside(root_, "/System/Epub/x/"), root_ / "System/Epub/x");
    // A link inside the root that stays inside is fine; so is a link as the last component.
    EXPECT_EQ(vx::resolveInside(root_, "/shelf/a"), root_ / "shelf/a");
    // A link is accepted as the last component even when it points outside; passing through it, as
    // "/escape/file" does below, is refused.
    EXPECT_EQ(vx::resolveInside(root_, "/escape"), root_ / "escape");
}

TEST_F(PathSafetyTest, RefusesEmptyDotDotRootAndEscapes) {
    // "/a/../b" is refused even though it would end inside, so any ".." component is rejected, not
    // just one that climbs out.
    for (const char* bad : {"", "/", "//", ".", "/./", "..", "/..", "/Books/../..", "/Books/../../outside",
                            "/a/../b", "/escape/file", "/escape/deeper/file"}) {
        EXPECT_FALSE(vx::resolveInside(root_, bad).has_value()) << bad;
    }
    // An embedded NUL byte is refused.
    EXPECT_FALSE(vx::resolveInside(root_, std::string_view("a\0b", 3)).has_value());
}

TEST_F(PathSafetyTest, LiesInsideChecksFullPaths) {
    EXPECT_TRUE(vx::liesInside(root_, root_ / "Books"));
    EXPECT_TRUE(vx::liesInside(root_, root_ / "escape")); // the link itself
    EXPECT_FALSE(vx::liesInside(root_, root_));
    EXPECT_FALSE(vx::liesInside(root_, root_ / "escape/passwd"));
    EXPECT_FALSE(vx::liesInside(root_, "/etc/passwd"));
    // A sibling whose text starts with the root's text must not count as inside.
    EXPECT_FALSE(vx::liesInside(root_, fs::path(root_.string() + "2") / "x")); // sibling with a longer name
    // A ".." that climbs out of the root is caught, not accepted because the path starts with the
    // root.
    EXPECT_FALSE(vx::liesInside(root_, root_ / "Books/../../outside"));
    EXPECT_FALSE(vx::liesInside(root_, "relative/path"));
    EXPECT_FALSE(vx::liesInside(root_, ""));
}

TEST(SanitizeOutsideName, KeepsOneCleanComponent) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"http://host/a/b/c.txt", "c.txt"},
        {"..\\..\\windows\\evil.exe", "evil.exe"},
        {"../../etc/passwd", "passwd"},
        {"a/b\\c", "c"},
        {std::string("na\0me\n\t.txt", 11), "name.txt"},
        {"x\x7f.bin", "x.bin"},
        {"", std::nullopt},
        {"dir/", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"\r\n", std::nullopt},
        {std::string(".\0.", 3), std::nullopt},
    };
    // Each case keeps only the text after the last slash or backslash and drops control bytes; an
    // empty, "." or ".." result gives nothing.
    for (const Case& c : cases)
        EXPECT_EQ(vx::sanitizeOutsideName(c.in), c.out) << c.in;
}

} // namespace
