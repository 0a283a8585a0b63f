/*
 * Tests the helpers an HTTP connection uses to parse form parameters, request targets, Range
 * headers and chunk size lines, to write dates and chunk framing, and to map a target to a file
 * under a document root. The form and Range tests run tables of cases and compare whole results,
 * so ordering and dropping rules are checked as well as values. The root tests build a temporary
 * tree with symlinks in SetUp and delete it in TearDown. They check the path-returning resolver
 * and the descriptor-based opener against the same targets, including ones that try to climb out
 * of the root.
 */
#include "webserver/core/HTTPConnectionSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vx;
namespace fs = std::filesystem;

TEST(HTTPConnectionSupportTest, FormParams) {
    // The key "a" appears twice and the later "2" wins. "+" stays literal rather than becoming a
    // space. Pairs with an empty key, with no "=", or with a key that fails to decode ("%FF") are
    // dropped. That leaves five keys: a, b, c, d and e.
    const auto params = parseFormParams("a=1&b=x%20y&c=%ZZ&=skip&noequals&a=2&d=p+q&%FF=bad&e=");
    EXPECT_EQ(params.at("a"), "2");
    EXPECT_EQ(params.at("b"), "x y");
    EXPECT_EQ(params.at("c"), std::nullopt) << "an undecodable value is kept as null";
    EXPECT_EQ(params.at("d"), "p+q");
    EXPECT_EQ(params.at("e"), "");
    EXPECT_EQ(params.count(""), 0u);
    EXPECT_EQ(params.count("noequals"), 0u);
    EXPECT_EQ(params.size(), 5u);
}

// A key given again takes the later value, whether that one or the earlier cannot be decoded.
TEST(HTTPConnectionSupportTest, FormParamsGivenAgainTakeTheLaterValue) {
    // "i" ends empty because its last occurrence "i=" wins, even over the valid two-byte UTF-8
    // value before it.
    const auto params = parseFormParams("f=1&f=%ZZ&g=%ZZ&g=2&h=%FF&i=x&i=%C3%A9&i=");
    EXPECT_EQ(params.at("f"), std::nullopt);
    EXPECT_EQ(params.at("g"), "2");
    EXPECT_EQ(params.at("h"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(params.at("i"), "");
    EXPECT_EQ(params.size(), 4u);
}

// Queries without any escape take a shorter way: they must come out as escaped ones do, keys in
// order whatever order they came in, and a field kept from an earlier parse must not stay.
TEST(HTTPConnectionSupportTest, FormParamsPlainOrEscapedAlike) {
    using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;
    const struct {
        std::string_view text;
        Fields fields;
    } cases[] = {
        {"c=3&a=1&b=p+q&a=2", {{"a", "2"}, {"b", "p+q"}, {"c", "3"}}},
        {"c=3&%61=1&b=p+q&a=%32", {{"a", "2"}, {"b", "p+q"}, {"c", "3"}}},
        {"=x&noequals&k=&&z=1=2", {{"k", ""}, {"z", "1=2"}}},
        {"=x&noequals&k=&&z=1%3D2", {{"k", ""}, {"z", "1=2"}}},
        {"b=\xc3\xa9&a=\xff", {{"a", std::nullopt}, {"b", "\xc3\xa9"}}},
        {"", {}},
    };
    // Seeded with "zz" so each later parse into the same object must clear it rather than merge
    // into it.
    FormParams reused;
    parseFormParamsInto("zz=old&a=old", reused);
    for (const auto& c : cases) {
        parseFormParamsInto(c.text, reused);
        // Both the fresh result and the reused one are checked. Copying begin-to-end into a vector
        // makes the iteration order part of the comparison, so keys must come out sorted.
        for (const FormParams& params : {parseFormParams(c.text), reused}) {
            const Fields fields(params.begin(), params.end());
            EXPECT_EQ(fields, c.fields) << c.text;
        }
    }
}

TEST(HTTPConnectionSupportTest, TargetsAndLogText) {
    // The fragment after "#" belongs to neither the path nor the query.
    EXPECT_EQ(splitRequestTarget("/a/b?x=1#f")->path, "/a/b");
    EXPECT_EQ(splitRequestTarget("/a/b?x=1#f")->query, "x=1");
    // Absolute-form targets lose their scheme and authority; with no path left, the path becomes
    // "/".
    EXPECT_EQ(splitRequestTarget("http://host:80/p?q")->path, "/p");
    EXPECT_EQ(splitRequestTarget("http://host")->path, "/");
    EXPECT_EQ(splitRequestTarget("/x")->query, std::nullopt);
    // A "://" inside an origin-form target is part of its path or query.
    EXPECT_EQ(splitRequestTarget("/go?to=http://x/y")->path, "/go");
    EXPECT_EQ(splitRequestTarget("/go?to=http://x/y")->query, "to=http://x/y");
    EXPECT_EQ(splitRequestTarget("/a://b/c")->path, "/a://b/c");
    // The query is dropped from logged URIs so values such as passwords never reach the log.
    EXPECT_EQ(loggableURI("/login?user=a&password=secret"), "/login");
}

TEST(HTTPConnectionSupportTest, DatesAreEnglishGMT) {
    EXPECT_EQ(httpDateString(std::chrono::system_clock::from_time_t(784111777)),
              "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HTTPConnectionSupportTest, RangeHeaders) {
    using Kind = RangeRequest::Kind;
    // Each expected range pair is a start and a byte count: "bytes=-3" on 10 bytes gives start
    // 10-3=7 and count 3. Overlapping, reversed, malformed or too-long ranges make the whole
    // header Ignored. Ranges that start at or past the end are Unsatisfiable, and in the last case
    // the unsatisfiable range is dropped while the good one is kept. Satisfiable results come back
    // sorted by start.
    struct Case {
        std::string_view header;
        std::uint64_t length;
        Kind kind;
        std::vector<HSRange> ranges;
    } cases[] = {
        {"bytes=0-0", 10, Kind::Satisfiable, {{0, 1}}},
        {"bytes=5-", 10, Kind::Satisfiable, {{5, 5}}},
        {"bytes=-3", 10, Kind::Satisfiable, {{7, 3}}},
        {" Bytes = 4 ", 10, Kind::Satisfiable, {{4, 1}}},
        {"bytes=5-9, 0-4", 10, Kind::Satisfiable, {{0, 5}, {5, 5}}},
        {"bytes=0-10", 10, Kind::Ignored, {}},
        {"bytes=0-5,5-9", 10, Kind::Ignored, {}},
        {"bytes=5-2", 10, Kind::Ignored, {}},
        {"bytes=-11", 10, Kind::Ignored, {}},
        {"bytes=x-1", 10, Kind::Ignored, {}},
        {"bytes=+1-2", 10, Kind::Ignored, {}},
        {"bytes=-", 10, Kind::Ignored, {}},
        {"items=0-1", 10, Kind::Ignored, {}},
        {"bytes", 10, Kind::Ignored, {}},
        {"bytes=-0", 10, Kind::Unsatisfiable, {}},
        {"bytes=10-", 10, Kind::Unsatisfiable, {}},
        {"bytes=12-20", 10, Kind::Unsatisfiable, {}},
        {"bytes=0-", 0, Kind::Unsatisfiable, {}},
        {"bytes=20-30,0-1", 10, Kind::Satisfiable, {{0, 2}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseRangeRequest(c.header, c.length);
        EXPECT_EQ(parsed.kind, c.kind) << c.header;
        EXPECT_EQ(parsed.ranges, c.ranges) << c.header;
    }
}

TEST(HTTPConnectionSupportTest, ChunkFraming) {
    // The size line is lowercase hex with no padding.
    const auto line = chunkedTransferSizeLineForLength(0x1a2b);
    EXPECT_EQ(std::string(line.begin(), line.end()), "1a2b\r\n");
    const auto footer = chunkedTransferFooter();
    // The footer begins with the CRLF that closes the previous chunk's data, then writes the
    // zero-size last chunk.
    EXPECT_EQ(std::string(footer.begin(), footer.end()), "\r\n0\r\n\r\n");

    EXPECT_EQ(parseChunkSizeLine("5\r\n"), 5u);
    // A chunk extension after ";" is ignored: hex 1A is 26.
    EXPECT_EQ(parseChunkSizeLine("1A;name=v\r\n"), 26u);
    EXPECT_EQ(parseChunkSizeLine("0\r\n"), 0u);
    EXPECT_EQ(parseChunkSizeLine("zz\r\n"), std::nullopt);
    EXPECT_EQ(parseChunkSizeLine("5 x\r\n"), std::nullopt);
    // Seventeen hex digits exceed 64 bits, so the parse fails instead of wrapping.
    EXPECT_EQ(parseChunkSizeLine("10000000000000000\r\n"), std::nullopt);
}

class FilePathBelowRootTest : public ::testing::Test {
protected:
    // The process id in the name keeps concurrent test processes from sharing one tree.
    fs::path base = fs::temp_directory_path() / ("vx-docroot-" + std::to_string(::getpid()));
    fs::path root = base / "root";
    std::vector<std::string> index{"index.html", "index.htm"};

    void SetUp() override {
        fs::create_directories(root / "sub" / "only-htm");
        fs::create_directories(root / "empty");
        fs::create_directories(base / "outside");
        std::ofstream(root / "index.html") << "i";
        std::ofstream(root / "a b.txt") << "a";
        std::ofstream(root / "sub" / "only-htm" / "index.htm") << "h";
        std::ofstream(base / "outside" / "secret.txt") << "s";
        std::ofstream(base / "root-sibling.txt") << "s";
        // Two links point outside the root, a directory link and a file link. The third link
        // points to a file inside the root by its absolute path.
        fs::create_directory_symlink(base / "outside", root / "escape");
        fs::create_symlink(base / "outside" / "secret.txt", root / "secret-link.txt");
        fs::create_symlink(root / "a b.txt", root / "inner-link.txt");
    }
    void TearDown() override { fs::remove_all(base); }

    std::optional<std::string> resolve(std::string_view target, bool allowDirectory = false) {
        // The root is passed with a trailing slash; the "/" case expects that exact string back.
        return filePathBelowRoot(root.string() + "/", target, allowDirectory, index);
    }
};

TEST_F(FilePathBelowRootTest, NamesFilesAndIndexesBelowTheRoot) {
    EXPECT_EQ(resolve("/a%20b.txt"), (root / "a b.txt").string());
    EXPECT_EQ(resolve("/a%20b.txt?x=1"), (root / "a b.txt").string());
    EXPECT_EQ(resolve("/"), (root / "index.html").string());
    EXPECT_EQ(resolve("/sub/only-htm/"), (root / "sub" / "only-htm" / "index.htm").string());
    // A directory with no index file yields nothing unless directories are allowed.
    EXPECT_EQ(resolve("/empty"), std::nullopt);
    EXPECT_EQ(resolve("/", true), root.string() + "/");
    EXPECT_EQ(resolve("/empty", true), (root / "empty").string());
    EXPECT_EQ(resolve("/missing.txt"), (root / "missing.txt").string())
        << "absent files are the caller's 404";
    EXPECT_EQ(resolve("/./sub//only-htm/index.htm"), (root / "sub" / "only-htm" / "index.htm").string());
    EXPECT_EQ(resolve("/inner-link.txt"), (root / "inner-link.txt").string());
    // An empty root never resolves.
    EXPECT_EQ(filePathBelowRoot("", "/a", false, index), std::nullopt);
}

// What a target opens in one step from the open root: the file's bytes, "" for none, "?" when the
// kernel leaves the decision to the path walk (links it will not follow beneath the root).
std::string openedBelow(int rootFd, std::string_view target) {
    // The result is a readable descriptor, kUndecidedBelowRoot when the caller must fall back to
    // the path walk, or any other negative value for nothing found.
    const int fd = openFileBelowRoot(rootFd, target, {"index.html", "index.htm"});
    if (fd == kUndecidedBelowRoot)
        return "?";
    if (fd < 0)
        return "";
    char bytes[16] = {};
    const auto n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    // A failed read returns -1, which becomes an empty string here.
    return std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST_F(FilePathBelowRootTest, OpeningFromTheOpenRootFindsTheSameFilesAndNeverLeavesIt) {
    // O_PATH gives a handle usable only as a base for relative opens, which is all
    // openFileBelowRoot needs.
    const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);
    const struct {
        std::string_view target;
        std::string opened;
    } cases[] = {
        {"/a%20b.txt?x=1", "a"},
        {"/", "i"},
        {"/sub/only-htm/", "h"},
        {"/./sub//only-htm/index.htm", "h"},
        {"/empty", ""},
        {"/missing.txt", ""},
        {"/inner-link.txt", "?"}, // an absolute link: the walk decides (and allows it)
        {"/escape/secret.txt", "?"},
        {"/secret-link.txt", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openedBelow(rootFd, c.target), c.opened) << c.target;
    // Escaping targets may open nothing or defer to the path walk, but must never hand back bytes.
    for (std::string_view target :
         {"/../root-sibling.txt", "/%2e%2e/root-sibling.txt", "/sub/../../outside/secret.txt",
          "/..%2froot-sibling.txt", "/sub%2f..%2f..%2fx", "/..%5croot-sibling.txt", "/a%00.txt", "/%zz",
          "http://h/../root-sibling.txt", "/sub/.."}) {
        const std::string opened = openedBelow(rootFd, target);
        EXPECT_TRUE(opened.empty() || opened == "?") << target;
    }
    ::close(rootFd);
}

// These include encoded separators and dots, a NUL byte, invalid escapes and symlinks out of the
// root. Each must be refused whether or not directories are allowed.
TEST_F(FilePathBelowRootTest, NeverLeavesTheRoot) {
    for (std::string_view target :
         {"/../root-sibling.txt", "/%2e%2e/root-sibling.txt", "/sub/../../outside/secret.txt",
          "/..%2froot-sibling.txt", "/..%2Foutside%2Fsecret.txt", "/sub%2f..%2f..%2fx",
          "/..%5croot-sibling.txt", "/a%00.txt", "/escape/secret.txt", "/escape/", "/secret-link.txt", "/%zz",
          "/%c0%ae%c0%ae/root-sibling.txt", "http://h/../root-sibling.txt", "/sub/.."}) {
        EXPECT_EQ(resolve(target), std::nullopt) << target;
        EXPECT_EQ(resolve(target, true), std::nullopt) << target;
    }
}
