/*
 * Tests ADNWebView's scripts to the page and the navigation rules it keeps. The first test drives
 * the view alone and counts the scripts it records in evaluatedScripts. The other two use the
 * AdTest fixture: one sends URL and kind pairs through requestNavigation, and the other plays a
 * page engine that calls engineShouldNavigate, the load callbacks and a press. Each expects a page
 * to be loaded or refused by the kind of URL and navigation, with any answer to the page showing
 * up as a recorded script.
 */
#include "FakeAdNetwork.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNWebView.hpp"
#include "ads/ADNWebViewDelegate.hpp"

#include <gmock/gmock.h>

using namespace vx;
using namespace vx::tests;
using ::testing::HasSubstr;

namespace {

TEST(ADNWebViewTest, ThePageHearsOfEachOrientationOnceAndOfEventsOnlyWhenLoaded) {
    ADNWebView view;
    // Four rotations give two scripts: repeating orientation 1 adds nothing, and only one of 7 and
    // 4 yields a script, the one carrying -90.
    view.didRotateToOrientation(1);
    view.didRotateToOrientation(1);
    view.didRotateToOrientation(7);
    view.didRotateToOrientation(4);
    ASSERT_EQ(view.evaluatedScripts().size(), 2u);
    EXPECT_THAT(view.evaluatedScripts()[0], HasSubstr("return 0;"));
    EXPECT_THAT(view.evaluatedScripts()[1], HasSubstr("return -90;"));

    // Until finishLoad, SDK events are not passed to the page, so the count stays at two.
    view.loadRequest("http://ads.example.com/page");
    view.notifyOfSdkEvent("onshow");
    EXPECT_EQ(view.evaluatedScripts().size(), 2u);
    view.finishLoad();
    view.notifyOfSdkEvent("onshow");
    ASSERT_EQ(view.evaluatedScripts().size(), 3u);
    EXPECT_THAT(view.evaluatedScripts()[2], HasSubstr("ADN_ReceiveMessage('onshow', {"));

    // Nothing was saved: nothing moves.
    platform::ui::View parent;
    // restoreState with no saved state leaves the frame as it was set.
    view.setFrame({1, 2, 3, 4});
    view.restoreState();
    EXPECT_EQ(view.frame(), (platform::ui::Rect{1, 2, 3, 4}));
}

using ADNWebViewDelegateTest = AdTest;

TEST_F(ADNWebViewDelegateTest, NavigationsAreDecidedByKindAndMessagesAreNeverLoaded) {
    std::vector<std::string> opened;
    // The opener records each URL instead of opening it, and returns true as if it had succeeded,
    // so any attempt to open would show up in `opened`.
    platform::ui::Application::sharedApplication().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto view = std::make_shared<ADNWebView>();
    ADNWebViewDelegate decision;
    view->setEvents(&decision);
    // Each case is judged against this page and its #top anchor, so "page#other" is an in-page
    // anchor when clicked (refused) but a load when its kind is Other (allowed).
    view->loadRequest("http://ads.example.com/page#top");
    struct Case {
        const char* url;
        ADNNavigationType type;
        bool loads;
    } cases[] = {
        {"http://ads.example.com/page#other", ADNNavigationType::LinkClicked,
         false}, // an anchor of this page
        {"http://ads.example.com/page#other", ADNNavigationType::Other, true},
        {"https://ads.example.com/next", ADNNavigationType::LinkClicked, true},
        {"about:blank", ADNNavigationType::Other, true},
        {"file:///etc/passwd", ADNNavigationType::Other, false},
        {"http://192.168.1.1/", ADNNavigationType::Other, false},
        {"tel:123", ADNNavigationType::LinkClicked, false},
        {"anmsg://x/log?string=hello", ADNNavigationType::Other, false},
        {"adnet://unknown?x=1", ADNNavigationType::Other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(view->requestNavigation(c.url, c.type), c.loads);
        // An allowed navigation makes the view load the original page again, so the next case is
        // judged against the same current page.
        if (c.loads)
            view->loadRequest("http://ads.example.com/page#top");
    }
    // "tel:" without the user's press opens nothing.
    for (int i = 0; i < 5; ++i)
        loop().poll();
    // The loop was polled a few times, so any deferred open of the refused tel: link would have
    // reached the opener by now.
    EXPECT_TRUE(opened.empty());

    // A "canOpenURLs" message is answered in the asking page.
    view->requestNavigation("anmsg://x/canOpenURLs?urls=" + ADNNetworkUtilities::encodeURL("http://a,tel:1"),
                            ADNNavigationType::Other);
    // The URL list is encoded as a single query value, so its comma survives; the reply is
    // expected as the last script evaluated.
    ASSERT_FALSE(view->evaluatedScripts().empty());
    EXPECT_THAT(view->evaluatedScripts().back(), HasSubstr("ADN_ReceiveMessage('openableURLs', {"));
    EXPECT_THAT(view->evaluatedScripts().back(), HasSubstr("\"http://a\":true"));
    EXPECT_THAT(view->evaluatedScripts().back(), HasSubstr("\"tel:1\":false"));
}

// A page engine (the desktop's WebKit) asks the ad's own decision for every navigation the page
// starts, feeds the page's load events to the ad layer and marks the view touched on a press.
TEST_F(ADNWebViewDelegateTest, APageEngineIsHeldToTheAdsOwnRules) {
    // Counts the two load callbacks so the test can tell which engine errors reach the delegate.
    struct Events : ADNWebViewDelegate {
        int started = 0, failed = 0;
        void webViewDidStartLoad(ADNWebView&) override { ++started; }
        void webViewDidFailLoad(ADNWebView&) override { ++failed; }
    } events;
    auto view = std::make_shared<ADNWebView>();
    view->setEvents(&events);
    view->navigate("http://ads.example.com/page");
    using Kind = platform::ui::WebViewNavigationType;
    const struct Case {
        const char* url;
        Kind type;
        bool allowed;
    } cases[] = {
        {"http://192.168.1.1/", Kind::Other, false},
        {"http://127.0.0.1:41498/", Kind::LinkClicked, false},
        {"file:///etc/passwd", Kind::Other, false},
        {"tel:123", Kind::LinkClicked, false},
        {"anmsg://x/log?string=hello", Kind::Other, false},
        {"about:blank", Kind::Other, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->engineShouldNavigate(c.url, c.type), c.allowed) << c.url;
    // Refused navigations left no history behind; only the allowed link click below adds an entry.
    EXPECT_FALSE(view->canGoBack());
    EXPECT_TRUE(view->engineShouldNavigate("https://ads.example.com/next", Kind::LinkClicked));
    EXPECT_TRUE(view->canGoBack()) << "a link followed in the page joins the history";

    view->engineDidStartLoad();
    EXPECT_EQ(events.started, 1);
    // Code -999 in NSURLErrorDomain is a cancelled load and is not reported; the WebKit error that
    // follows is.
    view->engineDidFail({"NSURLErrorDomain", -999, "cancelled"});
    EXPECT_EQ(events.failed, 0) << "a load given up for the next one is no failure";
    view->engineDidFail({"WebKitNetworkError", 2, "failed"});
    EXPECT_EQ(events.failed, 1);

    view->setTouched(false);
    view->engineDidPress();
    EXPECT_TRUE(view->touched());
    // Detaching clears the view's pointer to the local `events` before that object goes out of
    // scope.
    view->setEvents(nullptr);
}

} // namespace
