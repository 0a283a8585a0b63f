/*
 * Declares the full-screen ad screen base class, the in-app browser and web-app screens built on
 * it, and a web view delegate for each. Each screen owns its delegate through a unique_ptr, and
 * the delegate keeps a plain reference back to its screen, so a delegate must not outlive the
 * screen. Two notification names announce when a screen takes and gives up the full screen.
 */
#pragma once

#include "ads/ADNWebViewDelegate.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Toolbar.hpp"
#include "platform/ui/ViewController.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

class ADNDelegateManager;

// Posted by presentFromViewController, with the screen as the object, before the screen is
// presented.
inline constexpr std::string_view ADNWillPresentFullScreenNotification =
    "ADNViewControllerWillPresentFullScreen";
// Posted by relinquishScreen, with the screen as the object, after the screen is dismissed.
inline constexpr std::string_view ADNDidRelinquishFullScreenNotification =
    "ADNViewControllerDidRelinquishFullScreen";

// A full-screen ad screen over the application: presenting and giving up the screen, the status bar,
// the idle timer and rotation limits; the banner pauses its refresh while one is shown.
class ADNViewController : public platform::ui::ViewController {
public:
    ADNViewController();
    ~ADNViewController() override;

    // "any" 1, "portrait" 2, "landscape" 3, anything else 0.
    static std::int32_t orientationFromString(std::string_view text);

    std::int32_t supportedOrientations() const { return supportedOrientations_; }
    // A mask of 0, which orientationFromString gives for unknown text, is ignored and keeps the
    // current value.
    void setSupportedOrientations(std::int32_t mask) {
        if (mask != 0)
            supportedOrientations_ = mask;
    }
    // Not owned; the screen only reads it into its delegate.
    ADNWebView* openingWebView() const { return openingWebView_; }
    void setOpeningWebView(ADNWebView* view) { openingWebView_ = view; }
    // Null until a screen needs one; then an own manager that tells nobody.
    ADNDelegateManager& delegateManager();
    // Not owned. A non-null manager takes precedence over the screen's own.
    void setDelegateManager(ADNDelegateManager* manager) { delegateManager_ = manager; }
    // hideStatusBar overwrites this each time a first ad screen is presented.
    bool statusBarWasHidden() const { return statusBarWasHidden_; }
    void setStatusBarWasHidden(bool hidden) { statusBarWasHidden_ = hidden; }
    // Set while a first ad screen is being presented or dismissed; false once it has appeared,
    // after it disappears, or while chained.
    bool interactingWithParent() const { return interactingWithParent_; }

    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;
    platform::ui::ViewController* parent() const;
    bool isFirstADNViewController() const;
    // Asked by appDidEnterForeground; returning false keeps the screen up.
    virtual bool shouldDismissOnAppClose() { return true; }

    void presentFromViewController(platform::ui::ViewController* presenter);
    // Virtual so that subclasses can do their own teardown and then call the base to give up the
    // screen.
    virtual void relinquishScreen();
    void appDidEnterForeground();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void didPresent() {}

private:
    void presentSelfFrom(platform::ui::ViewController& presenter);
    void hideStatusBar();
    void restoreStatusBar();

    bool interactingWithParent_ = false;
    bool publisherIdleTimerDisabled_ = false;
    bool statusBarWasHidden_ = false;
    // Set only when presented over a screen that is not an ad screen.
    bool wasFirst_ = false;
    ADNWebView* openingWebView_ = nullptr;
    // 1 allows every orientation, as in shouldAutorotateToInterfaceOrientation.
    std::int32_t supportedOrientations_ = 1;
    ADNDelegateManager* delegateManager_ = nullptr;
    std::unique_ptr<ADNDelegateManager> ownDelegateManager_;
    // The screen keeps itself alive while shown.
    std::shared_ptr<platform::ui::ViewController> hold_;
    // Registered at construction for the will-enter-foreground notification, and reset first in
    // the destructor.
    platform::foundation::ScopedObserver foregroundObserver_;
};

class ADNBrowserController;

// The in-app browser's page decisions: page counts, load timings and the toolbar.
class ADNBrowserWebViewDelegate : public ADNWebViewDelegate {
public:
    explicit ADNBrowserWebViewDelegate(ADNBrowserController& browser);
    bool shouldStartLoad(ADNWebView& webView, const std::string& url, ADNNavigationType type) override;
    void webViewDidStartLoad(ADNWebView& webView) override;
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    void webViewDidFailLoad(ADNWebView& webView) override;

private:
    // A reference: the browser owns this delegate and outlives it.
    ADNBrowserController& browser_;
};

// The in-app browser: a page with back, forward, reload (or a spinner), open outside and done.
class ADNBrowserController : public ADNViewController {
public:
    ADNBrowserController();
    ~ADNBrowserController() override;

    void load(const std::string& url) { load(url, {}); }
    void load(const std::string& url, const std::string& referringURL);
    void back();
    void forward();
    void stop();
    void reload();
    void openInSafari();
    void refreshToolbar();

    ADNWebView* webView() const { return webView_.get(); }
    const std::shared_ptr<platform::ui::Toolbar>& toolbar() const { return toolbar_; }
    // The toolbar's items in their order.
    const std::vector<std::shared_ptr<platform::ui::BarButtonItem>>& items() const { return toolbarItems(); }
    platform::ui::BarButtonItem* itemLabelled(std::string_view label) const;

    void viewWillAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

private:
    void createToolbarButtons();

    std::string urlToLoad_;
    std::string referringURLToLoad_;
    std::unique_ptr<ADNBrowserWebViewDelegate> webViewDelegate_;
    std::shared_ptr<ADNWebView> webView_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::shared_ptr<platform::ui::BarButtonItem> flexibleSpaceButton_, backButton_, forwardButton_,
        reloadButton_, safariButton_, doneButton_, spinnerContainingButton_;
};

class ADNWebAppViewController;

// The web-app screen's page decisions: load timings and the page's "onshow" once.
class ADNWebAppWebViewDelegate : public ADNWebViewDelegate {
public:
    explicit ADNWebAppWebViewDelegate(ADNWebAppViewController& screen);
    void webViewDidStartLoad(ADNWebView& webView) override;
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    // Set by viewDidAppear and cleared once "onshow" is sent.
    bool pendingOnShow() const { return pendingOnShow_; }
    void setPendingOnShow(bool pending);
    void postOnShowEvent();

private:
    ADNWebAppViewController& screen_;
    bool pendingOnShow_ = false;
    bool calledOnShow_ = false;
};

// A page filling the screen with a small close button; with the banner's own web view it shows the
// banner expanded and gives it back on close.
class ADNWebAppViewController : public ADNViewController {
public:
    explicit ADNWebAppViewController(std::shared_ptr<ADNWebView> webView = nullptr);
    ~ADNWebAppViewController() override;

    void load(const std::string& url);
    void loadHTML(const std::string& html, const std::string& baseURL);
    ADNWebView* webView() const { return webView_.get(); }
    ADNWebAppWebViewDelegate* webViewDelegate() const { return webViewDelegate_.get(); }
    ADNObjectPrivate* adController() const { return adController_; }
    void setAdController(ADNObjectPrivate* loader) { adController_ = loader; }
    bool allowFileAccess() const { return allowFileAccess_; }
    void setAllowFileAccess(bool allow) { allowFileAccess_ = allow; }
    bool isExpandable() const { return isExpandable_; }
    platform::ui::Button* closeButton() const { return closeButton_.get(); }

    bool shouldDismissOnAppClose() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;
    void relinquishScreen() override;

private:
    ADNObjectPrivate* adController_ = nullptr;
    std::shared_ptr<platform::ui::Button> closeButton_;
    std::shared_ptr<ADNWebView> webView_;
    std::unique_ptr<ADNWebAppWebViewDelegate> webViewDelegate_;
    // Content waiting for the first appearance, then cleared by viewWillAppear.
    std::string htmlBaseURLToLoad_, htmlToLoad_, urlToLoad_;
    bool allowFileAccess_ = false;
    // Non-null only while an expandable screen shows the banner's web view.
    std::shared_ptr<platform::ui::View> bannerScreenshot_;
    bool isCollapsing_ = false;
    bool isExpandable_ = false;
    // Set by the first viewWillAppear; load and loadHTML then go straight to the web view.
    bool viewHasAppeared_ = false;
};

} // namespace vx
