/*
 * Declares the banner view, its loader ADNObjectPrivate, and the ADNDelegateManager that forwards
 * events to the banner's delegate. The view owns the loader. The loader owns the web view, the
 * cached script and page files, the reload timer and the mediation glue, and refers back to the
 * view. The loader acts as the delegate of its cached files. The web view's delegate calls its
 * pageDidLoad and pageDidFailToLoad.
 */
#pragma once

#include "ads/ADNCachedFile.hpp"
#include "ads/ADNRequest.hpp"
#include "ads/ADNScriptRunner.hpp"
#include "ads/ADNWebView.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "shell/AdDisplayerController.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class ADNBannerView;
class ADNBannerWebViewDelegate;
class ADNMToADNGlue;

// Sends the banner's events to its delegate, always on the main thread.
class ADNDelegateManager {
public:
    // Not owned; while it is null, every event is dropped.
    shell::ADNBannerViewDelegate* bannerDelegate = nullptr;
    // Not owned; it points at the banner the events name.
    shell::ADNetworkBanner* adView = nullptr;

    void didReceiveAd();
    void didFailToReceiveAdWithError(const platform::foundation::Error& error);
    void willPresentScreen();
    void willDismissScreen();
    void didDismissScreen();
    void willLeaveApplication();

private:
    void send(std::function<void(shell::ADNBannerViewDelegate&, shell::ADNetworkBanner&)> call);

    // Lives and dies with the manager. Tasks posted from other threads keep only a weak copy, to
    // see whether the manager still exists.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The banner's loader: one ad load at a time through a fixed sequence of states.
class ADNObjectPrivate : private ADNCachedFileDelegate {
public:
    // A load moves BuildingURL, FetchingScript, BuildingURL, FetchingPage, Rendering, Shown.
    // ScriptFailed marks a failed script download before a fallback, and Failed marks a stopped
    // load.
    enum State : std::int32_t {
        Idle = 0,
        FetchingScript = 1,
        ScriptFailed = 2,
        BuildingURL = 3,
        FetchingPage = 4,
        Rendering = 5,
        Shown = 6,
        Failed = 7,
    };

    explicit ADNObjectPrivate(ADNBannerView& view);
    ~ADNObjectPrivate() override;

    void loadRequest(const ADNRequest& request);
    void reloadCurrentRequest();
    // Cancels delayed calls that target this loader, and the reload timer; the interval is kept.
    void cancelPendingActions();

    State state() const { return state_; }
    void changeState(State state);
    bool isMakingRequest() const;
    const ADNRequest& request() const { return request_; }
    ADNDelegateManager& delegateManager() { return delegateManager_; }
    ADNWebView* webView() const { return webView_.get(); }
    const std::shared_ptr<ADNWebView>& webViewPtr() const { return webView_; }
    // The ADNTiming counter value from when the state last became Shown, or 0 before that.
    double timeLastLoaded() const { return timeLastLoaded_; }
    const std::vector<std::string>& pendingTrackingURLs() const { return pendingTrackingURLs_; }
    const std::vector<std::string>& pendingClickURLs() const { return pendingClickURLs_; }
    std::int32_t supportedOrientations() const { return supportedOrientations_; }
    double reloadSeconds() const { return reloadSeconds_; }
    // True only while a scheduled reload is pending and still valid.
    bool hasReloadTimer() const { return reloadTimer_ && reloadTimer_->isValid(); }
    bool isMediating() const;
    ADNMToADNGlue* mediation() const { return mediation_.get(); }

    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
    platform::ui::ViewController* rootViewController() const { return rootViewController_; }
    void setRootViewController(platform::ui::ViewController* c) { rootViewController_ = c; }
    // Empty before any page file exists.
    std::string adHTMLBaseURL() const { return adHTML_ ? adHTML_->httpDestinationURL() : std::string(); }
    ADNBannerView& adView() const { return adView_; }

    static std::string jsBuildAdURL();
    // Splits a space-separated header into the pieces that parse as URLs with a host.
    static std::vector<std::string> createArrayOfURLsfromHeader(const std::string& header);

    // From the ad web view's delegate.
    void pageDidLoad();
    void pageDidFailToLoad();
    // The user withdrew consent: everything stops, nothing is reported.
    void stopForConsent();

private:
    // The flag is true for timer reloads and false for loadRequest.
    void loadPrivateRequest(const ADNRequest& request, bool autoRefresh);
    void ensureSupportFiles();
    void buildAdUrl();
    void scriptAnswered(const ADNScriptRunner::Result& result);
    void loadAdURL(const platform::foundation::Value::Dictionary& info);
    void loadHTMLFromURL(const std::string& url);
    void setAdHTML(std::unique_ptr<ADNCachedFile> file);
    void processHTTPHeaders(ADNCachedFile& file);
    void addReloadInformationFromHeaders();
    void scheduleReloadTimer(double seconds);
    void resetReloadTimer();
    void activateReloadTimer() { scheduleReloadTimer(reloadSeconds_); }
    void showAd();
    void processMediationResponse(const std::string& text);
    void failedToDownloadJavaScript();
    void failedAdRequest(ADNCachedFile& file);
    void fail(std::int64_t code, int status = 0);
    platform::foundation::Value::Dictionary
    addAdditionalParameters(platform::foundation::Value::Dictionary p);
    std::optional<std::string> verifiedScript() const;

    void cachedFileDownloadDidEnd(ADNCachedFile& file) override;
    void cachedFileDownloadDidFail(ADNCachedFile& file,
                                   const std::optional<platform::foundation::Error>& error) override;
    std::optional<platform::foundation::Error> cachedFileShouldRedirectToURL(ADNCachedFile& file,
                                                                             const std::string& url) override;

    ADNBannerView& adView_;
    std::string adUnitID_;
    ADNDelegateManager delegateManager_;
    // Not owned; the banner refuses to load while it is null.
    platform::ui::ViewController* rootViewController_ = nullptr;
    // Shared so the banner can also hold it as a subview.
    std::shared_ptr<ADNWebView> webView_;
    std::unique_ptr<ADNBannerWebViewDelegate> webViewDelegate_;
    std::unique_ptr<ADNScriptRunner> scriptRunner_;
    // Made by the first load and kept for later ones.
    std::unique_ptr<ADNCachedFile> buildAdJS_;
    // Replaced for each page fetch and dropped when consent is withdrawn.
    std::unique_ptr<ADNCachedFile> adHTML_;
    ADNRequest request_;
    State state_ = Idle;
    double timeLastLoaded_ = 0;
    // Filled from the page's tracking headers and fired when a banner page is shown.
    std::vector<std::string> pendingTrackingURLs_;
    // Click tracking URLs from the headers, kept for the current page only.
    std::vector<std::string> pendingClickURLs_;
    std::shared_ptr<platform::foundation::Timer> reloadTimer_;
    // 0 means no automatic reload; activateReloadTimer reuses this value.
    double reloadSeconds_ = 0;
    // 1 is the "any" mask; headers may set 2 for portrait or 3 for landscape.
    std::int32_t supportedOrientations_ = 1;
    // Present once a mediation response has arrived; isMediating reports whether it is set.
    std::unique_ptr<ADNMToADNGlue> mediation_;
    // Cleared in the destructor before the other members are torn down.
    std::vector<platform::foundation::ScopedObserver> observers_;
};

// The outside network's banner view, as the banner host shows it.
class ADNBannerView : public shell::ADNetworkBanner {
public:
    explicit ADNBannerView(platform::ui::Rect frame = {});
    ~ADNBannerView() override;
    std::string className() const override { return "ADNBannerView"; }

    void setAdUnitID(std::string identifier) override { loader_->setAdUnitID(std::move(identifier)); }
    const std::string& adUnitID() const { return loader_->adUnitID(); }
    void setRootViewController(platform::ui::ViewController* controller) override {
        loader_->setRootViewController(controller);
    }
    void setDelegate(shell::ADNBannerViewDelegate* delegate) override;
    shell::ADNBannerViewDelegate* delegate() const { return loader_->delegateManager().bannerDelegate; }
    void loadRequest() override { loadRequest(ADNRequest::request()); }
    void loadRequest(const ADNRequest& request);
    // 0 passes; anything else shows the banner fully opaque.
    void setBannerAlpha(double alpha) { setAlpha(alpha == 0 ? 0 : 1.0); }
    ADNObjectPrivate& loader() { return *loader_; }
    ADNWebView* webView() const { return loader_->webView(); }

private:
    // Created in the constructor and only reset in the destructor, so the forwarding members above
    // can dereference it.
    std::unique_ptr<ADNObjectPrivate> loader_;
};

} // namespace vx
