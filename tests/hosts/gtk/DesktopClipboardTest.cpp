#include "hosts/gtk/DesktopClipboard.hpp"

#include "platform/pasteboard/Pasteboard.hpp"
#include "shell/CommonUtil.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

using vx::hosts::gtk::DesktopClipboard;

namespace {

// Other programs get a copied item list as files (and names as text), never as our internal form;
// file managers also learn whether it was a copy or a cut.
TEST(DesktopClipboard, OffersACopyListAsFileURIsAndNames) {
    vx::tests::TempHome home;
    const std::string documents = home.documents().string();
    for (const bool isCopy : {true, false}) {
        vx::shell::CommonUtil::saveCopySystemPath({documents + "/a b.txt", documents + "/Folder"}, isCopy);
        const auto offer = DesktopClipboard::copyListOffer();
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->uriList,
                  "file://" + documents + "/a%20b.txt\r\nfile://" + documents + "/Folder\r\n");
        EXPECT_EQ(offer->copiedFiles, std::string(isCopy ? "copy" : "cut") + "\nfile://" + documents +
                                          "/a%20b.txt\nfile://" + documents + "/Folder");
        EXPECT_EQ(offer->names, "a b.txt\nFolder");
    }

    for (const char* text : {"plain text", "/etc/passwd;Quelmoth;1"}) {
        vx::platform::pasteboard::Pasteboard::generalPasteboard().setString(text);
        EXPECT_FALSE(DesktopClipboard::copyListOffer()) << text;
    }
    vx::platform::pasteboard::Pasteboard::generalPasteboard().clear();
}

// Files another program copied or cut, as file managers offer them: only local files are taken, and
// a text that does not say copy or cut is not such a list.
TEST(DesktopClipboard, ReadsFilesCopiedOrCutInFileManagers) {
    using Files = DesktopClipboard::CopiedFiles;
    const struct {
        std::string text;
        std::optional<Files> files;
    } cases[] = {
        {"copy\nfile:///home/a/x%20y.txt\nfile:///home/a/Folder",
         Files{{"/home/a/x y.txt", "/home/a/Folder"}, false}},
        {"cut\r\nfile:///home/a/x.txt\r\n", Files{{"/home/a/x.txt"}, true}},
        {std::string("cut\nfile:///home/a/x.txt\0", 25), Files{{"/home/a/x.txt"}, true}},
        {"copy\nsftp://host/x.txt\nnot a uri\nfile:///y.txt", Files{{"/y.txt"}, false}},
        {"cut", Files{{}, true}},
        {"file:///home/a/x.txt", std::nullopt},
        {"copied\nfile:///home/a/x.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto files = DesktopClipboard::readCopiedFiles(c.text);
        ASSERT_EQ(files.has_value(), c.files.has_value()) << c.text;
        if (files) {
            EXPECT_EQ(files->paths, c.files->paths) << c.text;
            EXPECT_EQ(files->cut, c.files->cut) << c.text;
        }
    }
}

} // namespace
