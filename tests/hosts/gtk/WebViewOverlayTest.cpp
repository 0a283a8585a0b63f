#include "hosts/gtk/WebViewOverlay.hpp"

#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/WebView.hpp"
#include "platform/ui/Window.hpp"
#include "platform/webkit/WebKitContent.hpp"
#include "support/DesktopSession.hpp"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <numbers>

using vx::hosts::gtk::WebViewOverlay;
using namespace vx::platform::ui;

namespace {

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
    pane->setAlpha(0);
    EXPECT_TRUE(WebViewOverlay::visibleFrame(*page, *window).isEmpty());
    pane->setAlpha(1);
    page->setFrame({0, 400, 100, 100}); // wholly below the pane
    EXPECT_TRUE(WebViewOverlay::visibleFrame(*page, *window).isEmpty());

    auto loose = std::make_shared<View>(Rect(0, 0, 10, 10)); // in no window
    EXPECT_TRUE(WebViewOverlay::visibleFrame(*loose, *window).isEmpty());
}

// Views in front of a page, beside it in its screen or over its whole screen, cut it back or hide it.
TEST(WebViewOverlay, ViewsInFrontCutThePageBackOrHideIt) {
    const struct Case {
        const char* what;
        Rect cover;    // window points, in front of the page at (0, 64, 320, 372)
        bool inWindow; // a window subview in front of the screen, else a sibling of the page
        Rect shown;
        bool turned = false; // turned a quarter about its centre, as the page slider is
    } cases[] = {
        {"a toolbar across the bottom", {0, 400, 320, 44}, false, {0, 64, 320, 336}},
        {"a bar across the top", {0, 20, 320, 64}, false, {0, 84, 320, 352}},
        {"a side panel", {0, 0, 100, 480}, true, {100, 64, 220, 372}},
        {"a panel on the right", {300, 0, 20, 480}, false, {0, 64, 300, 372}},
        {"another screen over the whole window", {0, 0, 320, 480}, true, {}},
        {"a popover in the middle", {60, 150, 200, 200}, true, {}},
        {"a button over a corner", {280, 64, 40, 40}, false, {}},
        {"a view beside the page", {0, 436, 320, 44}, false, {0, 64, 320, 372}},
        {"a slider turned to stand along the right edge",
         {130.5, 246.5, 372, 7},
         false,
         {0, 64, 313, 372},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        auto screen = std::make_shared<View>(Rect(0, 0, 320, 480));
        auto page = std::make_shared<View>(Rect(0, 64, 320, 372));
        screen->addSubview(page);
        window->addSubview(screen);
        auto cover = std::make_shared<View>(c.cover);
        if (c.turned)
            cover->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
        (c.inWindow ? static_cast<View&>(*window) : *screen).addSubview(cover);
        EXPECT_EQ(WebViewOverlay::visibleFrame(*page, *window), c.shown);
        cover->setHidden(true);
        EXPECT_EQ(WebViewOverlay::visibleFrame(*page, *window), Rect(0, 64, 320, 372))
            << "hidden covers nothing";
    }
    // Views behind the page (a background picture) cover nothing.
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto background = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto page = std::make_shared<View>(Rect(0, 64, 320, 372));
    window->addSubview(background);
    window->addSubview(page);
    EXPECT_EQ(WebViewOverlay::visibleFrame(*page, *window), Rect(0, 64, 320, 372));
}

// A wait shown over the screen (a full-size view holding a box with a turning spinner) hides a page
// until the page has arrived; from then on the page shows over it. Anything else in front still hides.
TEST(WebViewOverlay, APageThatHasArrivedShowsOverTheWaitForIt) {
    const Rect whole(0, 64, 320, 372);
    const struct Case {
        const char* what;
        bool spinner;   // the box holds a spinner
        bool animating; // which turns
        bool hidden;    // the spinner is hidden
        Rect throughWaits;
    } cases[] = {
        {"a turning spinner", true, true, false, whole},
        {"a stopped spinner", true, false, false, {}},
        {"a hidden spinner", true, true, true, {}},
        {"a box without one", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        auto page = std::make_shared<View>(whole);
        window->addSubview(page);
        auto wait = std::make_shared<View>(Rect(0, 0, 320, 480));
        auto box = std::make_shared<View>(Rect(100, 180, 120, 120));
        wait->addSubview(box);
        window->addSubview(wait);
        if (c.spinner) {
            auto spinner = std::make_shared<ActivityIndicatorView>();
            box->addSubview(spinner);
            if (c.animating)
                spinner->startAnimating();
            spinner->setHidden(c.hidden);
        }
        EXPECT_TRUE(WebViewOverlay::visibleFrame(*page, *window).isEmpty()) << "before the page arrived";
        EXPECT_EQ(WebViewOverlay::visibleFrame(*page, *window, true), c.throughWaits);
    }
}

// The real thing: a WebKit page's widget laid over the drawing area, following its model view.
class WebViewOverlayOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new vx::tests::DesktopSession;
        available = session->start() && gtk_init_check();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        if (!available)
            GTEST_SKIP() << "no X display and no Xvfb";
        overlay = gtk_overlay_new();
        g_object_ref_sink(overlay);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), gtk_drawing_area_new());
    }
    void TearDown() override {
        AlertView::dismissAll();
        if (overlay)
            g_object_unref(overlay);
    }
    // A page shown by WebKit (its engine made as on its first load, without loading anything).
    std::shared_ptr<WebView> page(Rect frame) {
        auto web = std::make_shared<WebView>(frame);
        auto content = vx::platform::webkit::WebKitContent::create(*web);
        widget = content->widget();
        web->setContent(content);
        return web;
    }
    bool placed() const { return gtk_widget_get_parent(widget) == overlay; }
    bool shown() const { return placed() && gtk_widget_get_visible(widget); }

    static inline vx::tests::DesktopSession* session = nullptr;
    static inline bool available = false;
    GtkWidget* overlay = nullptr;
    GtkWidget* widget = nullptr;
};

TEST_F(WebViewOverlayOnDisplay, TheWidgetFollowsItsModelViewAndLeavesWithIt) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto screen = std::make_shared<View>(Rect(0, 20, 320, 460));
    auto web = page({0, 44, 320, 372});
    screen->addSubview(web);
    window->addSubview(screen);
    WebViewOverlay placement(overlay);

    placement.sync(*window, 2);
    ASSERT_TRUE(shown());
    EXPECT_EQ(gtk_widget_get_margin_start(widget), 0);
    EXPECT_EQ(gtk_widget_get_margin_top(widget), 128);
    int width = 0, height = 0;
    gtk_widget_get_size_request(widget, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 744);

    web->setHidden(true);
    placement.sync(*window, 2);
    EXPECT_TRUE(placed());
    EXPECT_FALSE(shown());
    web->setHidden(false);

    auto alert = AlertView::create("Title", "Message", nullptr, "OK");
    alert->show();
    placement.sync(*window, 2);
    EXPECT_FALSE(shown()) << "under an alert";
    AlertView::dismissAll();
    placement.sync(*window, 2);
    EXPECT_TRUE(shown());

    auto modal = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->addSubview(modal);
    placement.sync(*window, 2);
    EXPECT_FALSE(shown()) << "under another screen";
    modal->removeFromSuperview();

    g_object_ref(widget); // to look at it after its page is gone
    web->removeFromSuperview();
    placement.sync(*window, 2);
    EXPECT_FALSE(gtk_widget_get_parent(widget));
    screen->addSubview(web);
    placement.sync(*window, 2);
    EXPECT_TRUE(shown()) << "back with its view";
    web->removeFromSuperview();
    web.reset(); // the page and its engine gone before the overlay looks again
    placement.sync(*window, 2);
    EXPECT_FALSE(gtk_widget_get_parent(widget));
    g_object_unref(widget);
}

TEST_F(WebViewOverlayOnDisplay, PagesWithoutAWebKitEngineGetNoWidget) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto recorded = std::make_shared<WebView>(Rect(0, 0, 320, 480));
    recorded->loadHTMLString("<p>x</p>", ""); // no engine installed: recorded only
    window->addSubview(recorded);
    WebViewOverlay placement(overlay);
    placement.sync(*window, 1);
    int overlays = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(overlay); child;
         child = gtk_widget_get_next_sibling(child))
        ++overlays;
    EXPECT_EQ(overlays, 1) << "only the drawing area";
}

} // namespace
