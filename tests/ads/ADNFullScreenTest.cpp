#include "FakeAdNetwork.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNRequest.hpp"
#include "ads/ADNViewController.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <gmock/gmock.h>

using namespace vx;
using namespace vx::tests;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The banner's page asks for things; the screens it opens sit over `root`.
class AdFullScreenTest : public AdTest {
protected:
    void SetUp() override {
        AdTest::SetUp();
        root->view()->addSubview(banner);
        // Each observer captures its own notification name and appends it to `posted`. The vector
        // keeps the observers alive until TearDown clears it.
        for (auto name : {ADNWillPresentFullScreenNotification, ADNDidRelinquishFullScreenNotification})
            observers.emplace_back(std::string(name), nullptr,
                                   [this, name](const auto&) { posted.emplace_back(name); });
    }
    void TearDown() override {
        // Gives back any screen a failed assertion left shown, before the observers and the base
        // fixture are torn down.
        if (auto* screen = shown())
            screen->relinquishScreen();
        observers.clear();
        AdTest::TearDown();
    }
    ADNViewController* shown() const {
        // Null both when nothing is presented and when the modal controller is not an
        // ADNViewController.
        return dynamic_cast<ADNViewController*>(root->modalViewController().get());
    }
    // The page sends a message; `pressed` says whether the user pressed on the ad first.
    void send(ADNWebView& page, const std::string& message, bool pressed) {
        page.setTouched(pressed);
        EXPECT_FALSE(page.requestNavigation(message, ADNNavigationType::Other));
        loop().poll();
    }
    static std::string scripts(const ADNWebView& view) {
        // Joins every evaluated script with newlines, so one search can cover all of them.
        std::string all;
        for (const auto& s : view.evaluatedScripts())
            all += s + "\n";
        return all;
    }

    std::vector<platform::foundation::ScopedObserver> observers;
    std::vector<std::string_view> posted;
};

TEST_F(AdFullScreenTest, OpenMessagesShowTheirScreenOnlyAfterTheUsersPress) {
    const std::string landing = network.base() + "/landing";
    const std::string u = ADNNetworkUtilities::encodeURL(landing);
    // The orientation masks follow orientationFromString. 1 is the default. A landscape request
    // ("o=l") gives 3, and a portrait request ("o=p") gives 2. A video opens the browser, and a
    // message without "u" opens nothing.
    struct Case {
        std::string message;
        bool pressed;
        const char* screen; // "", "browser", "webapp" or "expand"
        std::string shows;  // the screen's page address, or its page text
        std::int32_t orientations;
    } cases[] = {
        {"anmsg://x/open?a=browser&u=" + u, true, "browser", landing, 1},
        {"anmsg://x/open?a=browser&u=" + u, false, "", "", 0},
        {"anmsg://x/open?a=browser", true, "", "", 0},
        {"anmsg://x/open?a=video&u=" + u + "&o=l", true, "browser", landing, 3},
        {"anmsg://x/open?a=webapp&u=" + u + "&o=p", true, "webapp", landing, 2},
        {"anmsg://x/open?a=webapp&html=%3Cb%3Ehi%3C%2Fb%3E", true, "webapp", "<b>hi</b>", 1},
        {"anmsg://x/open?a=webapp&html=%3Cb%3Ehi%3C%2Fb%3E", false, "", "", 0},
        {"anmsg://x/open?a=expand", true, "expand", "", 1},
        // Addresses an ad may not reach stay closed.
        {"anmsg://x/open?a=browser&u=" + ADNNetworkUtilities::encodeURL("http://192.168.1.1/"), true, "", "",
         0},
        {"anmsg://x/open?a=webapp&u=" + ADNNetworkUtilities::encodeURL("file:///etc/passwd"), true, "", "",
         0},
    };
    ADNWebView& page = *banner->webView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        posted.clear();
        send(page, c.message, c.pressed);
        const std::string kind = c.screen;
        // A refused message shows no screen and posts neither notification.
        if (kind.empty()) {
            EXPECT_EQ(shown(), nullptr);
            EXPECT_TRUE(posted.empty());
            continue;
        }
        ADNViewController* screen = shown();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->supportedOrientations(), c.orientations);
        // Each screen remembers the banner page that opened it.
        EXPECT_EQ(screen->openingWebView(), &page);
        EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
        if (kind == "browser") {
            auto* browser = dynamic_cast<ADNBrowserController*>(screen);
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser->webView()->url(), c.shows);
        } else {
            auto* webApp = dynamic_cast<ADNWebAppViewController*>(screen);
            ASSERT_NE(webApp, nullptr);
            EXPECT_EQ(webApp->isExpandable(), kind == "expand");
            // An expansion reuses the banner's own page. Other web-app screens are told apart by
            // the expected text: one starting with '<' is page HTML, anything else is an address.
            if (kind == "expand")
                EXPECT_EQ(webApp->webView(), &page);
            else if (c.shows.front() == '<')
                EXPECT_EQ(webApp->webView()->html(), c.shows);
            else
                EXPECT_EQ(webApp->webView()->url(), c.shows);
        }
        screen->relinquishScreen();
        EXPECT_EQ(shown(), nullptr);
        // Exactly one will-present followed by one did-relinquish, in that order.
        EXPECT_EQ(posted, (std::vector<std::string_view>{ADNWillPresentFullScreenNotification,
                                                         ADNDidRelinquishFullScreenNotification}));
    }
}

TEST_F(AdFullScreenTest, TheBrowsersToolbarFollowsThePageAndDoneGivesTheScreenBack) {
    auto& app = platform::ui::Application::sharedApplication();
    std::vector<std::string> opened;
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Both flags are set to false first, so the test sees the browser change them and Done restore
    // them.
    app.setStatusBarHidden(false);
    app.setIdleTimerDisabled(false);
    const std::string first = network.base() + "/landing";
    const std::string second = network.base() + "/track1";
    send(*banner->webView(), "anmsg://x/open?a=browser&u=" + ADNNetworkUtilities::encodeURL(first), true);
    auto* browser = dynamic_cast<ADNBrowserController*>(shown());
    ASSERT_NE(browser, nullptr);
    // The ad screen takes the whole display while shown.
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_TRUE(app.isIdleTimerDisabled());

    auto titles = [&] {
        // Items whose systemItem is 5 are left out, so only labelled items are compared.
        std::vector<std::string> out;
        for (const auto& item : browser->items())
            if (item->systemItem() != 5)
                out.push_back(item->title());
        return out;
    };
    ADNWebView& page = *browser->webView();
    // While a load runs, the spinner stands where Reload will be. "View in Safari" and Back stay
    // disabled until the page has finished.
    page.startLoad();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Back", "Forward", "Spinner", "View in Safari", "Done"}));
    EXPECT_FALSE(browser->itemLabelled("View in Safari")->isEnabled());
    EXPECT_FALSE(browser->itemLabelled("Back")->isEnabled());
    page.finishLoad();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Back", "Forward", "Reload", "View in Safari", "Done"}));
    EXPECT_TRUE(browser->itemLabelled("View in Safari")->isEnabled());

    // A link in the page loads inside the browser; back and forward follow the history.
    EXPECT_TRUE(page.requestNavigation(second, ADNNavigationType::LinkClicked));
    page.finishLoad();
    EXPECT_TRUE(browser->itemLabelled("Back")->isEnabled());
    // Going back to the first entry enables Forward and disables Back.
    browser->itemLabelled("Back")->tap();
    EXPECT_EQ(page.url(), first);
    page.finishLoad();
    EXPECT_TRUE(browser->itemLabelled("Forward")->isEnabled());
    EXPECT_FALSE(browser->itemLabelled("Back")->isEnabled());

    // "View in Safari" is the user's own press: the page goes to the desktop's browser.
    browser->itemLabelled("View in Safari")->tap();
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    // The page handed to the opener is the current one, which is the first address after going
    // back.
    EXPECT_EQ(opened, std::vector<std::string>{first});

    browser->itemLabelled("Done")->tap();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST_F(AdFullScreenTest, AnExpandedBannerComesBackOnCloseAndItsPageHearsEachStep) {
    ADNWebView& page = *banner->webView();
    page.loadHTMLString("<p>ad</p>", network.base());
    page.finishLoad();
    page.setFrame({0, 0, 320, 50});
    // Puts the page under the banner, so that after the close there is a superview and a frame to
    // restore.
    banner->addSubview(banner->webView()->shared_from_this());
    const auto frame = page.frame();
    send(page, "anmsg://x/open?a=expand", true);
    auto* screen = dynamic_cast<ADNWebAppViewController*>(shown());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(page.superview(), screen->view().get());
    EXPECT_EQ(page.frame(), screen->view()->bounds());
    EXPECT_THAT(scripts(page), HasSubstr("ADN_ReceiveMessage('expanding'"));
    EXPECT_THAT(scripts(page), HasSubstr("ADN_ReceiveMessage('onshow'"));

    // No second expansion from inside the full-screen screen.
    send(page, "anmsg://x/open?a=expand", true);
    EXPECT_EQ(shown(), screen);

    // The page's own "close" gives the screen back and the banner its page.
    send(page, "anmsg://x/close", false);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(page.superview(), banner.get());
    EXPECT_EQ(page.frame(), frame);
    const std::string all = scripts(page);
    // find equals rfind, so 'onshow' was sent only once despite the ignored second expansion.
    EXPECT_EQ(all.find("'onshow'"), all.rfind("'onshow'"));
    EXPECT_THAT(all, HasSubstr("ADN_ReceiveMessage('onhide'"));
    EXPECT_THAT(all, HasSubstr("ADN_ReceiveMessage('collapsed'"));
    // The banner's own decisions take its page back.
    EXPECT_EQ(page.events(), banner->webView()->events());
    // After the close, the page's event handler is the banner's web-view delegate again.
    EXPECT_NE(dynamic_cast<ADNBannerWebViewDelegate*>(page.events()), nullptr);
}

TEST_F(AdFullScreenTest, OrientationNamesAndRotationLimits) {
    struct Case {
        const char* name;
        std::int32_t mask;
        bool portrait, upsideDown, landscape;
    } cases[] = {
        {"any", 1, true, true, true},
        {"portrait", 2, true, false, false},
        {"landscape", 3, false, false, true},
        {"", 0, true, true, true}, // unknown text leaves the mask as it was
        {"Portrait", 0, true, true, true},
    };
    using O = platform::ui::InterfaceOrientation;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ADNViewController::orientationFromString(c.name), c.mask);
        ADNWebAppViewController screen;
        screen.setSupportedOrientations(c.mask);
        EXPECT_EQ(screen.supportedOrientations(), c.mask == 0 ? 1 : c.mask);
        EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(O::Portrait), c.portrait);
        EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown), c.upsideDown);
        EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(O::LandscapeLeft), c.landscape);
        EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(O::LandscapeRight), c.landscape);
    }
    // Without a screen to cover nothing is presented and the banner is not paused.
    auto screen = std::make_shared<ADNBrowserController>();
    // With no controller to present from, nothing is posted.
    screen->presentFromViewController(nullptr);
    EXPECT_TRUE(posted.empty());
}

TEST_F(AdFullScreenTest, BackInTheForegroundAWebAppStaysOnlyWhenItSentTheUserAway) {
    auto& app = platform::ui::Application::sharedApplication();
    app.setURLOpener([](const std::string&) { return true; });
    // Runs once with a screen that merely loaded and once with one whose pressed "tel:" link
    // opened another application. Only the second survives the foreground notification.
    for (bool sentAway : {false, true}) {
        SCOPED_TRACE(sentAway);
        send(*banner->webView(),
             "anmsg://x/open?a=webapp&u=" + ADNNetworkUtilities::encodeURL(network.base() + "/landing"),
             true);
        auto* screen = dynamic_cast<ADNWebAppViewController*>(shown());
        ASSERT_NE(screen, nullptr);
        screen->webView()->finishLoad();
        if (sentAway) {
            screen->webView()->setTouched(true);
            EXPECT_FALSE(screen->webView()->requestNavigation("tel:123", ADNNavigationType::LinkClicked));
            ASSERT_TRUE(
                waitFor([&] { return screen->webViewDelegate()->opener().didOpenAnotherApplication; }));
        }
        platform::foundation::NotificationCenter::defaultCenter().postNotification(
            std::string(platform::ui::WillEnterForegroundNotification));
        loop().poll();
        EXPECT_EQ(shown() != nullptr, sentAway);
        if (shown())
            shown()->relinquishScreen();
    }
}

} // namespace

namespace {

TEST_F(AdFullScreenTest, TouchVibrateAndOpenerScriptMessages) {
    ADNWebView& banner_page = *banner->webView();
    struct Touch {
        const char* message;
        ADNClickSignals::Touch recorded;
    } touches[] = {
        {"anmsg://x/touch?tx=12&ty=30&td=140", {12, 30, 140}},
        {"anmsg://x/touch?tx=5&ty=6", {5, 6, -1}},
        {"anmsg://x/touch", {-1, -1, -1}},
    };
    for (const auto& t : touches) {
        SCOPED_TRACE(t.message);
        send(banner_page, t.message, false);
        EXPECT_EQ(ADNClickSignals::shared().last(), t.recorded);
    }
    // Nothing to vibrate on a desktop: no screen, no script, no traffic.
    const auto scriptsBefore = banner_page.evaluatedScripts().size();
    send(banner_page, "anmsg://x/vibrate", true);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(banner_page.evaluatedScripts().size(), scriptsBefore);

    // The banner's page was not opened from another page: its own request reaches nobody.
    send(banner_page, "anmsg://x/evalInOpener?js=" + ADNNetworkUtilities::encodeURL("1+1"), false);
    EXPECT_EQ(banner_page.evaluatedScripts().size(), scriptsBefore);

    // A web-app screen's page reaches the banner page that opened it, and hears the answer.
    send(banner_page, "anmsg://x/open?a=webapp&html=x", true);
    auto* screen = dynamic_cast<ADNWebAppViewController*>(shown());
    ASSERT_NE(screen, nullptr);
    ADNWebView& page = *screen->webView();
    // The script text runs in the banner page. Its result, empty text here, is sent back to the
    // web app's page as an 'evalJavaScriptInOpenerResult' message.
    send(page, "anmsg://x/evalInOpener?js=" + ADNNetworkUtilities::encodeURL("document.title"), false);
    ASSERT_TRUE(waitFor([&] { return banner_page.evaluatedScripts().size() > scriptsBefore; }));
    EXPECT_EQ(banner_page.evaluatedScripts().back(), "document.title");
    // The opener's answer comes on a later turn of the loop.
    EXPECT_TRUE(waitFor([&] {
        return scripts(page).find("ADN_ReceiveMessage('evalJavaScriptInOpenerResult', {\"result\":\"\"})") !=
               std::string::npos;
    })) << scripts(page);
}

TEST_F(AdFullScreenTest, RequestsNameTheNetworkOnceItsKindIsKnown) {
    namespace F = platform::net::ReachabilityFlag;
    struct Case {
        std::uint32_t flags;
        int type;
        const char* net; // null: no "net" parameter
    } cases[] = {
        {0, 1, nullptr},
        {F::Reachable, 2, "wi"},
        {F::Reachable | F::IsWWAN, 3, "ed"},
    };
    auto& checker = ADNNetworkChecker::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::uint32_t flags = c.flags;
        // The reader captures this case's flags by value, so each round reports its own flags.
        checker.startNetworkChecking(platform::net::NetworkReachability::createWithFlagsReader(
            [flags]() -> std::optional<std::uint32_t> { return flags; }));
        // Before the first report the kind is unknown and no request names it.
        EXPECT_FALSE(ADNRequest().parameters().contains("net"));
        // The type stays 0 until the first report arrives, which happens asynchronously.
        ASSERT_TRUE(waitFor([&] { return checker.networkType() != 0; }));
        EXPECT_EQ(checker.networkType(), c.type);
        const auto params = ADNRequest().parameters();
        if (c.net) {
            ASSERT_TRUE(params.contains("net"));
            EXPECT_EQ(params.at("net").asString(), c.net);
        } else {
            EXPECT_FALSE(params.contains("net"));
        }
    }
    // Withdrawing consent ends the watch.
    shell::AdSettings::setShowAds(false);
    EXPECT_FALSE(checker.isChecking());
    EXPECT_EQ(checker.networkType(), 0);
}

} // namespace
