/*
 * Tests drive an ADNBannerView against the fake ad network of the AdTest fixture. Each test sets
 * what the network answers for the ad script and the ad page, starts a load, then waits on the
 * event loop. It then checks the delegate's events, the loader's state and which paths the fake
 * network was asked for. Some tests switch the loop to a test clock, so reload timers and click
 * timing move only by `advance`. Table cases run in a loop under SCOPED_TRACE and reset `events`
 * between runs.
 */
#include "FakeAdNetwork.hpp"

#include "ads/ADNClickTracker.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNRequestError.hpp"
#include "ads/ADNViewController.hpp"
#include "platform/ui/Application.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

using namespace vx;
using namespace vx::tests;
using ::testing::HasSubstr;

namespace {

using AdBannerTest = AdTest;

TEST_F(AdBannerTest, AnAdIsFetchedShownAndItsTrackingPingsSent) {
    // The tracking header holds three space-separated entries, and "::bad::" is not an address.
    // The check of two pending URLs further down shows the loader drops it.
    network.setAdPage(
        200, "<html><body>ad</body></html>",
        {{"X-Adn-Tracking-Urls", network.base() + "/track1 ::bad:: " + network.base() + "/track2"}});
    loadAndShow();
    EXPECT_EQ(events.received, 1);
    EXPECT_TRUE(events.failures.empty());
    EXPECT_FALSE(banner->webView()->isHidden());
    EXPECT_EQ(banner->webView()->html(), "<html><body>ad</body></html>");

    // The script built the page's address from the request's parameters.
    auto pages = network.requestsTo("/ad");
    // Exactly one ad page was asked for, and its query carries the slot name and the device
    // identifier.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(pages[0].path, HasSubstr("slotname=b52e07d9c1f3a68"));
    EXPECT_THAT(pages[0].path, HasSubstr("isu=" + ADNRequest::deviceIdentifier()));
    EXPECT_EQ(network.requestsTo("/sdk-core-v40.js").size(), 1u);

    EXPECT_EQ(loader().pendingTrackingURLs().size(), 2u);
    // The tracking pings go out asynchronously, so the test waits until each of the two paths was
    // hit once.
    ASSERT_TRUE(waitFor([&] {
        return network.requestsTo("/track1").size() == 1 && network.requestsTo("/track2").size() == 1;
    }));
}

// Banners that start together (the tablet's two panes, at start or when ads are turned on) share
// one fetch of the ad script, each asks for its own slot, and both are shown.
TEST_F(AdBannerTest, BannersStartingTogetherFetchTheScriptOnceAndBothShow) {
    // The script answer builds the ad URL from each banner's own frame. The two requests can then
    // be told apart by their "&w=…&h=…" tail.
    network.setScriptAnswer("'anmsg://build/loadAdURL?url=' + encodeURIComponent(base + '/ad?slotname=' + "
                            "p.slotname + '&w=' + p.ad_frame.w + '&h=' + p.ad_frame.h)");
    network.setAdPage(200, "<p>ad</p>");
    BannerEvents otherEvents;
    // The second banner is 728×90. The fixture's banner gives the 320×50 slot expected below.
    auto other = std::make_shared<ADNBannerView>(platform::ui::Rect{0, 678, 728, 90});
    other->setAdUnitID("b52e07d9c1f3a68");
    other->setRootViewController(root.get());
    other->setDelegate(&otherEvents);

    banner->loadRequest();
    other->loadRequest();
    for (auto* loading : {banner.get(), other.get()}) {
        // The wait also ends on any failure of either banner, so the assertion reports the failure
        // counts instead of timing out silently.
        ASSERT_TRUE(waitFor([&] {
            return loading->loader().state() == ADNObjectPrivate::Rendering || !events.failures.empty() ||
                   !otherEvents.failures.empty();
        }));
        ASSERT_EQ(loading->loader().state(), ADNObjectPrivate::Rendering)
            << "failures " << events.failures.size() << " and " << otherEvents.failures.size();
        // Simulates the web view finishing its load, which lets the banner report it received an
        // ad.
        loading->webView()->finishLoad();
    }
    EXPECT_EQ(events.received, 1);
    EXPECT_EQ(otherEvents.received, 1);
    EXPECT_EQ(network.requestsTo("/sdk-core-v40.js").size(), 1u) << "one fetch of the script for both";
    std::vector<std::string> slots;
    // Keeps only the "&w=" tail of each page request. The tails are sorted because the two
    // banners' requests may arrive in either order.
    for (const auto& page : network.requestsTo("/ad"))
        slots.push_back(page.path.substr(page.path.find("&w=")));
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<std::string>{"&w=320&h=50", "&w=728&h=90"}));

    // Once fetched, a later banner uses the cached script.
    other->loader().reloadCurrentRequest();
    // A reload of one banner still leaves the script fetch count at one.
    ASSERT_TRUE(waitFor([&] { return other->loader().state() == ADNObjectPrivate::Rendering; }));
    EXPECT_EQ(network.requestsTo("/sdk-core-v40.js").size(), 1u);
    other.reset();
}

// Every answer here is something other than a loadAdURL with a usable address. Each case must end
// with one failure of code 0, the Failed state and no request in progress. No /ad page may be
// requested in any case. An empty `logged` means stderr is not checked.
TEST_F(AdBannerTest, ScriptAnswersOtherThanAnAdURLFailWithCodeZeroAndEndTheLoad) {
    struct Case {
        const char* answer;
        const char* logged;
    } cases[] = {
        {"'anmsg://build/invalidRequest?reason=bad'", "<AdNet> Invalid Request: reason=bad"},
        {"'anmsg://build/unableToServe?reason=none'", "<AdNet> Unable to serve: reason=none"},
        {"'anmsg://build/loadAdURL?errors=1&url=' + encodeURIComponent(base + '/ad')", ""},
        // An address outside http(s), or on a private network, is refused.
        {"'anmsg://build/loadAdURL?url=' + encodeURIComponent('file:///etc/passwd')", ""},
        {"'anmsg://build/loadAdURL?url=' + encodeURIComponent('http://192.168.1.1/ad')", ""},
        {"'anmsg://build/loadAdURL?url=' + encodeURIComponent('http://127.0.0.1:41498/?type=list')", ""},
        // A script that never answers does not leave the banner stuck.
        {"'about:blank'", "<AdNet> The ad script gave no ad URL."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        network.setScriptAnswer(c.answer);
        // The script is kept for a day: let the banner fetch the new one.
        platform::foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            "adnet_stats_ADNObjectPrivate");
        // Clears the previous case's events, so the failure check sees only this load.
        events = {};
        ::testing::internal::CaptureStderr();
        banner->loadRequest();
        // The result is kept in a flag and asserted only after GetCapturedStderr. This way the
        // capture always ends, even when the wait times out.
        const bool answered = waitFor([&] { return events.any(); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        EXPECT_EQ(events.failures, std::vector<std::int64_t>{0});
        EXPECT_EQ(loader().state(), ADNObjectPrivate::Failed);
        EXPECT_FALSE(loader().isMakingRequest());
        if (*c.logged) {
            EXPECT_THAT(err, HasSubstr(c.logged));
        }
    }
    EXPECT_EQ(network.requestsTo("/ad").size(), 0u);
}

// Maps the page's HTTP answer to the delegate's error code. A 400 gives 0 and logs the ad-unit
// hint. A 500, 503 or 404 gives 3. A 200 whose body is only whitespace gives 1.
TEST_F(AdBannerTest, AdPageAnswersGiveTheirErrorCodes) {
    struct Case {
        int status;
        const char* body;
        std::int64_t code;
        const char* logged;
    } cases[] = {
        {400, "", 0,
         "<AdNet> Server rejected ad parameters.  Typically this is because the ad unit ID is incorrect."},
        {500, "", 3, ""},
        {503, "", 3, ""},
        {404, "", 3, ""},
        {200, "  \r\n\t \n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The refresh header rides on every failing answer, to show the reload interval is taken
        // from failures as well.
        network.setAdPage(c.status, c.body, {{"X-Adn-Refresh-Rate", "45"}});
        events = {};
        ::testing::internal::CaptureStderr();
        banner->loadRequest();
        const bool answered = waitFor([&] { return events.any(); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        EXPECT_EQ(events.failures, std::vector<std::int64_t>{c.code});
        EXPECT_EQ(loader().state(), ADNObjectPrivate::Failed);
        if (*c.logged) {
            EXPECT_THAT(err, HasSubstr(c.logged));
        }
        // The refresh interval applies to failures too.
        EXPECT_EQ(loader().reloadSeconds(), 45);
    }
    // Builds the code-3 error for status 500 directly, to check the user-info texts it carries.
    const auto error = ADNRequestError::errorWithCode(3, {}, 500);
    EXPECT_EQ(error.userInfo.at("HttpStatus").asString(), "HTTP status 500:  internal server error");
    EXPECT_EQ(error.userInfo.at("NSLocalizedDescription").asString(),
              "Request Error: Server error processing the request.");
}

// With a 45-second refresh, no reload has happened at 44.5 s. Going to the background removes the
// timer, and 60 s there bring no request. Back in the foreground a new 45 s interval starts. At
// 44.5 s the ad is still shown, and one more second starts the second /ad request.
TEST_F(AdBannerTest, TheServerRefreshIntervalReloadsOnTheClockAndPausesInTheBackground) {
    loop().useTestClock(true);
    network.setAdPage(200, "<p>ad</p>", {{"X-Adn-Refresh-Rate", "45"}});
    loadAndShow();
    ASSERT_TRUE(loader().hasReloadTimer());
    loop().advance(platform::foundation::Seconds(44.5));
    EXPECT_EQ(network.requestsTo("/ad").size(), 1u);
    EXPECT_EQ(loader().state(), ADNObjectPrivate::Shown);

    // Leaving for the background cancels the reload; coming back starts a fresh interval.
    auto& app = platform::ui::Application::sharedApplication();
    app.enterBackground();
    EXPECT_FALSE(loader().hasReloadTimer());
    loop().advance(platform::foundation::Seconds(60));
    EXPECT_EQ(network.requestsTo("/ad").size(), 1u);
    app.enterForeground();
    ASSERT_TRUE(loader().hasReloadTimer());
    loop().advance(platform::foundation::Seconds(44.5));
    EXPECT_EQ(loader().state(), ADNObjectPrivate::Shown);
    loop().advance(platform::foundation::Seconds(1));
    ASSERT_TRUE(waitFor([&] { return loader().state() == ADNObjectPrivate::Rendering; }));
    EXPECT_EQ(network.requestsTo("/ad").size(), 2u);
    // A load the caller did not start does not count twice: the script stays cached for a day.
    EXPECT_EQ(network.requestsTo("/sdk-core-v40.js").size(), 1u);
}

// Each step waits, sets whether the page was pressed and asks for a navigation. A step counted as
// a click is swallowed: requestNavigation returns false. Every other step loads in place. Only the
// fourth step clicks.
TEST_F(AdBannerTest, AClickNeedsTheUsersPressAndAQuarterSecondAndFiresItsPingsOnce) {
    loop().useTestClock(true);
    network.setAdPage(200, "<p>ad</p>", {{"X-Adn-Click-Tracking-Urls", network.base() + "/click1"}});
    auto& app = platform::ui::Application::sharedApplication();
    std::vector<std::string> opened;
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    loadAndShow();
    ADNWebView& page = *banner->webView();
    const std::string landing = network.base() + "/landing";

    struct Step {
        double wait;
        bool pressed;
        ADNNavigationType type;
        bool click;
    } steps[] = {
        {0.1, true, ADNNavigationType::LinkClicked, false},  // too soon after the ad appeared
        {0.1, false, ADNNavigationType::LinkClicked, false}, // no press: the page moved by itself
        {0.0, true, ADNNavigationType::Reload, false},       // a reload is never a click
        {0.0, true, ADNNavigationType::LinkClicked, true},
        {0.0, false, ADNNavigationType::LinkClicked, false}, // the same press does not click twice
    };
    int clicks = 0;
    for (const auto& s : steps) {
        loop().advance(platform::foundation::Seconds(s.wait));
        page.setTouched(s.pressed);
        const bool loaded = page.requestNavigation(landing, s.type);
        EXPECT_EQ(loaded, !s.click);
        clicks += s.click;
    }
    // The landing screen is checked only after the click ping was sent, every tracking has
    // finished and one more second has passed on the test clock.
    ASSERT_TRUE(waitFor([&] { return network.requestsTo("/click1").size() == 1u; }));
    ASSERT_TRUE(waitFor([&] { return !ADNClickTracker::activeTrackings(); }));
    loop().advance(platform::foundation::Seconds(1));
    // An ad with click pings shows its landing page in a web-app screen over the application.
    auto* screen = dynamic_cast<ADNWebAppViewController*>(root->modalViewController().get());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->webView()->url(), landing);
    // The URL opener was never called and the delegate saw no leave event, so the landing page
    // stayed inside the application.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(events.leaves, 0);
    EXPECT_EQ(network.requestsTo("/click1").size(), 1u);
    EXPECT_EQ(clicks, 1);
    screen->relinquishScreen();
    EXPECT_EQ(root->modalViewController(), nullptr);
}

// Without a root controller the failure is reported synchronously, before the loop is polled.
// Polling afterwards shows that no connection was opened.
TEST_F(AdBannerTest, WithoutARootScreenTheLoadFailsAtOnceWithoutTraffic) {
    banner->setRootViewController(nullptr);
    banner->loadRequest();
    EXPECT_EQ(events.failures, std::vector<std::int64_t>{0});
    loop().poll();
    EXPECT_EQ(network.connections(), 0u);
}

// With ads turned off, a banner load, a tracking ping and a cached-file check all stay off the
// network. Twenty polls give any queued work the chance to run.
TEST_F(AdBannerTest, WithoutConsentNothingReachesTheNetwork) {
    shell::AdSettings::setShowAds(false);
    banner->loadRequest();
    ADNClickTrackerCollection::sharedInstance().trackURLs({network.base() + "/track1"});
    ADNCachedFile file(nullptr, network.base() + "/ad");
    file.validate();
    for (int i = 0; i < 20; ++i)
        loop().poll();
    EXPECT_FALSE(events.any());
    EXPECT_EQ(network.connections(), 0u);
}

TEST_F(AdBannerTest, WithdrawingConsentStopsTheBannerAndClearsCookiesAndCache) {
    loop().useTestClock(true);
    // A 30-second refresh and a cookie are set, so the test can show that both stop once consent
    // is withdrawn.
    network.setAdPage(200, "<p>ad</p>", {{"X-Adn-Refresh-Rate", "30"}, {"Set-Cookie", "id=42; Path=/"}});
    loadAndShow();
    EXPECT_EQ(AdCookieJar::shared().cookieHeaderForURL(network.base() + "/ad"), "id=42");
    EXPECT_TRUE(std::filesystem::exists(ADNCachedFile::cacheFolder()));

    // Turning ads off right away removes the reload timer, empties the cookie jar, deletes the
    // cache folder and hides the web view behind an empty HTML load.
    shell::AdSettings::setShowAds(false);
    EXPECT_FALSE(loader().hasReloadTimer());
    EXPECT_EQ(AdCookieJar::shared().cookieHeaderForURL(network.base() + "/ad"), "");
    EXPECT_FALSE(std::filesystem::exists(ADNCachedFile::cacheFolder()));
    EXPECT_TRUE(banner->webView()->isHidden());
    EXPECT_EQ(banner->webView()->lastLoad().kind, platform::ui::WebLoad::Kind::HTMLString);
    EXPECT_EQ(banner->webView()->lastLoad().html, "") << "the ad page no longer runs";
    const std::size_t before = network.connections();
    // 120 s is well past the 30 s refresh, and an explicit load follows, yet the connection count
    // does not grow.
    loop().advance(platform::foundation::Seconds(120));
    banner->loadRequest();
    for (int i = 0; i < 20; ++i)
        loop().poll();
    EXPECT_EQ(network.connections(), before);
}

TEST_F(AdBannerTest, AScriptThatDoesNotMatchItsPinIsNotRun) {
    // Stores a 64-character hex value under the script pin key, which the fetched script's digest
    // does not equal. The load then fails with code 2, and no ad page is asked for.
    platform::foundation::UserDefaults::standardUserDefaults().setString(
        std::string(64, 'a'), std::string(shell::AdSettings::ScriptSHA256.key));
    banner->loadRequest();
    ASSERT_TRUE(waitFor([&] { return events.any(); }));
    EXPECT_EQ(events.failures, std::vector<std::int64_t>{2});
    EXPECT_EQ(network.requestsTo("/ad").size(), 0u);
}

} // namespace
