#include "hosts/gtk/DesktopClipboard.hpp"

#include "platform/pasteboard/Pasteboard.hpp"
#include "shell/CommonUtil.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

using vx::hosts::gtk::DesktopClipboard;

namespace {

// Other programs get a copied item list as files (and names as text), never as our internal form.
TEST(DesktopClipboard, OffersACopyListAsFileURIsAndNames) {
    vx::tests::TempHome home;
    const std::string documents = home.documents().string();
    vx::shell::CommonUtil::saveCopySystemPath({documents + "/a b.txt", documents + "/Folder"}, true);
    const auto offer = DesktopClipboard::copyListOffer();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->uriList, "file://" + documents + "/a%20b.txt\r\nfile://" + documents + "/Folder\r\n");
    EXPECT_EQ(offer->names, "a b.txt\nFolder");

    for (const char* text : {"plain text", "/etc/passwd;Quelmoth;1"}) {
        vx::platform::pasteboard::Pasteboard::generalPasteboard().setString(text);
        EXPECT_FALSE(DesktopClipboard::copyListOffer()) << text;
    }
    vx::platform::pasteboard::Pasteboard::generalPasteboard().clear();
}

} // namespace
