#include "wifishare/SharePath.hpp"

#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;
using Segments = std::vector<std::string>;

TEST(SharePathTest, RequestPathsAreCheckedSegmentBySegment) {
    struct Case {
        const char* path;
        std::optional<Segments> expected;
    };
    const Case cases[] = {
        {"/", Segments{}},
        {"/a", Segments{"a"}},
        {"/a/", Segments{"a"}},
        {"/a%20b/c%27d", Segments{"a b", "c'd"}},
        {"/x/System", Segments{"x", "System"}},
        {"/%E4%B8%AD", Segments{"\xE4\xB8\xAD"}},
        {"", std::nullopt},
        {"a/b", std::nullopt},
        {"/..", std::nullopt},
        {"/a/../b", std::nullopt},
        {"/%2e%2e/etc", std::nullopt},
        {"/./a", std::nullopt},
        {"/a%2Fb", std::nullopt},   // an encoded slash never adds a level
        {"/a//b", std::nullopt},    // an empty name never means the folder itself
        {"/a%00b", std::nullopt},
        {"/a%zz", std::nullopt},
        {"/a%2", std::nullopt},
        {"/System", std::nullopt},  // the working folder is not shared
        {"/System/Tmp/x.zip", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharePath::segmentsOfRequestPath(c.path), c.expected) << c.path;
    // Into a vector reused from request to request: what the last path held never stays.
    std::vector<std::string> reused{"stale", "left", "over"};
    for (const auto& c : cases) {
        EXPECT_EQ(SharePath::segmentsOfRequestPath(c.path, reused), c.expected.has_value()) << c.path;
        EXPECT_EQ(reused, c.expected.value_or(std::vector<std::string>())) << c.path;
    }
}

// A name without escapes is taken as it is: a NUL byte in it is refused as an escaped one is.
TEST(SharePathTest, RawNulInARequestPathIsRefused) {
    using namespace std::string_view_literals;
    for (const auto path : {"/a\0b"sv, "/x/\0"sv, "/\0/y"sv})
        EXPECT_EQ(SharePath::segmentsOfRequestPath(path), std::nullopt) << path.size();
}

TEST(SharePathTest, JoinedPathOfSegments) {
    EXPECT_EQ(SharePath::joinedPath({}), "/");
    EXPECT_EQ(SharePath::joinedPath({"a", "b c"}), "/a/b c");
}

TEST(SharePathTest, OpensStayBeneathTheDocumentsFolder) {
    tests::TempHome home;
    const fs::path docs = home.documents();
    fs::create_directories(docs / "inner");
    std::ofstream(docs / "inner" / "f.txt") << "inside";
    std::ofstream(home.root() / "secret.txt") << "outside";
    fs::create_directory_symlink(home.root(), docs / "escape");
    fs::create_symlink(home.root() / "secret.txt", docs / "inner" / "secret-link");
    fs::create_symlink("f.txt", docs / "inner" / "local-link");

    UniqueFd inside(SharePath::openBeneath({"inner", "f.txt"}, O_RDONLY));
    EXPECT_TRUE(inside);
    UniqueFd local(SharePath::openBeneath({"inner", "local-link"}, O_RDONLY));
    EXPECT_TRUE(local) << "a link that stays inside resolves";
    UniqueFd viaFolder(SharePath::openBeneath({"escape", "secret.txt"}, O_RDONLY));
    EXPECT_FALSE(viaFolder);
    UniqueFd viaLink(SharePath::openBeneath({"inner", "secret-link"}, O_RDONLY));
    EXPECT_FALSE(viaLink);
    UniqueFd dots(SharePath::openBeneath({".."}, O_RDONLY));
    EXPECT_FALSE(dots);
    // One segment, at the top: the same rules.
    std::ofstream(docs / "top.txt") << "top";
    fs::create_symlink(home.root() / "secret.txt", docs / "top-link");
    fs::create_symlink("/", docs / "top-root");
    EXPECT_TRUE(UniqueFd(SharePath::openBeneath({"top.txt"}, O_RDONLY)));
    for (const char* name : {"top-link", "top-root", "escape", "", ".", "inner/f.txt"})
        EXPECT_FALSE(UniqueFd(SharePath::openBeneath({name}, O_RDONLY))) << name;

    // Locks belong to the item a path leads to; "" is the documents folder itself.
    EXPECT_EQ(SharePath::realRelativePath({"inner", "local-link"}, 0), "");
    EXPECT_EQ(SharePath::realRelativePath({}, 1), "");
    EXPECT_EQ(SharePath::realRelativePath({"inner", "local-link"}, 1), "/inner");
    EXPECT_EQ(SharePath::realRelativePath({"inner", "local-link"}, 2), "/inner/f.txt");
    EXPECT_EQ(SharePath::realRelativePath({"inner", "missing"}, 2), "/inner/missing");

    EXPECT_TRUE(SharePath::parentResolvesBeneath({"inner", "f.txt"}));
    EXPECT_TRUE(SharePath::parentResolvesBeneath({"inner", "missing"}));
    EXPECT_FALSE(SharePath::parentResolvesBeneath({"escape", "secret.txt"}));
    EXPECT_FALSE(SharePath::parentResolvesBeneath({}));

    // A zip reads whole trees: one link inside that leads out spoils the tree.
    fs::create_directories(docs / "clean" / "sub");
    fs::create_symlink("../../inner/f.txt", docs / "clean" / "sub" / "inside-link");
    fs::create_symlink("missing", docs / "clean" / "dangling");
    EXPECT_TRUE(SharePath::treeStaysBeneath({"clean"}));
    EXPECT_TRUE(SharePath::treeStaysBeneath({"inner", "f.txt"}));
    EXPECT_FALSE(SharePath::treeStaysBeneath({"inner"})) << "inner holds secret-link";
    EXPECT_FALSE(SharePath::treeStaysBeneath({"escape"}));
    fs::create_directories(docs / "deep" / "a" / "b");
    fs::create_directory_symlink("/", docs / "deep" / "a" / "b" / "root");
    EXPECT_FALSE(SharePath::treeStaysBeneath({"deep"}));
}

} // namespace
} // namespace vx
