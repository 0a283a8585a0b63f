/*
 * Tests how CommonUtil stores a list of document paths and a copy-or-cut flag on the general
 * pasteboard, and reads them back. The paths and the flag are joined by a fixed separator token
 * into one string. Reading accepts the text only when every path lies strictly inside the
 * documents folder, outside its System subfolder, and not through a linked folder that leads out;
 * anything else reads as no list. The fixture clears the pasteboard before and after each test, so
 * one test's text never reaches another.
 */
#include "shell/CommonUtil.hpp"

#include "platform/pasteboard/Pasteboard.hpp"
#include "support/TempHome.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::platform::pasteboard::Pasteboard;
using vx::shell::CommonUtil;

namespace {

class CopyList : public ::testing::Test {
protected:
    void SetUp() override { Pasteboard::generalPasteboard().clear(); }
    void TearDown() override { Pasteboard::generalPasteboard().clear(); }
    static void paste(const std::string& text) { Pasteboard::generalPasteboard().setString(text); }
    // Builds paths under the temporary home's documents folder, the only place a read list may
    // point into.
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    vx::tests::TempHome home_;
};

TEST_F(CopyList, WritesTheExactTextAndReadsItBack) {
    // Two paths and true give: path, separator, path, separator, then 1 as the last piece.
    CommonUtil::saveCopySystemPath({doc("a/x.txt"), doc("a/y.txt")}, true);
    EXPECT_EQ(*Pasteboard::generalPasteboard().string(),
              doc("a/x.txt") + ";Quelmoth;" + doc("a/y.txt") + ";Quelmoth;1");
    bool isCopy = false;
    auto list = CommonUtil::getCopySystemPath(&isCopy);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<std::string>{doc("a/x.txt"), doc("a/y.txt")}));
    EXPECT_TRUE(isCopy);

    // A cut writes 0 as the last piece.
    CommonUtil::saveCopySystemPath({doc("x")}, false);
    EXPECT_EQ(*Pasteboard::generalPasteboard().string(), doc("x") + ";Quelmoth;0");
    list = CommonUtil::getCopySystemPath(&isCopy);
    ASSERT_TRUE(list.has_value());
    EXPECT_FALSE(isCopy);

    // An empty list writes an empty string, which reads back as no list at all.
    CommonUtil::saveCopySystemPath({}, true);
    EXPECT_EQ(*Pasteboard::generalPasteboard().string(), "");
    EXPECT_FALSE(CommonUtil::getCopySystemPath(&isCopy).has_value());
}

TEST_F(CopyList, ForeignOrMalformedTextsReadAsNoList) {
    bool isCopy = true;
    EXPECT_FALSE(CommonUtil::getCopySystemPath(&isCopy).has_value()); // nothing on the pasteboard
    struct Case {
        std::string text;
        bool list;
        bool copy;
    };
    const Case cases[] = {
        {"some pasted words", false, false},
        {doc("x") + ";Quelmoth;", false, false},   // empty last piece
        {doc("x") + ";Quelmoth;0", true, false},   // cut
        {doc("x") + ";Quelmoth;abc", true, false}, // not a number: cut
        {doc("x") + ";Quelmoth;1", true, true},    // copy
        {";Quelmoth;1", false, false},             // one empty path: not inside the documents folder
        {"/etc/passwd;Quelmoth;1", false, false},  // outside
        {doc("a") + ";Quelmoth;/etc/shadow;Quelmoth;1", false, false}, // one bad path spoils the list
        {doc("System/Tmp/x") + ";Quelmoth;1", false, false},           // the private working folder
        {doc("System") + ";Quelmoth;1", false, false},
        {doc("../Library/Preferences") + ";Quelmoth;1", false, false}, // ".." out of the folder
        {home_.documents().string() + ";Quelmoth;1", false, false},    // the folder itself
        {doc("Systems/ok") + ";Quelmoth;1", true, true},               // only the exact name is private
    };
    for (const Case& c : cases) {
        paste(c.text);
        // isCopy starts at the opposite of the expected flag, so a passing check shows the call
        // wrote the flag rather than leaving it alone.
        isCopy = !c.copy;
        auto list = CommonUtil::getCopySystemPath(&isCopy);
        EXPECT_EQ(list.has_value(), c.list) << c.text;
        if (c.list) {
            EXPECT_EQ(isCopy, c.copy) << c.text;
        }
    }
}

TEST_F(CopyList, LinkedFolderLeadingOutIsRefused) {
    fs::create_directories(home_.root() / "outside");
    // The link sits inside the documents folder but points to a folder outside it.
    fs::create_directory_symlink(home_.root() / "outside", home_.documents() / "link");
    paste(doc("link/secret") + ";Quelmoth;1");
    // A null flag pointer is accepted when the caller does not need the flag.
    EXPECT_FALSE(CommonUtil::getCopySystemPath(nullptr).has_value());
    paste(doc("link") + ";Quelmoth;1"); // the link itself is an item of the folder
    EXPECT_TRUE(CommonUtil::getCopySystemPath(nullptr).has_value());
}

} // namespace
