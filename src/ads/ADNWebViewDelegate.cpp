/*
 * Turns what an ad page asks for into actions. ADNWebViewDelegate decides each navigation:
 * ordinary pages load by scheme and policy, message URLs are handled and never loaded, and other
 * schemes go to its ADNOpener. It fills in the opener's webView and viewController before any
 * opening. ADNOpener shows browser and web-app screens or leaves for another program, gating each
 * on the ad view having been pressed, and keys its delayed work on itself so its destructor
 * cancels it. ADNBannerWebViewDelegate adds the banner's click test, sends clicks to the opener
 * instead of loading them, and reports load results to the loader.
 */
#include "ads/ADNWebViewDelegate.hpp"

#include "ads/ADNClickTracker.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNObjectPrivate.hpp"
#include "ads/ADNRequestError.hpp"
#include "ads/ADNStatistics.hpp"
#include "ads/ADNTiming.hpp"
#include "ads/ADNViewController.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "shell/AdSettings.hpp"

#include <cstdlib>
#include <optional>

namespace vx {

using platform::foundation::MainLoop;

// Cancels every delayed call keyed on this opener, including leaveFor retries and the delegate's
// evalInOpener step, so none runs after it is gone.
ADNOpener::~ADNOpener() {
    MainLoop::main().cancelPerformRequests(this);
}

// Sends the loader's pending click URLs to the shared tracker; without an ad controller nothing is
// sent.
void ADNOpener::didOpen() {
    if (adController)
        ADNClickTrackerCollection::sharedInstance().trackURLs(adController->pendingClickURLs());
}

void ADNOpener::openNotification(const ADNNotification& message) {
    auto get = [&](const char* key) -> std::optional<std::string> {
        auto it = message.parameters.find(key);
        if (it == message.parameters.end())
            return std::nullopt;
        return it->second;
    };
    // A u that does not parse as valid is treated as absent. The message is dropped unless a
    // usable u remains, a webapp carries html, or a is expand.
    const std::string a = get("a").value_or("");
    std::string u = get("u").value_or("");
    if (!u.empty() && !AdURL::parse(u).valid)
        u.clear();
    const auto html = get("html");
    if (u.empty() && !(html && a == "webapp") && a != "expand")
        return;
    const std::string o = get("o").value_or("");
    // o of p gives 2, l gives 3, and anything else, a missing o included, gives 1.
    const std::int32_t mask = o == "p" ? 2 : o == "l" ? 3 : 1;
    // An a not named here, or a missing one, with a valid u goes to openApp.
    if (a == "browser" || a == "video")
        openBrowserToURL(u, mask);
    else if (a == "webapp" && html)
        openWebAppWithHTML(*html, mask);
    else if (a == "webapp")
        openWebApp(u, mask);
    else if (a == "expand")
        expandToWebApp(mask);
    else
        openApp(u);
}

void ADNOpener::present(const std::shared_ptr<ADNViewController>& screen, std::int32_t orientations) {
    // The screen is configured before it is presented, and the click pings fire only after
    // presenting.
    screen->setSupportedOrientations(orientations);
    screen->setOpeningWebView(webView);
    screen->setDelegateManager(delegateManager);
    screen->presentFromViewController(viewController);
    didOpen();
}

std::shared_ptr<ADNWebAppViewController> ADNOpener::overlayWithWebView(std::shared_ptr<ADNWebView> view,
                                                                       std::int32_t orientations) {
    auto screen = std::make_shared<ADNWebAppViewController>(std::move(view));
    screen->setSupportedOrientations(orientations);
    return screen;
}

void ADNOpener::openBrowserToURL(const std::string& url, std::int32_t orientations) {
    // Pages open over the application only when the user asked, and only pages this ad may reach.
    if (!viewController || url.empty() || !userAsked() || !AdURLPolicy::isAllowedWebURL(url))
        return;
    auto browser = std::make_shared<ADNBrowserController>();
    browser->setOpeningWebView(webView);
    // The referring URL is the one the banner delegate stores on a click; otherwise it stays
    // empty.
    browser->load(url, referringURL);
    present(browser, orientations);
}

void ADNOpener::openWebApp(const std::string& url, std::int32_t orientations) {
    if (!viewController || url.empty() || !userAsked() || !AdURLPolicy::isAllowedWebURL(url))
        return;
    // No web view is handed over here and the screen loads the address itself; expandToWebApp
    // instead hands over the ad's own view.
    auto screen = overlayWithWebView(nullptr, orientations);
    screen->load(url);
    present(screen, orientations);
}

void ADNOpener::openWebAppWithHTML(const std::string& html, std::int32_t orientations) {
    if (!viewController || html.empty() || !userAsked())
        return;
    auto screen = overlayWithWebView(nullptr, orientations);
    screen->loadHTML(html, {});
    present(screen, orientations);
}

void ADNOpener::expandToWebApp(std::int32_t orientations) {
    // No expansion from inside a full-screen ad screen.
    if (!viewController || !webView || !userAsked() || dynamic_cast<ADNViewController*>(viewController))
        return;
    // The ad's existing view moves into the full-screen screen; a view that is not an ADNWebView
    // stops here.
    auto shared = std::dynamic_pointer_cast<ADNWebView>(webView->shared_from_this());
    if (!shared)
        return;
    present(overlayWithWebView(shared, orientations), orientations);
}

void ADNOpener::openApp(const std::string& url) {
    if (url.empty() || !userAsked())
        return;
    const std::string scheme = AdURL::parse(url).scheme;
    // Only web addresses face the allowed-URL policy; any other scheme goes on to leaveFor once
    // the user has pressed.
    if ((scheme == "http" || scheme == "https") && !AdURLPolicy::isAllowedWebURL(url))
        return;
    leaveFor(url, 0);
}

void ADNOpener::leaveFor(const std::string& url, int attempt) {
    // The click pings fire once per opening, not again on each wait.
    if (attempt == 0) {
        // Drops earlier delayed calls of this opener, such as retries still waiting from a
        // previous opening, before firing this opening's click pings.
        MainLoop::main().cancelPerformRequests(this);
        didOpen();
    }
    // Click pings still running get up to three short waits before the program is left.
    if (ADNClickTracker::activeTrackings() && attempt <= 2) {
        // Attempts 0, 1 and 2 may each wait 0.3 s, so the program is left at most about 0.9 s
        // after the request.
        MainLoop::main().performAfterDelay(this, platform::foundation::Seconds(0.3),
                                           [this, url, attempt] { leaveFor(url, attempt + 1); });
        return;
    }
    if (delegateManager)
        delegateManager->willLeaveApplication();
    // The flag is set and the delegate manager told before the URL is opened on a later turn of
    // the main loop.
    didOpenAnotherApplication = true;
    MainLoop::main().performAfterDelay(this, platform::foundation::Seconds(0), [url] {
        platform::ui::Application::sharedApplication().openURL(url);
    });
}

bool ADNWebViewDelegate::shouldStartLoad(ADNWebView& webView, const std::string& url,
                                         ADNNavigationType type) {
    const AdURL parsed = AdURL::parse(url);
    // An address that does not parse is refused outright.
    if (!parsed.valid)
        return false;
    // A clicked link that matches the current page apart from its fragment is refused, so nothing
    // loads.
    if (type == ADNNavigationType::LinkClicked && !parsed.fragment.empty() &&
        ADNNetworkUtilities::urlStringWithoutHashFragment(webView.currentURL()) ==
            ADNNetworkUtilities::urlStringWithoutHashFragment(url))
        return false;
    // Filled in before any path that may open something, so the opener acts for this view and
    // screen.
    opener_.webView = &webView;
    opener_.viewController = viewController;
    if (!ADNNotification::isNotificationURL(url)) {
        const std::string& scheme = parsed.scheme;
        if (scheme == "about")
            return true;
        if (scheme == "http" || scheme == "https")
            return AdURLPolicy::isAllowedWebURL(url);
        if (scheme == "file")
            return allowFileAccess;
        // mail, text messages and other applications: only on the user's press, outside.
        opener_.openApp(url);
        // Other schemes never load in the view; openApp acts only if the user pressed, and the
        // navigation is refused either way.
        return false;
    }
    auto message = ADNNotification::notificationFromURL(url);
    // A message URL is never loaded; one that does not parse into a message is silently dropped.
    if (message)
        handleMessage(webView, *message, url);
    return false;
}

void ADNWebViewDelegate::handleMessage(ADNWebView& webView, const ADNNotification& message,
                                       const std::string& url) {
    auto get = [&](const char* key) {
        auto it = message.parameters.find(key);
        return it == message.parameters.end() ? std::string() : it->second;
    };
    const std::string& name = message.name;
    if (name == "click") {
        // click and httpTrack both send u to the shared tracker, differing only in the flag
        // passed.
        ADNClickTrackerCollection::sharedInstance().trackURLString(get("u"), true);
    } else if (name == "httpTrack") {
        ADNClickTrackerCollection::sharedInstance().trackURLString(get("u"), false);
    } else if (name == "log") {
        platform::foundation::log(platform::foundation::LogLevel::Info, "<AdNet> " + get("string"));
    } else if (name == "open") {
        opener_.openNotification(message);
    } else if (name == "close") {
        if (auto* screen = dynamic_cast<ADNViewController*>(viewController))
            screen->relinquishScreen();
    } else if (name == "touch") {
        // Missing coordinates or a missing duration are recorded as -1.
        ADNClickSignals::shared().record(intForKey(message, "tx"), intForKey(message, "ty"),
                                         intForKey(message, "td"));
    } else if (name == "vibrate") {
        // A desktop has nothing to vibrate.
    } else if (name == "evalInOpener") {
        evaluateJavaScriptInOpener(webView, get("js"));
    } else if (name == "canOpenURLs") {
        platform::foundation::Value::Dictionary answer;
        std::string urls = get("urls");
        std::size_t start = 0;
        while (start <= urls.size()) {
            auto end = urls.find(',', start);
            if (end == std::string::npos)
                end = urls.size();
            if (end > start) {
                const std::string one = urls.substr(start, end - start);
                const std::string scheme = AdURL::parse(one).scheme;
                answer[one] = scheme == "http" || scheme == "https";
            }
            start = end + 1;
        }
        // The answer is posted even when no URL was given.
        webView.postJSNotification("openableURLs", &answer);
    } else {
        // The build view's answers reach the loader through the centre, after this decision.
        ADNWebView* sender = &webView;
        // The sender is the delay key, and the URL is captured by value for the later turn.
        MainLoop::main().performAfterDelay(sender, platform::foundation::Seconds(0), [url, sender] {
            ADNNotificationCenter::postNotificationFromURL(url, sender);
        });
    }
}

int ADNWebViewDelegate::intForKey(const ADNNotification& message, const char* key) {
    auto it = message.parameters.find(key);
    if (it == message.parameters.end())
        return -1;
    // Parsed in base 10 from the leading digits: 12px gives 12, and text with no leading number
    // gives 0 rather than -1.
    return static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
}

void ADNWebViewDelegate::evaluateJavaScriptInOpener(ADNWebView& sender, const std::string& script) {
    // Only a screen opened from an ad's own page may reach back into that page.
    if (!openingWebView)
        return;
    // Both views are held weakly, so a closed opener or asking screen turns the delayed step into
    // nothing.
    auto opening = std::weak_ptr<platform::ui::View>(openingWebView->shared_from_this());
    auto asking = std::weak_ptr<platform::ui::View>(sender.shared_from_this());
    // Keyed on this delegate's opener, so destroying the delegate cancels the step before it runs.
    MainLoop::main().performAfterDelay(&opener_, platform::foundation::Seconds(0), [opening, asking, script] {
        auto opener = std::dynamic_pointer_cast<ADNWebView>(opening.lock());
        if (!opener || asking.expired())
            return;
        // The answer goes to the asking page when the opener gives it, if both are still there.
        opener->evaluateJavaScript(script, [asking](const std::string& result) {
            auto page = std::dynamic_pointer_cast<ADNWebView>(asking.lock());
            if (!page)
                return;
            platform::foundation::Value::Dictionary answer{{"result", result}};
            page->postJSNotification("evalJavaScriptInOpenerResult", &answer);
        });
    });
}

ADNClickSignals& ADNClickSignals::shared() {
    static ADNClickSignals signals;
    return signals;
}

void ADNClickSignals::record(int x, int y, int duration) {
    // Only the latest touch is kept; each record replaces the last.
    last_ = {x, y, duration};
}

void ADNWebViewDelegate::webViewDidFinishLoad(platform::ui::WebView& webView) {
    auto* ad = dynamic_cast<ADNWebView*>(&webView);
    if (!ad)
        return;
    // After every finished load the page is given the status bar's orientation;
    // didRotateToOrientation ignores it when it is unchanged.
    ad->didRotateToOrientation(
        static_cast<int>(platform::ui::Application::sharedApplication().statusBarOrientation()));
    // loadedFirstPage runs once per delegate, on its first finished load.
    if (!hasLoadedAtLeastOnce_) {
        hasLoadedAtLeastOnce_ = true;
        loadedFirstPage(*ad);
    }
}

ADNBannerWebViewDelegate::ADNBannerWebViewDelegate(ADNObjectPrivate& loader) : loader_(loader) {
    // The opener sends this loader's pending click URLs, and from now on the view reports to this
    // delegate.
    opener_.adController = &loader;
    loader.webView()->setEvents(this);
}

ADNBannerWebViewDelegate::~ADNBannerWebViewDelegate() {
    // Detaches only if the view still reports to this delegate, leaving any later events object in
    // place.
    if (loader_.webView() && loader_.webView()->events() == this)
        loader_.webView()->setEvents(nullptr);
}

bool ADNBannerWebViewDelegate::isClick(ADNNavigationType type) const {
    // Times come from ADNTiming::counter. A navigation within 0.15 of the last load counts as the
    // page's own, whatever was pressed.
    return loader_.state() == ADNObjectPrivate::Shown &&
           ADNTiming::counter() - loader_.timeLastLoaded() >= 0.15 &&
           type != ADNNavigationType::BackForward && type != ADNNavigationType::Reload &&
           loader_.webView()->touched();
}

bool ADNBannerWebViewDelegate::shouldStartLoad(ADNWebView& webView, const std::string& url,
                                               ADNNavigationType type) {
    // Screen and delegate manager are read from the loader on every decision, so the opener always
    // uses the current ones.
    viewController = loader_.rootViewController();
    opener_.delegateManager = &loader_.delegateManager();
    opener_.viewController = viewController;
    // A navigation that is not a click gets the plain decision and may load in the banner.
    if (!isClick(type))
        return ADNWebViewDelegate::shouldStartLoad(webView, url, type);
    // A click must still pass the plain decision; for a non-web scheme that decision has already
    // handed the address to openApp and refused it.
    if (!ADNWebViewDelegate::shouldStartLoad(webView, url, type))
        return false;
    opener_.referringURL = webView.currentURL();
    const AdURL parsed = AdURL::parse(url);
    // The scheme must start with http, so http and https go on; a click never loads in the banner
    // itself.
    if (parsed.scheme.rfind("http", 0) != 0)
        return false;
    const std::int32_t mask = loader_.supportedOrientations();
    // With click pings pending, the page opens as a web app, whose presentation fires those pings.
    if (!loader_.pendingClickURLs().empty()) {
        opener_.openWebApp(url, mask);
    } else {
        std::string target = url;
        const std::string suffix = shell::AdSettings::value(shell::AdSettings::ClickHostSuffix);
        // Only an address whose host ends with the configured suffix and that carries a query is
        // rewritten to the statistics' click URL; an empty setting rewrites nothing.
        if (!suffix.empty() && parsed.host.ends_with(suffix) && !parsed.query.empty())
            target = ADNStatistics::sharedStatistics().urlForClick(url);
        opener_.openBrowserToURL(target, mask);
    }
    // One press makes one click.
    webView.setTouched(false);
    return false;
}

void ADNBannerWebViewDelegate::webViewDidFinishLoad(platform::ui::WebView& webView) {
    // The base work, the orientation and the first-page hook, runs before the loader is told.
    ADNWebViewDelegate::webViewDidFinishLoad(webView);
    loader_.pageDidLoad();
}

void ADNBannerWebViewDelegate::webViewDidFailLoad(ADNWebView&) {
    // Both engine failures and explicit failLoad calls reach the loader here.
    loader_.pageDidFailToLoad();
}

} // namespace vx
