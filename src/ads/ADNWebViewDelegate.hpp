#pragma once

#include "ads/ADNNotification.hpp"
#include "ads/ADNWebView.hpp"
#include "platform/ui/ViewController.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class ADNObjectPrivate;
class ADNDelegateManager;

// Carries out what an ad asks for, and only after the user pressed on the ad: web pages open in the
// in-app browser or a full-screen web-app screen over the application; anything else (a mail or
// text address, another application's URL) leaves through the desktop's URL handler (an argument
// vector, never a shell) once the ad's pending click pings have been sent.
class ADNOpener {
public:
    ADNObjectPrivate* adController = nullptr;
    ADNWebView* webView = nullptr;
    std::string referringURL;
    ADNDelegateManager* delegateManager = nullptr;
    platform::ui::ViewController* viewController = nullptr;
    bool didOpenAnotherApplication = false;

    ~ADNOpener();
    void openNotification(const ADNNotification& message);
    void openBrowserToURL(const std::string& url, std::int32_t orientations = 1);
    void openWebApp(const std::string& url, std::int32_t orientations = 1);
    void openWebAppWithHTML(const std::string& html, std::int32_t orientations = 1);
    void expandToWebApp(std::int32_t orientations = 1);
    void openApp(const std::string& url);
    void didOpen();

private:
    void present(const std::shared_ptr<class ADNViewController>& screen, std::int32_t orientations);
    std::shared_ptr<class ADNWebAppViewController> overlayWithWebView(std::shared_ptr<ADNWebView> view,
                                                                      std::int32_t orientations);
    void leaveFor(const std::string& url, int attempt);
    bool userAsked() const { return webView && webView->touched(); }
};

// What the page reports of the user's presses. Kept in memory only: no click address carries it, so
// nothing about how this user touches the screen leaves the machine.
class ADNClickSignals {
public:
    struct Touch {
        int x = -1, y = -1, duration = -1;
        bool operator==(const Touch&) const = default;
    };
    static ADNClickSignals& shared();
    void record(int x, int y, int duration);
    Touch last() const { return last_; }

private:
    Touch last_;
};

// The navigation decision of every ad web view: message URLs become actions, other schemes go to
// the opener, http(s) and about pages load.
class ADNWebViewDelegate : public ADNWebViewEvents {
public:
    bool allowFileAccess = false;
    // The screen this page belongs to (the application's screen for the banner).
    platform::ui::ViewController* viewController = nullptr;
    // The web view whose click opened this page's screen, when there is one.
    ADNWebView* openingWebView = nullptr;
    bool hasLoadedAtLeastOnce() const { return hasLoadedAtLeastOnce_; }
    ADNOpener& opener() { return opener_; }

    bool shouldStartLoad(ADNWebView& webView, const std::string& url, ADNNavigationType type) override;
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    virtual void loadedFirstPage(ADNWebView&) {}
    // Acts on one page message.
    void handleMessage(ADNWebView& webView, const ADNNotification& message, const std::string& url);
    // A message's whole number, or -1 when it has none.
    static int intForKey(const ADNNotification& message, const char* key);
    // Runs a page's script in the page that opened its screen; the answer goes back to the asker.
    void evaluateJavaScriptInOpener(ADNWebView& sender, const std::string& script);

protected:
    ADNOpener opener_;

private:
    bool hasLoadedAtLeastOnce_ = false;
};

// The banner's ad web view: tells a user's click from the page's own navigation, and moves the
// loader on when the page has loaded or failed.
class ADNBannerWebViewDelegate : public ADNWebViewDelegate {
public:
    explicit ADNBannerWebViewDelegate(ADNObjectPrivate& loader);
    ~ADNBannerWebViewDelegate() override;
    // Shown for at least 0.15 s, not a reload or history move, and pressed by the user.
    bool isClick(ADNNavigationType type) const;
    bool shouldStartLoad(ADNWebView& webView, const std::string& url, ADNNavigationType type) override;
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    void webViewDidFailLoad(ADNWebView& webView) override;

private:
    ADNObjectPrivate& loader_;
};

} // namespace vx
