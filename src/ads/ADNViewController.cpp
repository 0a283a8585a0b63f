/*
 * Implements the full-screen ad screen and two kinds of it: an in-app browser with a toolbar, and
 * a web-app screen that can take over the banner's own web view. presentFromViewController takes a
 * strong hold on the screen, and when the presenter is not an ad screen it also hides the status
 * bar, keeps the idle timer off and tells the delegate manager. relinquishScreen undoes that for
 * the first ad screen in a chain, dismisses the screen, and queues the hold to be dropped on the
 * next main-loop turn. Each screen builds its web view delegate on first appearance, and the
 * delegates record page-load timings and refresh the screen's controls.
 */
#include "ads/ADNViewController.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNObjectPrivate.hpp"
#include "ads/ADNStatistics.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Application.hpp"

namespace vx {

namespace ui = platform::ui;
using platform::foundation::MainLoop;
using platform::foundation::NotificationCenter;
using platform::foundation::Seconds;

namespace {

void postFullScreen(std::string_view name, ADNViewController* screen) {
    NotificationCenter::defaultCenter().postNotification(std::string(name), screen);
}

// The page-load timings the statistics keep for a full-screen page.
void pageLoadStarted() {
    // Only the first page load starts "plpl": once a timing of that name exists, later loads leave
    // it running.
    auto& stats = ADNStatistics::sharedStatistics();
    if (!stats.timingNamed("plpl"))
        stats.startTimingNamed("plpl");
}

void pageLoadFinished() {
    auto& stats = ADNStatistics::sharedStatistics();
    // Only the first finished load ends "plpl" and starts "plpd"; after that "plpd" exists and
    // later finishes change nothing. viewDidDisappear ends "plpd".
    if (!stats.timingNamed("plpd")) {
        stats.endTimingNamed("plpl");
        stats.startTimingNamed("plpd");
    }
}

// Screens given up by relinquishScreen wait here until the next main-loop turn drops them.
std::vector<std::shared_ptr<ui::ViewController>>& releasedScreens() {
    // Never destroyed: screens left here at exit need no banner to tell.
    static auto* screens = new std::vector<std::shared_ptr<ui::ViewController>>;
    return *screens;
}

int orientationOf(const ui::ViewController& screen) {
    // The web view is told orientations as the plain integer of the enum.
    return static_cast<int>(screen.interfaceOrientation());
}

} // namespace

// ---- ADNViewController --------------------------------------------------------------------------

ADNViewController::ADNViewController()
    : foregroundObserver_(std::string(ui::WillEnterForegroundNotification), nullptr,
                          [this](const auto&) { appDidEnterForeground(); }) {}

ADNViewController::~ADNViewController() {
    // Delayed calls aimed at this screen (the 0.6 s viewDidAppear, a deferred relinquishScreen)
    // capture this, so they are cancelled before it goes.
    MainLoop::main().cancelPerformRequests(this);
    foregroundObserver_.reset();
}

std::int32_t ADNViewController::orientationFromString(std::string_view text) {
    if (text == "any")
        return 1;
    if (text == "portrait")
        return 2;
    if (text == "landscape")
        return 3;
    return 0;
}

ADNDelegateManager& ADNViewController::delegateManager() {
    // A manager set from outside wins; otherwise one is made on first use and owned by this
    // screen.
    if (delegateManager_)
        return *delegateManager_;
    if (!ownDelegateManager_)
        ownDelegateManager_ = std::make_unique<ADNDelegateManager>();
    return *ownDelegateManager_;
}

bool ADNViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // 3 allows both landscape sides, 2 allows only upright portrait, and 1 or any other value
    // allows every orientation.
    if (supportedOrientations_ == 3)
        return orientation == ui::InterfaceOrientation::LandscapeRight ||
               orientation == ui::InterfaceOrientation::LandscapeLeft;
    if (supportedOrientations_ == 2)
        return orientation == ui::InterfaceOrientation::Portrait;
    return true;
}

ui::ViewController* ADNViewController::parent() const {
    return presentingViewController() ? presentingViewController() : parentViewController();
}

bool ADNViewController::isFirstADNViewController() const {
    // True when the screen this sits on is not an ad screen, including when there is none, since
    // dynamic_cast of null gives null.
    return !dynamic_cast<ADNViewController*>(parent());
}

void ADNViewController::loadView() {
    // The 320 by 480 frame is only a starting size; the flexible width and height stretch it to
    // whatever holds the view.
    auto v = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    v->setOpaque(true);
    v->setBackgroundColor(ui::Color::black());
    setView(v);
}

void ADNViewController::presentFromViewController(ui::ViewController* presenter) {
    if (!presenter) {
        platform::foundation::log(platform::foundation::LogLevel::Warning,
                                  "<AdNet> No UIViewController supplied to the ad.  Cannot continue.");
        return;
    }
    // One ad screen at a time over a screen: a second would never show, yet would pause the banner.
    if (hold_ || presenter->modalViewController())
        return;
    // Interaction stays off until viewDidAppear turns it on; viewDidAppear also uses it to tell
    // whether it already ran.
    view()->setUserInteractionEnabled(false);
    // shared_from_this needs this screen to be owned by a shared_ptr already; otherwise it throws
    // bad_weak_ptr.
    hold_ = shared_from_this();
    postFullScreen(ADNWillPresentFullScreenNotification, this);
    // Over another ad screen it is only chained: the status bar, the idle timer and the delegate
    // calls stay with the first screen.
    if (dynamic_cast<ADNViewController*>(presenter)) {
        interactingWithParent_ = false;
        presenter->presentModalViewController(hold_, true);
        return;
    }
    interactingWithParent_ = true;
    // Marks that willPresentScreen was told, so relinquishScreen pairs it with didDismissScreen.
    wasFirst_ = true;
    delegateManager().willPresentScreen();
    hideStatusBar();
    auto& app = ui::Application::sharedApplication();
    // The publisher's setting is saved so relinquishScreen can restore it after forcing the timer
    // off.
    publisherIdleTimerDisabled_ = app.isIdleTimerDisabled();
    app.setIdleTimerDisabled(true);
    presentSelfFrom(*presenter);
}

void ADNViewController::presentSelfFrom(ui::ViewController& presenter) {
    presenter.presentModalViewController(hold_, true);
    // Usable even when no appearance call comes.
    MainLoop::main().performAfterDelay(this, Seconds(0.6), [this] { viewDidAppear(true); });
}

void ADNViewController::viewDidAppear(bool animated) {
    // Interaction is on only after a first run, so of the real appearance call and the delayed
    // one, only the first does the work.
    if (view()->isUserInteractionEnabled())
        return;
    ui::ViewController::viewDidAppear(animated);
    view()->setUserInteractionEnabled(true);
    if (isFirstADNViewController())
        interactingWithParent_ = false;
}

void ADNViewController::relinquishScreen() {
    // A screen that is not shown, or was already given up, holds nothing, so repeated calls do
    // nothing.
    if (!hold_)
        return;
    view()->setUserInteractionEnabled(false);
    // Cancels the pending delayed viewDidAppear so it cannot switch interaction back on while the
    // screen leaves.
    MainLoop::main().cancelPerformRequests(this);
    // Keeps this screen alive to the end of this call; the hold is given back after it.
    auto keep = std::move(hold_);
    // Only the first ad screen in a chain gives back the status bar, the idle timer and the
    // willDismissScreen call.
    if (isFirstADNViewController()) {
        interactingWithParent_ = true;
        delegateManager().willDismissScreen();
        restoreStatusBar();
        ui::Application::sharedApplication().setIdleTimerDisabled(publisherIdleTimerDisabled_);
    } else {
        interactingWithParent_ = false;
    }
    if (auto* p = parent())
        p->dismissModalViewControllerAnimated(true);
    // Told now, while the banner that showed this screen surely still exists.
    if (wasFirst_)
        delegateManager().didDismissScreen();
    postFullScreen(ADNDidRelinquishFullScreenNotification, this);
    // Given back on the next turn, outside whatever call (a button's own tap) got here.
    releasedScreens().push_back(std::move(keep));
    // The null target keeps cancelPerformRequests(this) in the destructor from dropping this
    // cleanup. Moving the list into a local frees every screen queued this turn when the lambda
    // returns, and clear leaves the shared list empty for later screens.
    MainLoop::main().performAfterDelay(nullptr, Seconds(0), [] {
        auto released = std::move(releasedScreens());
        releasedScreens().clear();
    });
}

void ADNViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    auto& stats = ADNStatistics::sharedStatistics();
    // Leaving the screen closes the page-display timing begun in pageLoadFinished, and "pcl".
    stats.endTimingNamed("plpd");
    stats.endTimingNamed("pcl");
    if (isFirstADNViewController())
        interactingWithParent_ = false;
}

void ADNViewController::appDidEnterForeground() {
    // Only a screen that is currently shown reacts to the application's return.
    if (!hold_)
        return;
    if (shouldDismissOnAppClose())
        MainLoop::main().performAfterDelay(this, Seconds(0), [this] { relinquishScreen(); });
    else
        ui::Application::sharedApplication().setStatusBarHidden(true);
}

void ADNViewController::hideStatusBar() {
    auto& app = ui::Application::sharedApplication();
    // Remembers whether the bar was already hidden, so restoreStatusBar shows it only if this
    // screen hid it.
    statusBarWasHidden_ = app.isStatusBarHidden();
    if (!statusBarWasHidden_)
        app.setStatusBarHidden(true);
}

void ADNViewController::restoreStatusBar() {
    if (!statusBarWasHidden_)
        ui::Application::sharedApplication().setStatusBarHidden(false);
}

// ---- the in-app browser -------------------------------------------------------------------------

ADNBrowserWebViewDelegate::ADNBrowserWebViewDelegate(ADNBrowserController& browser) : browser_(browser) {
    // The base delegate learns its screen and the web view that opened it.
    viewController = &browser;
    openingWebView = browser.openingWebView();
}

bool ADNBrowserWebViewDelegate::shouldStartLoad(ADNWebView& webView, const std::string& url,
                                                ADNNavigationType type) {
    // Only user-driven navigations (link taps and form submissions) are counted, http and https
    // separately; other schemes and other navigation types count nothing.
    if (type == ADNNavigationType::LinkClicked || type == ADNNavigationType::FormSubmitted) {
        const std::string scheme = AdURL::parse(url).scheme;
        if (scheme == "http")
            ADNStatistics::sharedStatistics().incrementPageNavigationCount();
        else if (scheme == "https")
            ADNStatistics::sharedStatistics().incrementSSLPageNavigationCount();
    }
    // The base delegate still decides whether the load goes ahead.
    return ADNWebViewDelegate::shouldStartLoad(webView, url, type);
}

void ADNBrowserWebViewDelegate::webViewDidStartLoad(ADNWebView& webView) {
    pageLoadStarted();
    ADNWebViewDelegate::webViewDidStartLoad(webView);
    // Each load start, finish and failure refreshes back, forward and the spinner to match the web
    // view.
    browser_.refreshToolbar();
}

void ADNBrowserWebViewDelegate::webViewDidFinishLoad(ui::WebView& webView) {
    pageLoadFinished();
    ADNWebViewDelegate::webViewDidFinishLoad(webView);
    browser_.refreshToolbar();
}

void ADNBrowserWebViewDelegate::webViewDidFailLoad(ADNWebView& webView) {
    ADNWebViewDelegate::webViewDidFailLoad(webView);
    browser_.refreshToolbar();
}

ADNBrowserController::ADNBrowserController() {
    view()->setBackgroundColor(ui::Color::white(1));
}

ADNBrowserController::~ADNBrowserController() {
    // The delegate is destroyed with this controller while the web view may live on, so its events
    // are detached first; then it is blanked and stopped.
    if (webView_) {
        webView_->setEvents(nullptr);
        webView_->loadHTMLString("", "");
        webView_->stopLoading();
    }
}

void ADNBrowserController::load(const std::string& url, const std::string& referringURL) {
    if (url.empty())
        return;
    // Before viewWillAppear there is no web view, so the URL is kept. A later call replaces an
    // earlier one that was not yet loaded.
    if (webView_) {
        webView_->navigate(url, referringURL);
        return;
    }
    urlToLoad_ = url;
    referringURLToLoad_ = referringURL;
}

void ADNBrowserController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The web view is built only once; a second appearance finds it and keeps the page and the
    // toolbar.
    if (webView_)
        return;
    const ui::Rect bounds = view()->bounds();
    const double toolbarHeight = 44;
    // The web view takes the full bounds less 44 points at the bottom, which the toolbar fills.
    webView_ = std::make_shared<ADNWebView>(ui::Rect{0, 0, bounds.width(), bounds.height() - toolbarHeight});
    webView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->addSubview(webView_);
    webViewDelegate_ = std::make_unique<ADNBrowserWebViewDelegate>(*this);
    webView_->setEvents(webViewDelegate_.get());
    if (!urlToLoad_.empty()) {
        webView_->navigate(urlToLoad_, referringURLToLoad_);
        urlToLoad_.clear();
        referringURLToLoad_.clear();
    }
    toolbar_ = std::make_shared<ui::Toolbar>(
        ui::Rect{0, bounds.height() - toolbarHeight, bounds.width(), toolbarHeight});
    toolbar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    view()->addSubview(toolbar_);
    createToolbarButtons();
    refreshToolbar();
}

void ADNBrowserController::createToolbarButtons() {
    using Item = ui::BarButtonItem;
    // The buttons show their words, not pictures: a width of 0 gives each the room its word needs.
    constexpr double wordWidth = 0;
    // The title set here is what itemLabelled matches on.
    auto made = [](std::shared_ptr<Item> item, double width, bool enabled, const char* label) {
        item->setWidth(width);
        item->setEnabled(enabled);
        item->setTitle(label);
        return item;
    };
    flexibleSpaceButton_ = Item::withSystemItem(5);
    backButton_ = made(Item::withTitle(
                           "Back", ui::BarButtonItemStyle::Plain, [this](Item&) { back(); }, this),
                       wordWidth, false, "Back");
    forwardButton_ = made(Item::withTitle(
                              "Forward", ui::BarButtonItemStyle::Plain, [this](Item&) { forward(); }, this),
                          wordWidth, false, "Forward");
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    spinner->setFrame({0, 0, 20, 20});
    // The spinner's item is fixed at 20 wide to fit the 20 by 20 spinner view.
    spinnerContainingButton_ = made(Item::withCustomView(spinner), 20, true, "Spinner");
    reloadButton_ = made(Item::withSystemItem(
                             13, [this](Item&) { reload(); }, this),
                         wordWidth, true, "Reload");
    safariButton_ = made(Item::withSystemItem(
                             9, [this](Item&) { openInSafari(); }, this),
                         wordWidth, false, "View in Safari");
    doneButton_ = made(Item::withSystemItem(
                           0, [this](Item&) { relinquishScreen(); }, this),
                       0, true, "Done");
    doneButton_->setStyle(ui::BarButtonItemStyle::Done);
}

void ADNBrowserController::refreshToolbar() {
    // Before viewWillAppear has built the web view and buttons, there is nothing to refresh.
    if (!webView_ || !backButton_)
        return;
    backButton_->setEnabled(webView_->canGoBack());
    forwardButton_->setEnabled(webView_->canGoForward());
    // The static_cast holds because createToolbarButtons put an ActivityIndicatorView in this
    // item.
    auto* spinner = static_cast<ui::ActivityIndicatorView*>(spinnerContainingButton_->customView().get());
    const bool loading = webView_->isLoading();
    if (loading)
        spinner->startAnimating();
    else
        spinner->stopAnimating();
    safariButton_->setEnabled(!loading);
    // Example while loading: back, space, forward, space, spinner, space, open outside, space,
    // done; when idle, reload takes the spinner's place.
    setToolbarItems({backButton_, flexibleSpaceButton_, forwardButton_, flexibleSpaceButton_,
                     loading ? spinnerContainingButton_ : reloadButton_, flexibleSpaceButton_, safariButton_,
                     flexibleSpaceButton_, doneButton_});
    // No navigation bar holds this screen: its own bar shows the items, or the page has no way out.
    if (toolbar_)
        toolbar_->setItems(toolbarItems());
}

ui::BarButtonItem* ADNBrowserController::itemLabelled(std::string_view label) const {
    // Returns the first item whose title matches, or null.
    for (const auto& item : toolbarItems())
        if (item->title() == label)
            return item.get();
    return nullptr;
}

void ADNBrowserController::back() {
    // Guarded so that a tap at either end of the history only refreshes the toolbar.
    if (webView_ && webView_->canGoBack())
        webView_->goBack();
    refreshToolbar();
}

void ADNBrowserController::forward() {
    if (webView_ && webView_->canGoForward())
        webView_->goForward();
    refreshToolbar();
}

void ADNBrowserController::stop() {
    if (webView_)
        webView_->stopLoading();
    refreshToolbar();
}

void ADNBrowserController::reload() {
    if (webView_)
        webView_->reload();
    refreshToolbar();
}

void ADNBrowserController::openInSafari() {
    if (!webView_ || !webViewDelegate_)
        return;
    // The user's press on "open outside": the page leaves for the desktop's browser once the
    // ad's click pings are out.
    auto& opener = webViewDelegate_->opener();
    // The opener is pointed at this page and this screen's delegate manager before it opens the
    // current URL.
    opener.webView = webView_.get();
    opener.delegateManager = &delegateManager();
    webView_->markTouched();
    opener.openApp(webView_->currentURL());
    // The statistics note that the user left the app's own browser.
    ADNStatistics::sharedStatistics().setBreakOutToSafari();
}

void ADNBrowserController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    if (webView_)
        webView_->didRotateToOrientation(orientationOf(*this));
}

// ---- the web-app screen -------------------------------------------------------------------------

ADNWebAppWebViewDelegate::ADNWebAppWebViewDelegate(ADNWebAppViewController& screen) : screen_(screen) {
    viewController = &screen;
    // The web-app delegate takes its screen, opening web view, file access and ad controller from
    // the screen when it is built.
    openingWebView = screen.openingWebView();
    allowFileAccess = screen.allowFileAccess();
    opener_.adController = screen.adController();
}

void ADNWebAppWebViewDelegate::webViewDidStartLoad(ADNWebView& webView) {
    pageLoadStarted();
    ADNWebViewDelegate::webViewDidStartLoad(webView);
}

void ADNWebAppWebViewDelegate::webViewDidFinishLoad(ui::WebView& webView) {
    pageLoadFinished();
    ADNWebViewDelegate::webViewDidFinishLoad(webView);
    // A finished load sends "onshow" if viewDidAppear has already asked for it.
    postOnShowEvent();
}

void ADNWebAppWebViewDelegate::setPendingOnShow(bool pending) {
    pendingOnShow_ = pending;
    // If the page has already loaded, "onshow" goes out now; otherwise webViewDidFinishLoad sends
    // it.
    if (screen_.webView() && !screen_.webView()->isLoading())
        postOnShowEvent();
}

void ADNWebAppWebViewDelegate::postOnShowEvent() {
    // "onshow" goes out at most once per delegate; after calledOnShow_ is set, later requests are
    // ignored.
    if (!pendingOnShow_ || calledOnShow_ || !screen_.webView())
        return;
    screen_.webView()->notifyOfSdkEvent("onshow");
    pendingOnShow_ = false;
    calledOnShow_ = true;
}

ADNWebAppViewController::ADNWebAppViewController(std::shared_ptr<ADNWebView> webView) {
    // A supplied web view is the banner's own: its state is saved for relinquishScreen to restore,
    // and the screen counts as expandable.
    if (webView) {
        isExpandable_ = true;
        webView->saveState();
        webView_ = std::move(webView);
    } else {
        // Made with the view's bounds at construction; viewWillAppear sets its frame to the bounds
        // again.
        webView_ = std::make_shared<ADNWebView>(view()->bounds());
    }
}

ADNWebAppViewController::~ADNWebAppViewController() {
    // Detaches only while the events still point at this delegate, since the banner's web view may
    // already report elsewhere.
    if (webView_ && webViewDelegate_ && webView_->events() == webViewDelegate_.get())
        webView_->setEvents(nullptr);
    if (bannerScreenshot_)
        bannerScreenshot_->removeFromSuperview();
}

void ADNWebAppViewController::load(const std::string& url) {
    if (url.empty())
        return;
    // Before the first appearance the URL waits. viewWillAppear prefers a waiting URL over waiting
    // HTML.
    if (webView_ && viewHasAppeared_)
        webView_->navigate(url);
    else
        urlToLoad_ = url;
}

void ADNWebAppViewController::loadHTML(const std::string& html, const std::string& baseURL) {
    if (webView_ && viewHasAppeared_) {
        webView_->loadHTMLString(html, baseURL);
        return;
    }
    htmlToLoad_ = html;
    htmlBaseURLToLoad_ = baseURL;
}

void ADNWebAppViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // viewHasAppeared_ lets the setup run only on the first appearance.
    if (viewHasAppeared_)
        return;
    viewHasAppeared_ = true;
    if (isExpandable_) {
        // A stand-in keeps the banner's place while its page is shown here.
        bannerScreenshot_ = std::make_shared<ui::View>(webView_->frame());
        if (auto* holder = webView_->superview())
            holder->addSubview(bannerScreenshot_);
        webView_->removeFromSuperview();
        webView_->setTouched(false);
        webView_->notifyOfSdkEvent("expanding");
    }
    webView_->setFrame(view()->bounds());
    webView_->setHidden(false);
    view()->addSubview(webView_);
    webViewDelegate_ = std::make_unique<ADNWebAppWebViewDelegate>(*this);
    webView_->setEvents(webViewDelegate_.get());
    // Example: load("a") then loadHTML before appearance navigates to "a"; the HTML is dropped by
    // the clears below.
    if (!urlToLoad_.empty())
        webView_->navigate(urlToLoad_);
    else if (!htmlToLoad_.empty())
        webView_->loadHTMLString(htmlToLoad_, htmlBaseURLToLoad_);
    urlToLoad_.clear();
    htmlToLoad_.clear();
    htmlBaseURLToLoad_.clear();
    // A 32 by 32 button at the top left, held there by flexible right and bottom margins.
    closeButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect{0, 0, 32, 32});
    closeButton_->setTitle("Close");
    closeButton_->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    closeButton_->addTarget(
        this, [this](ui::Control&) { relinquishScreen(); }, ui::ControlEventTouchUpInside);
    view()->addSubview(closeButton_);
}

void ADNWebAppViewController::viewDidAppear(bool animated) {
    ADNViewController::viewDidAppear(animated);
    if (webView_)
        webView_->didRotateToOrientation(orientationOf(*this));
    if (webViewDelegate_)
        webViewDelegate_->setPendingOnShow(true);
}

void ADNWebAppViewController::relinquishScreen() {
    if (webView_)
        webView_->notifyOfSdkEvent("onhide");
    if (isExpandable_ && webView_) {
        // Tells viewDidDisappear to send "collapsed".
        isCollapsing_ = true;
        // Detached before restoreState, so the banner's web view stops reporting to this screen's
        // delegate.
        if (webViewDelegate_ && webView_->events() == webViewDelegate_.get())
            webView_->setEvents(nullptr);
        if (bannerScreenshot_) {
            bannerScreenshot_->removeFromSuperview();
            bannerScreenshot_.reset();
        }
        webView_->restoreState();
    }
    // The base call comes last: it dismisses the screen and releases the hold.
    ADNViewController::relinquishScreen();
}

void ADNWebAppViewController::viewDidDisappear(bool animated) {
    ADNViewController::viewDidDisappear(animated);
    if (isCollapsing_ && webView_)
        webView_->notifyOfSdkEvent("collapsed");
}

bool ADNWebAppViewController::shouldDismissOnAppClose() {
    // After the page opened another application, the next return to the foreground keeps the
    // screen once and clears the flag; any other return dismisses it.
    if (webViewDelegate_ && webViewDelegate_->hasLoadedAtLeastOnce() &&
        webViewDelegate_->opener().didOpenAnotherApplication) {
        webViewDelegate_->opener().didOpenAnotherApplication = false;
        return false;
    }
    return true;
}

void ADNWebAppViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    if (webView_)
        webView_->didRotateToOrientation(orientationOf(*this));
}

} // namespace vx
