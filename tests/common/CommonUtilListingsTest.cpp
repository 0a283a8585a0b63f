/*
 * Tests CommonUtil's folder walks and index letters. The walks cover recursive and one-level
 * listings, a split into files and folders, name searches that honour WorkerThread cancellation
 * and locked folders, counts, music and dated walks, and removal of empty folders. The fixture
 * builds a tree holding Finder metadata files, a __MACOSX folder, a link out of the tree and a
 * link loop, so each walk shows whether it skips metadata and whether it follows links. Results
 * are sorted before comparison, since the tests fix no walk order beyond folders preceding their
 * contents. The index-letter tests check section numbers and the pinyin initial table.
 */
#include "TempFolder.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/PinyinInitials.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/TempHome.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace vx {
namespace {

using platform::foundation::WorkerThread;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

// Takes the vector by value and sorts the copy, so the comparisons do not depend on the order in
// which a directory is read.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// An absent item yields v.size(), so it compares after every item that is present.
std::ptrdiff_t indexOf(const std::vector<std::string>& v, const std::string& item) {
    return std::find(v.begin(), v.end(), item) - v.begin();
}

// a/ holds b/, x.txt, .DS_Store, __MACOSX/ and links; b/ holds y.txt and Y.TXT.
class Listings : public ::testing::Test {
protected:
    tests::TempFolder dir;
    // Member initialisers run before SetUp, so a/ exists and its path is ready when SetUp writes
    // into it.
    std::string a = dir.folder("a");
    void SetUp() override {
        dir.write("a/x.txt");
        dir.write("a/.DS_Store");
        dir.write("a/b/y.txt");
        dir.write("a/b/Y.TXT");
        dir.write("a/b/.ds_store");
        dir.write("a/__MACOSX/m.txt");
        dir.write("elsewhere/z.txt");
        // "loop" points at "..", which is a/ itself. A walk that followed links would recurse
        // without end, and one through "to-elsewhere" would leave the tree.
        dir.link("a/to-elsewhere", dir.path("elsewhere"));
        dir.link("a/b/loop", "..");
    }
    std::string p(const std::string& relative) const { return dir.path(relative); }
};

// With the third argument true, folders, __MACOSX with its contents, and the links themselves are
// listed as entries. Every .DS_Store is dropped regardless of case, as "a/b/.ds_store" is.
TEST_F(Listings, RecursiveListingPutsFoldersFirstAndSkipsFinderFiles) {
    std::vector<std::string> out{"kept"};
    CommonUtil::filesInFolder(a, out, true, nullptr);
    ASSERT_EQ(out.front(), "kept"); // appended, never cleared
    out.erase(out.begin());
    EXPECT_THAT(sorted(out), ElementsAre(p("a/__MACOSX"), p("a/__MACOSX/m.txt"), p("a/b"), p("a/b/Y.TXT"),
                                         p("a/b/loop"), p("a/b/y.txt"), p("a/to-elsewhere"), p("a/x.txt")));
    EXPECT_LT(indexOf(out, p("a/b")), indexOf(out, p("a/b/y.txt")));

    // The extension table filters files and ignores case, so Y.TXT passes. Links and folders drop
    // out.
    const FileKindTable txt{{"txt", ""}};
    out.clear();
    CommonUtil::filesInFolder(a, out, false, &txt);
    EXPECT_THAT(sorted(out),
                ElementsAre(p("a/__MACOSX/m.txt"), p("a/b/Y.TXT"), p("a/b/y.txt"), p("a/x.txt")));
    out.clear();
    // A missing folder adds nothing.
    CommonUtil::filesInFolder(p("missing"), out);
    EXPECT_TRUE(out.empty());
}

// The root reached through a link is walked, and the results keep the alias prefix rather than the
// resolved path. Links found inside are listed but not entered, and with the third argument false
// no folder appears.
TEST_F(Listings, AFolderNamedThroughALinkIsListedButLinksInsideAreNot) {
    const auto alias = dir.link("alias", a); // e.g. a documents folder kept on another disk
    std::vector<std::string> out;
    CommonUtil::filesInFolder(alias, out, false, nullptr);
    EXPECT_THAT(sorted(out), ElementsAre(alias + "/__MACOSX/m.txt", alias + "/b/Y.TXT", alias + "/b/loop",
                                         alias + "/b/y.txt", alias + "/to-elsewhere", alias + "/x.txt"));
}

// One-level listings keep .DS_Store and list the link to a folder as a file. The name variant
// returns bare names, and with true it includes folders.
TEST_F(Listings, OneLevelListingsSkipNothing) {
    std::vector<std::string> out;
    CommonUtil::filesInCurrentFolder(a, out, false, nullptr);
    EXPECT_THAT(sorted(out), ElementsAre(p("a/.DS_Store"), p("a/to-elsewhere"), p("a/x.txt")));
    out.clear();
    CommonUtil::filesnameInCurrentFolder(a, out, true, nullptr);
    EXPECT_THAT(sorted(out), ElementsAre(".DS_Store", "__MACOSX", "b", "to-elsewhere", "x.txt"));
    out.clear();
    CommonUtil::foldersnameOfCurrentDirectory(a, out);
    EXPECT_THAT(sorted(out), ElementsAre("__MACOSX", "b")); // the link to a folder is no folder
    out.clear();
    CommonUtil::foldersOfCurrentDirectory(a, out);
    EXPECT_THAT(sorted(out), ElementsAre(p("a/__MACOSX"), p("a/b")));
}

// With true, filesFoldersInFolder enters b/ but skips __MACOSX entirely, listing neither the
// folder nor m.txt, and does not enter links. With false it lists only the top-level files.
TEST_F(Listings, FilesAndFoldersApart) {
    std::vector<std::string> files, folders;
    CommonUtil::filesFoldersInFolder(a, files, folders, nullptr, true);
    EXPECT_THAT(sorted(files), ElementsAre(p("a/b/Y.TXT"), p("a/b/loop"), p("a/b/y.txt"), p("a/to-elsewhere"),
                                           p("a/x.txt")));
    EXPECT_THAT(folders, ElementsAre(p("a/b")));
    files.clear();
    folders.clear();
    CommonUtil::filesFoldersInFolder(a, files, folders, nullptr, false);
    EXPECT_THAT(sorted(files), ElementsAre(p("a/to-elsewhere"), p("a/x.txt")));
}

// The predicate sees the bare name and is case-sensitive, so "Y.TXT" fails hasY. A null predicate
// matches every name. With the last argument false the search stays at the top level. In both
// cases __MACOSX and .DS_Store are left out.
TEST_F(Listings, SearchMatchesNamesAndStaysOutOfLinks) {
    const auto hasY = [](const std::string& name) { return name.find('y') != std::string::npos; };
    std::vector<std::string> out;
    CommonUtil::filesMatchInFolder(a, out, true, hasY, true);
    EXPECT_THAT(sorted(out), ElementsAre(p("a/b/y.txt")));
    out.clear();
    CommonUtil::filesMatchInFolder(a, out, true, nullptr, false);
    EXPECT_THAT(sorted(out), ElementsAre(p("a/b"), p("a/to-elsewhere"), p("a/x.txt")));
    out.clear();
    CommonUtil::filesMatchInFolder(
        a, out, false, [](const std::string& n) { return n == "z.txt"; }, true);
    EXPECT_TRUE(out.empty()); // z.txt lies behind a link
}

// The walk reads the cancel flag of the thread it runs on, so cancelling before the call yields
// nothing.
TEST_F(Listings, SearchOnACancelledThreadFindsNothing) {
    std::vector<std::string> out;
    auto worker = WorkerThread::start([&](WorkerThread& self) {
        self.cancel();
        CommonUtil::filesMatchInFolder(a, out, true, nullptr, true);
    });
    worker->join();
    EXPECT_TRUE(out.empty());
}

// The predicate cancels on its second call. Two matches are kept and no third call is made, so
// cancellation is checked before the next entry is examined.
TEST_F(Listings, SearchStopsAtOnceWhenCancelledMidWalk) {
    std::vector<std::string> out;
    int calls = 0;
    auto worker = WorkerThread::start([&](WorkerThread& self) {
        CommonUtil::filesMatchInFolder(
            a, out, true,
            [&](const std::string&) {
                if (++calls == 2)
                    self.cancel();
                return true;
            },
            true);
    });
    worker->join();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(out.size(), 2u);
}

// A folder locked with saveFilePassword is itself reported as a match, but its contents are not
// searched, so inner/hit.txt is absent.
TEST(ListingsLocked, SearchListsALockedFolderButDoesNotEnterIt) {
    tests::TempHome home;
    const std::string documents = home.documents().string();
    fs::create_directories(documents + "/locked/inner");
    std::ofstream(documents + "/locked/inner/hit.txt");
    std::ofstream(documents + "/hit.txt");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(documents + "/locked", "pw"));
    std::vector<std::string> out;
    CommonUtil::filesMatchInFolder(documents, out, true, nullptr, true);
    EXPECT_THAT(sorted(out), ElementsAre(documents + "/hit.txt", documents + "/locked"));
}

// With the last flag set, the count follows the recursive listing plus both .DS_Store files: 8 + 2
// = 10 entries, or 4 with the txt table (x, y, Y, m). Without that flag, the txt count is 1 (only
// x.txt) when the second argument is false. It is 3 (x.txt, y.txt, Y.TXT, with __MACOSX left out)
// when the second argument is true.
TEST_F(Listings, CountsWithAndWithoutChildren) {
    const FileKindTable txt{{"txt", ""}};
    EXPECT_EQ(CommonUtil::getFilesNumberInFolder(a, false, &txt), 1u);
    EXPECT_EQ(CommonUtil::getFilesNumberInFolder(a, true, &txt), 3u);
    EXPECT_EQ(CommonUtil::getFilesNumberInFolder(a, false, &txt, true), 4u);
    EXPECT_EQ(CommonUtil::getFilesNumberInFolder(a, true, nullptr, true), 10u);
    EXPECT_EQ(CommonUtil::getFilesNumberInFolder(p("missing"), true, nullptr, true), 0u);
}

// The Lyrics folder is listed but not entered, so song.lrc is absent. Other folders are entered,
// and .DS_Store is dropped.
TEST_F(Listings, MusicFolderDoesNotEnterLyrics) {
    tests::TempFolder music;
    music.write("m/Lyrics/song.lrc");
    music.write("m/album/one.mp3");
    music.write("m/two.mp3");
    music.write("m/.DS_Store");
    std::vector<std::string> out;
    CommonUtil::filesInMusicFolder(music.path("m"), out, true, nullptr);
    EXPECT_THAT(sorted(out), ElementsAre(music.path("m/Lyrics"), music.path("m/album"),
                                         music.path("m/album/one.mp3"), music.path("m/two.mp3")));
}

// filesOfDirectoryDate maps files only, not folders, and does not follow the link out to
// elsewhere/.
TEST_F(Listings, DatedWalks) {
    std::map<std::string, CommonUtil::Date> dates;
    CommonUtil::filesOfDirectoryDate(a, dates);
    EXPECT_TRUE(dates.contains(p("a/b/y.txt")));
    EXPECT_FALSE(dates.contains(p("a/b")));
    EXPECT_FALSE(dates.contains(p("elsewhere/z.txt")));

    tests::TempFolder other;
    other.write("t/DownloadTemp/skip.mp3");
    other.write("t/LrcFiles/skip.lrc");
    other.write("t/keep/\xC3\xA9t\xC3\xA9.mp3");
    std::map<std::string, std::string> upper;
    // DownloadTemp and LrcFiles are skipped. Each kept file is keyed by an upper-cased form of its
    // path, with non-ASCII letters upper-cased too, and maps to the original path.
    CommonUtil::filesOfAllDirectoryDate(other.path("t"), upper);
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(upper.begin()->second, other.path("t/keep/\xC3\xA9t\xC3\xA9.mp3"));
    EXPECT_NE(upper.begin()->first.find("/KEEP/\xC3\x89T\xC3\x89.MP3"), std::string::npos);

    std::vector<std::string> folders;
    // The folder walk lists every subfolder, including those that the file walk skips.
    CommonUtil::foldersOfDirectoryDate(other.path("t"), folders);
    EXPECT_THAT(sorted(folders),
                ElementsAre(other.path("t/DownloadTemp"), other.path("t/LrcFiles"), other.path("t/keep")));

    // Only names in the full 8-4-4-4-12 hex form are kept. A shorter last group with an extension,
    // or a short name, is dropped, and filepath holds the bare name.
    other.write("ids/0F8E2A9C-1111-2222-3333-444455556666");
    other.write("ids/0F8E2A9C-1111-2222-3333-44445555.txt");
    other.write("ids/short");
    std::vector<CommonUtil::DatedName> named;
    CommonUtil::filesByModDate(other.path("ids"), named);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].filepath, "0F8E2A9C-1111-2222-3333-444455556666");
}

// e holds only an empty folder, yet both e and e/inner are gone, though e is listed first. A
// folder holding a file stays. The link is neither removed nor followed to its target, and a
// missing path is ignored.
TEST(ListingsRemoval, RemovesOnlyEmptyFoldersAndNeverThroughLinks) {
    tests::TempFolder dir;
    dir.folder("e/inner");
    dir.write("full/f");
    dir.folder("target");
    const auto link = dir.link("link", dir.path("target"));
    CommonUtil::removeNullFolders(
        {dir.path("e"), dir.path("e/inner"), dir.path("full"), link, dir.path("none")});
    EXPECT_FALSE(fs::exists(dir.path("e")));
    EXPECT_TRUE(fs::exists(dir.path("full/f")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(dir.path("target")));
}

// Sections 0–25 are a–z, ignoring case. Section 26 catches digits, empty names, non-letters and
// characters the table does not cover. CJK characters in U+4E00..U+9FA5 go by pinyinInitial.
TEST(IndexLetters, SectionNumbers) {
    struct Case {
        std::string name;
        int section;
    } cases[] = {
        {"apple", 0},
        {"Apple", 0},
        {"zebra", 25},
        {"9lives", 26},
        {"", 26},
        // Letters with marks are filed under their base letter, as the user's language collates them.
        {"\xC3\x89t\xC3\xA9", 4},                   // Été
        {"\xC3\x85ngstr\xC3\xB6m", 0},              // Ångström
        {"\xE2\x82\xAC""uro", 26},                   // € is no letter
        {"\xE4\xB8\x80", 24},             // U+4E00 y
        {"\xE9\xBE\xA5", 24},             // U+9FA5 y
        {"\xE9\xBE\xA6", 26},             // U+9FA6, outside the table
        {"\xF0\xA0\x80\x80", 26},         // beyond the first plane
        {"\xE4\xB8\xAD\xE6\x96\x87", 25}, // zhong
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommonUtil::getSectionNumber(c.name), c.section) << c.name;
    // Passing false turns off the CJK lookup, so that character falls to 26, while ASCII letters
    // still map to their sections.
    EXPECT_EQ(CommonUtil::getSectionNumber("\xE4\xB8\x80", false), 26);
    EXPECT_EQ(CommonUtil::getSectionNumber("b", false), 1);
}

// The expected counts sum to 20902, which is 0x9FA5 − 0x4E00 + 1: every character in the range
// maps to exactly one letter. The letters i, u and v get none.
TEST(IndexLetters, TableHasTheIndexLetterCounts) {
    const std::string first = {pinyinInitial(0x4E00), pinyinInitial(0x4E01), pinyinInitial(0x4E02),
                               pinyinInitial(0x4E03), pinyinInitial(0x4E04), pinyinInitial(0x4E05),
                               pinyinInitial(0x4E06), pinyinInitial(0x4E07)};
    EXPECT_EQ(first, "ydkqsxnw");
    EXPECT_EQ(pinyinInitial(0x9FA5), 'y');
    std::array<int, 26> counts{};
    // The range is inclusive, and ASSERT stops at the first character that maps outside a–z.
    for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) {
        const char letter = pinyinInitial(c);
        ASSERT_TRUE(letter >= 'a' && letter <= 'z') << std::hex << static_cast<unsigned>(c);
        ++counts[letter - 'a'];
    }
    const std::array<int, 26> expected = {194,  859, 1301, 954, 168, 602,  804,  1036, 0,
                                          1582, 545, 1552, 781, 984, 28,   589,  1000, 319,
                                          1267, 874, 0,    0,   609, 1293, 1906, 1655};
    EXPECT_EQ(counts, expected);
    // Common characters keep their reading.
    EXPECT_EQ(pinyinInitial(0x4E2D), 'z'); // zhong
    EXPECT_EQ(pinyinInitial(0x5317), 'b'); // bei
    EXPECT_EQ(pinyinInitial(0x4EAC), 'j'); // jing
    EXPECT_EQ(pinyinInitial(0x6B27), 'o'); // ou
    // Outside the table the function returns '#'.
    EXPECT_EQ(pinyinInitial(0x41), '#');
}

} // namespace
} // namespace vx
