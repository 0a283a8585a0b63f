/*
 * Checks the bookmark records that CommonUtil keeps in user defaults, keyed by a path relative to
 * the documents folder of a temporary home. The fixture builds absolute document paths, creates
 * files so that pruning has something to keep, and lists the stored keys. The tests cover saving,
 * replacing, removing, renaming by pairs, and pruning records whose files no longer exist.
 */
#include "common/CommonUtil.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::CommonUtil;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;

namespace {

class Bookmarks : public ::testing::Test {
protected:
    // Absolute path under the home's documents folder. A stored key is this path with the
    // documents prefix removed, which leaves a leading "/".
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    void touch(const std::string& relative) {
        fs::create_directories(fs::path(doc(relative)).parent_path());
        std::ofstream(doc(relative)) << "x";
    }
    // Keys come out in map order, which is byte order, so "/Dir" sorts before "/Dir/c.pdf" and
    // both sort before "/a.txt".
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        if (auto all = CommonUtil::getBookMark())
            for (const auto& [key, value] : *all)
                out.push_back(key);
        return out;
    }
    // Supplies documents() and root(); every key is taken relative to documents().
    vx::tests::TempHome home_;
};

TEST_F(Bookmarks, SaveReplaceAndLookUp) {
    // Before the first save there is no record store at all, so the result is nullopt rather than
    // an empty map.
    EXPECT_FALSE(CommonUtil::getBookMark().has_value());
    CommonUtil::saveBookMarkPath(doc("Books/a.txt"), 14, 300, Value(1.5));
    auto record = CommonUtil::getBookMarkByPath(doc("Books/a.txt"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->at("SYSTEM_BOOKMARK_FONT_SIZE"), Value(14));
    EXPECT_EQ(record->at("SYSTEM_BOOKMARK_SCROLLY"), Value(300));
    EXPECT_EQ(record->at("ZOOM_SIZE"), Value(1.5));
    EXPECT_EQ(keys(), std::vector<std::string>{"/Books/a.txt"});

    // A PDF record is kept as given, and replaces the earlier one.
    Value::Dictionary pdf{{"SYSTEM_BOOKMARK_PAGEINDEX", Value(4)},
                          {"SYSTEM_BOOKMARK_ISPORTRAIT", Value(true)},
                          {"SYSTEM_BOOKMARK_SCALE", Value(1.25)}};
    CommonUtil::saveBookMark(pdf, doc("Books/a.txt"));
    EXPECT_EQ(CommonUtil::getBookMarkByPath(doc("Books/a.txt")), pdf);
    // Reading again after the standard defaults are reset shows that the record survives that
    // reset.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(CommonUtil::getBookMarkByPath(doc("Books/a.txt")), pdf);

    // Paths outside the documents folder have the empty key: never stored, never found.
    CommonUtil::saveBookMarkPath("/etc/passwd", 1, 1, Value());
    // The documents folder itself also maps to the empty key, so it is not stored either.
    CommonUtil::saveBookMarkPath(home_.documents().string(), 1, 1, Value());
    EXPECT_EQ(keys(), std::vector<std::string>{"/Books/a.txt"});
    EXPECT_FALSE(CommonUtil::getBookMarkByPath("/etc/passwd").has_value());
}

TEST_F(Bookmarks, RemoveReplaceAndPrune) {
    touch("a.txt");
    touch("b.txt");
    touch("Dir/c.pdf");
    for (const char* name : {"a.txt", "b.txt", "Dir/c.pdf", "Dir"})
        CommonUtil::saveBookMarkPath(doc(name), 1, 2, Value());

    // removeBookMarkPath takes a key, not an absolute path. A key that is absent leaves the
    // records as they were.
    CommonUtil::removeBookMarkPath("/b.txt");
    CommonUtil::removeBookMarkPath("/not-there"); // writes back unchanged
    EXPECT_EQ(keys(), (std::vector<std::string>{"/Dir", "/Dir/c.pdf", "/a.txt"}));

    // removeBookMarks takes absolute paths and removes only exact keys: "/Dir" goes, but
    // "/Dir/c.pdf" under it stays.
    CommonUtil::removeBookMarks({doc("nothing"), doc("other")});
    EXPECT_EQ(keys().size(), 3u);
    CommonUtil::removeBookMarks({doc("Dir")});
    EXPECT_EQ(keys(), (std::vector<std::string>{"/Dir/c.pdf", "/a.txt"}));

    // Arrays of different lengths change nothing; an outside target is refused.
    CommonUtil::replaceBookMarks({doc("a.txt")}, {doc("z.txt"), doc("y.txt")});
    CommonUtil::replaceBookMarks({doc("a.txt")}, {"/tmp/z.txt"});
    EXPECT_EQ(keys(), (std::vector<std::string>{"/Dir/c.pdf", "/a.txt"}));
    // Old and new paths pair up by index. "missing" has no record, so its pair changes nothing,
    // while a.txt's record moves to the "/z.txt" key.
    CommonUtil::replaceBookMarks({doc("a.txt"), doc("missing")}, {doc("z.txt"), doc("m2")});
    EXPECT_EQ(keys(), (std::vector<std::string>{"/Dir/c.pdf", "/z.txt"}));
    // Renaming onto itself keeps the record.
    CommonUtil::replaceBookMarks({doc("z.txt")}, {doc("z.txt")});
    EXPECT_EQ(keys(), (std::vector<std::string>{"/Dir/c.pdf", "/z.txt"}));

    // z.txt does not exist (the file was a.txt): pruned; Dir/c.pdf stays.
    CommonUtil::checkBookMark();
    EXPECT_EQ(keys(), std::vector<std::string>{"/Dir/c.pdf"});
    fs::remove(doc("Dir/c.pdf"));
    CommonUtil::checkBookMark();
    EXPECT_TRUE(keys().empty());
}

// With the documents folder missing, checkBookMark prunes nothing: the record for a file that
// never existed survives.
TEST_F(Bookmarks, PruneSkippedWithoutADocumentsFolder) {
    CommonUtil::saveBookMarkPath(doc("gone.txt"), 1, 2, Value());
    fs::rename(home_.documents(), home_.root() / "away");
    CommonUtil::checkBookMark();
    fs::rename(home_.root() / "away", home_.documents());
    EXPECT_EQ(keys(), std::vector<std::string>{"/gone.txt"});
}

} // namespace
