#include "hosts/gtk/WebViewOverlay.hpp"

#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <fstream>

using vx::hosts::gtk::WebViewOverlay;
using namespace vx::platform::ui;
namespace fs = std::filesystem;

namespace {

TEST(WebViewOverlay, ShowsOnlyPagesInsideTheHelpFolder) {
    std::string pattern = (fs::temp_directory_path() / "vx-help-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path help = root / "help";
    fs::create_directories(help / "images");
    std::ofstream(help / "index.html") << "<p>help</p>";
    std::ofstream(help / "images" / "a b.html") << "x";
    std::ofstream(root / "secret.html") << "no";
    fs::create_symlink(root / "secret.html", help / "escape.html");
    fs::create_directories(root / "helpers");
    std::ofstream(root / "helpers" / "page.html") << "a sibling whose name starts like the folder";

    const std::string base = "file://" + help.string();
    const struct Case {
        std::string url;
        bool shown;
    } cases[] = {
        {base + "/index.html", true},
        {base + "/index.html#passwords", true},
        {base + "/images/a%20b.html", true},
        {base + "/../secret.html", false},
        {base + "/escape.html", false}, // a link leading out
        {"file://" + (root / "helpers" / "page.html").string(), false},
        {base + "/missing.html", false},
        {base, false}, // the folder itself
        {"https://example.com/index.html", false},
        {"about:blank", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebViewOverlay::isHelpPage(c.url, help), c.shown) << c.url;
    fs::remove_all(root);
}

TEST(WebViewOverlay, APageShowsOnlyWhereItsAncestorsLetItBeSeen) {
    auto window = std::make_shared<Window>(Rect(0, 0, 1024, 768));
    auto pane = std::make_shared<View>(Rect(100, 50, 400, 300));
    auto page = std::make_shared<View>(Rect(20, 200, 500, 500)); // runs past the pane's bottom and right
    pane->addSubview(page);
    window->addSubview(pane);
    EXPECT_EQ(WebViewOverlay::visibleFrame(*page, *window), Rect(120, 250, 380, 100));

    pane->setHidden(true);
    EXPECT_TRUE(WebViewOverlay::visibleFrame(*page, *window).isEmpty());
    pane->setHidden(false);
    page->setFrame({0, 400, 100, 100}); // wholly below the pane
    EXPECT_TRUE(WebViewOverlay::visibleFrame(*page, *window).isEmpty());

    auto loose = std::make_shared<View>(Rect(0, 0, 10, 10)); // in no window
    EXPECT_TRUE(WebViewOverlay::visibleFrame(*loose, *window).isEmpty());
}

} // namespace
