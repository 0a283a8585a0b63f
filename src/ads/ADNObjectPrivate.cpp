/*
 * Runs one banner's ad load: get the ad script (cached or fetched), run it to build the ad URL,
 * fetch the ad page, render it in a hidden web view, and report the result to the banner's
 * delegate. ADNObjectPrivate moves through its State values as each asynchronous step calls back:
 * the cached-file delegate methods, the script runner's callback, and the web view delegate's
 * pageDidLoad or pageDidFailToLoad. Every failure goes through fail. A process-wide ScriptFetch
 * lets concurrent loaders share one script download. A reload timer, paused and resumed by
 * application notifications, starts the next load.
 */
#include "ads/ADNObjectPrivate.hpp"

#include "ads/ADNClickTracker.hpp"
#include "ads/ADNMediation.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNNotification.hpp"
#include "ads/ADNRequestError.hpp"
#include "ads/ADNStatistics.hpp"
#include "ads/ADNTiming.hpp"
#include "ads/ADNWebViewDelegate.hpp"
#include "common/Settings.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/ui/Application.hpp"
#include "shell/AdSettings.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace vx {

namespace {

// One fetch of the ad script serves every loader that waits for it. Banners start together (the
// tablet's two panes, and every pane when ads are turned on): each fetching on its own sent the
// request twice at once and wrote the same cache file over the other's, which failed one banner.
class ScriptFetch final : private ADNCachedFileDelegate {
public:
    using Done = std::function<void(bool fetched)>;

    // Never destroyed: a fetch may still run while the process exits.
    static ScriptFetch& shared() {
        // The function-local static is initialised only once, even when the first calls come from
        // several threads at the same time.
        static auto* instance = new ScriptFetch;
        return *instance;
    }
    // `done` hears on the main loop, once, how the fetch of `url` ended, unless `waiter` left first.
    void join(const void* waiter, const std::string& url, Done done) {
        // Leaving first means a waiter that joins twice is listed once, and only its newest
        // callback runs.
        leave(waiter);
        if (file_ && file_->sourceURL() != url) {
            // Another address configured meanwhile: its waiters hear of the new one's fetch.
            file_->cancel();
            file_.reset();
        }
        if (!file_)
            file_ = std::make_unique<ADNCachedFile>(static_cast<ADNCachedFileDelegate*>(this), url,
                                                    ADNCachedFile::Kind::Script);
        waiters_.emplace_back(waiter, std::move(done));
        file_->validate(); // nothing when a fetch runs already
    }
    void leave(const void* waiter) {
        // Removes every entry of this waiter. When none remain, the shared download is cancelled,
        // but file_ is kept, so a later join for the same URL revalidates it.
        std::erase_if(waiters_, [waiter](const auto& entry) { return entry.first == waiter; });
        if (waiters_.empty() && file_)
            file_->cancel();
    }

private:
    void finish(bool fetched) {
        // The list is swapped out before the calls. A callback that joins again therefore lands in
        // a fresh list and is not called in this round.
        for (auto& entry : std::exchange(waiters_, {}))
            entry.second(fetched);
    }
    // Only success or failure is passed on, and every waiter hears the same outcome.
    void cachedFileDownloadDidEnd(ADNCachedFile&) override { finish(true); }
    void cachedFileDownloadDidFail(ADNCachedFile&,
                                   const std::optional<platform::foundation::Error>&) override {
        finish(false);
    }
    std::optional<platform::foundation::Error> cachedFileShouldRedirectToURL(ADNCachedFile&,
                                                                             const std::string&) override {
        return std::nullopt;
    }

    std::unique_ptr<ADNCachedFile> file_;
    // Each entry pairs a waiter's address, used only as a key, with its callback.
    std::vector<std::pair<const void*, Done>> waiters_;
};

} // namespace

namespace ui = platform::ui;
using platform::foundation::Error;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::MainLoop;
using platform::foundation::Seconds;
using platform::foundation::Value;

namespace {

// Strips spaces, tabs, CR and LF at both ends: " \tad\r\n" gives "ad", and an all-blank text gives
// an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The single-precision 4.9, as the refresh floor was compared.
constexpr double kMinimumRefresh = static_cast<double>(4.9f);

} // namespace

// ---- delegate manager ---------------------------------------------------------------------------

void ADNDelegateManager::send(
    std::function<void(shell::ADNBannerViewDelegate&, shell::ADNetworkBanner&)> call) {
    auto& loop = MainLoop::main();
    if (!loop.isMainThread()) {
        // Told on the main thread, without waiting for it, while the manager is there.
        loop.post([this, alive = std::weak_ptr<char>(alive_), call] {
            // alive_ dies with the manager, so the weak copy fails to lock once the manager is
            // gone and the posted call is dropped.
            if (alive.lock())
                send(call);
        });
        return;
    }
    // Events arriving without a delegate or a view are dropped, not queued.
    if (bannerDelegate && adView)
        call(*bannerDelegate, *adView);
}

void ADNDelegateManager::didReceiveAd() {
    send([](auto& d, auto& v) { d.adViewDidReceiveAd(v); });
}
void ADNDelegateManager::didFailToReceiveAdWithError(const Error& error) {
    // Only the error's code reaches the delegate. It is copied out, so the posted call does not
    // keep the error.
    const std::int64_t code = error.code;
    send([code](auto& d, auto& v) { d.adViewDidFailToReceiveAd(v, code); });
}
void ADNDelegateManager::willPresentScreen() {
    send([](auto& d, auto& v) { d.adViewWillPresentScreen(v); });
}
void ADNDelegateManager::willDismissScreen() {
    send([](auto& d, auto& v) { d.adViewWillDismissScreen(v); });
}
void ADNDelegateManager::didDismissScreen() {
    send([](auto& d, auto& v) { d.adViewDidDismissScreen(v); });
}
void ADNDelegateManager::willLeaveApplication() {
    send([](auto& d, auto& v) { d.adViewWillLeaveApplication(v); });
}

// ---- loader -------------------------------------------------------------------------------------

std::string ADNObjectPrivate::jsBuildAdURL() {
    return shell::AdSettings::value(shell::AdSettings::ScriptURL);
}

ADNObjectPrivate::ADNObjectPrivate(ADNBannerView& view) : adView_(view) {
    // The manager points at this view from the start; setDelegate sets it again along with the
    // delegate.
    delegateManager_.adView = &view;
    webView_ = std::make_shared<ADNWebView>(view.bounds());
    webView_->setScalesPageToFit(false);
    // The web view stays hidden until pageDidLoad shows it, so the page is not visible while it
    // renders.
    webView_->setHidden(true);
    webView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    webViewDelegate_ = std::make_unique<ADNBannerWebViewDelegate>(*this);
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    (void)center;
    // Leaving the foreground or yielding to a full-screen controller stops the reload timer.
    // reloadSeconds_ is kept for the restart below.
    for (std::string_view name : {ui::WillResignActiveNotification, ui::DidEnterBackgroundNotification,
                                  std::string_view("ADNViewControllerWillPresentFullScreen")})
        observers_.emplace_back(std::string(name), nullptr, [this](const auto&) { resetReloadTimer(); });
    for (std::string_view name : {ui::DidBecomeActiveNotification, ui::WillEnterForegroundNotification,
                                  std::string_view("ADNViewControllerDidRelinquishFullScreen")})
        observers_.emplace_back(std::string(name), nullptr, [this](const auto&) {
            // The timer restarts with the last interval unless the app is still in the background.
            // An interval of 0 starts no timer.
            if (ui::Application::sharedApplication().applicationState() != ui::ApplicationState::Background)
                activateReloadTimer();
        });
    observers_.emplace_back(std::string(shell::AdSettings::AdConsentChangeNotification), nullptr,
                            [this](const auto&) {
                                // Only a withdrawal acts here. Granting consent again leaves the
                                // loader in Failed until the next loadRequest.
                                if (!shell::AdSettings::showAds())
                                    stopForConsent();
                            });
}

ADNObjectPrivate::~ADNObjectPrivate() {
    // Leaving the shared fetch first means its callback, which captures this, is no longer listed.
    // The observers, which also capture this, go next.
    ScriptFetch::shared().leave(this);
    cancelPendingActions();
    observers_.clear();
    mediation_.reset();
    scriptRunner_.reset();
    webViewDelegate_.reset();
    // The cached files are detached before they are dropped, so they no longer name this object as
    // their delegate.
    if (buildAdJS_)
        buildAdJS_->setDelegate(nullptr);
    if (adHTML_) {
        adHTML_->setDelegate(nullptr);
        adHTML_->invalidate();
    }
}

void ADNObjectPrivate::cancelPendingActions() {
    // Cancels every delayed call the main loop holds with this object as target, then the reload
    // timer.
    MainLoop::main().cancelPerformRequests(this);
    resetReloadTimer();
}

void ADNObjectPrivate::stopForConsent() {
    cancelPendingActions();
    // Zeroing the interval keeps a return to the foreground from restarting the timer, because
    // activateReloadTimer then schedules nothing.
    reloadSeconds_ = 0;
    scriptRunner_.reset();
    mediation_.reset();
    ScriptFetch::shared().leave(this);
    if (adHTML_) {
        adHTML_->setDelegate(nullptr);
        adHTML_->invalidate();
        adHTML_.reset();
    }
    pendingTrackingURLs_.clear();
    pendingClickURLs_.clear();
    // A load cut short may start again once the user agrees again.
    state_ = Failed;
    // A page left in a page engine would go on running its scripts and reaching the network.
    webView_->stopLoading();
    webView_->setHidden(true);
    webView_->loadHTMLString("", "");
}

bool ADNObjectPrivate::isMediating() const {
    return static_cast<bool>(mediation_);
}

bool ADNObjectPrivate::isMakingRequest() const {
    // The busy states are FetchingScript, BuildingURL, FetchingPage and Rendering. ScriptFailed
    // counts as not busy.
    return !(state_ == Idle || state_ == ScriptFailed || state_ == Shown || state_ == Failed);
}

void ADNObjectPrivate::changeState(State state) {
    // Repeating the current state does nothing, so timeLastLoaded_ is stamped only on entering
    // Shown.
    if (state == state_)
        return;
    state_ = state;
    if (state == Shown) {
        webView_->setTouched(false);
        timeLastLoaded_ = ADNTiming::counter();
    }
}

void ADNObjectPrivate::loadRequest(const ADNRequest& request) {
    loadPrivateRequest(request, false);
}

void ADNObjectPrivate::reloadCurrentRequest() {
    // request_ itself is passed here, which is why loadPrivateRequest skips the copy when both are
    // the same object.
    loadPrivateRequest(request_, true);
}

void ADNObjectPrivate::loadPrivateRequest(const ADNRequest& request, bool) {
    // No consent, no traffic: the load is refused without an event, as a busy one is.
    if (!shell::AdSettings::showAds() || isMakingRequest() ||
        ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Background)
        return;
    if (&request != &request_)
        request_ = request;
    auto& statistics = ADNStatistics::sharedStatistics();
    // ptime starts only when it is not already running. Each load takes the next value of the
    // shared request counter.
    if (!statistics.timingNamed("ptime"))
        statistics.startTimingNamed("ptime");
    request_.counter = static_cast<std::int32_t>(statistics.incrementAdRequestCount());
    changeState(BuildingURL);
    ensureSupportFiles();
}

void ADNObjectPrivate::ensureSupportFiles() {
    // The script file object is made once and reused by every later load, so its cached content
    // stays available between loads.
    if (!buildAdJS_) {
        changeState(FetchingScript);
        buildAdJS_ = std::make_unique<ADNCachedFile>(static_cast<ADNCachedFileDelegate*>(this),
                                                     jsBuildAdURL(), ADNCachedFile::Kind::Script);
    }
    constexpr std::string_view key = "adnet_stats_ADNObjectPrivate";
    Value::Dictionary store = settings::dictionary(key).value_or(Value::Dictionary{});
    const auto now = std::chrono::system_clock::now();
    // The stored expireDate gates the network: a script fetched less than a day ago is reused
    // without asking the server.
    auto expire = store.find("expireDate");
    const bool fresh = expire != store.end() && expire->second.isDate() && expire->second.asDate() >= now;
    const auto script = buildAdJS_->content();
    // A fresh, non-empty script goes straight to building the URL, since cachedFileDownloadDidEnd
    // recognises buildAdJS_ and calls buildAdUrl.
    if (fresh && script && !script->empty()) {
        cachedFileDownloadDidEnd(*buildAdJS_);
        return;
    }
    // 86400 seconds is one day. The date is stamped before the fetch, but a later load still
    // fetches again while the cached script is empty.
    store["expireDate"] = Value(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(now + std::chrono::seconds(86400)));
    settings::write(key, Value(std::move(store)));
    changeState(FetchingScript);
    // The file this loader reads is the shared fetch's: the same address, the same cache file.
    ScriptFetch::shared().join(this, buildAdJS_->sourceURL(), [this](bool fetched) {
        // The callback captures this. The destructor and stopForConsent call leave first, which
        // removes it.
        if (fetched)
            cachedFileDownloadDidEnd(*buildAdJS_);
        else
            cachedFileDownloadDidFail(*buildAdJS_, std::nullopt);
    });
}

std::optional<std::string> ADNObjectPrivate::verifiedScript() const {
    if (!buildAdJS_)
        return std::nullopt;
    auto script = buildAdJS_->content();
    if (!script || script->empty())
        return std::nullopt;
    // An empty pin turns the digest check off. Otherwise the script's SHA-256 hex text must equal
    // the pin exactly, letter case included.
    const std::string pin = shell::AdSettings::value(shell::AdSettings::ScriptSHA256);
    if (!pin.empty() && sha256Hex(*script) != pin) {
        log(LogLevel::Warning, "<AdNet> The ad script does not match its pinned digest; not run.");
        return std::nullopt;
    }
    return script;
}

void ADNObjectPrivate::failedToDownloadJavaScript() {
    // A failed download falls back to a previously cached script if that still verifies. The load
    // fails only when there is none.
    changeState(ScriptFailed);
    if (verifiedScript()) {
        buildAdUrl();
        return;
    }
    fail(ADNRequestError::NetworkError);
}

Value::Dictionary ADNObjectPrivate::addAdditionalParameters(Value::Dictionary p) {
    if (!adUnitID_.empty())
        p["slotname"] = adUnitID_;
    // Interstitials send only the format. Banners send their frame and bounds instead.
    if (request_.interstitialAd) {
        p["format"] = "interstitial_mb";
        return p;
    }
    auto rect = [](ui::Rect r) {
        // Each coordinate passes through float, so values carry single precision: 320.3 is sent as
        // 320.29998779296875.
        return Value::Dictionary{{"x", static_cast<double>(static_cast<float>(r.x()))},
                                 {"y", static_cast<double>(static_cast<float>(r.y()))},
                                 {"w", static_cast<double>(static_cast<float>(r.width()))},
                                 {"h", static_cast<double>(static_cast<float>(r.height()))}};
    };
    p["ad_frame"] = rect(adView_.frame());
    p["ad_bounds"] = rect(adView_.bounds());
    return p;
}

void ADNObjectPrivate::buildAdUrl() {
    auto script = verifiedScript();
    if (!script) {
        // A fault of the original stopped here in state 2 with nothing reported; this ends the load.
        changeState(Failed);
        fail(ADNRequestError::NetworkError);
        return;
    }
    changeState(BuildingURL);
    // The request parameters, plus slot and geometry, go to the script as a JSON literal. The
    // literal is escaped for use inside a script element and becomes the argument of
    // ADN_buildAdURL.
    const std::string json = jsonify(addAdditionalParameters(request_.parameters()));
    scriptRunner_ = ADNScriptRunner::make();
    // The runner is owned by this object and is dropped in scriptAnswered, in stopForConsent and
    // in the destructor.
    scriptRunner_->run(*script, "ADN_buildAdURL(" + escapeForScriptElement(json) + ");",
                       [this](ADNScriptRunner::Result result) { scriptAnswered(result); });
}

void ADNObjectPrivate::scriptAnswered(const ADNScriptRunner::Result& result) {
    // The script's navigations go through the same decision as a web view's, as a hidden page
    // whose messages reach this loader.
    ADNWebView buildView;
    // Both objects live only for this call, so main-loop work aimed at buildView is cancelled
    // below before they go out of scope.
    ADNWebViewDelegate decision;
    buildView.setEvents(&decision);
    std::optional<ADNNotification> answer;
    for (const auto& url : result.navigations) {
        auto message = ADNNotification::notificationFromURL(url);
        // The first of the three answer messages ends the scan. Messages before it, such as logs,
        // are handled as a page's would be; messages after it are ignored.
        if (message && (message->name == "loadAdURL" || message->name == "invalidRequest" ||
                        message->name == "unableToServe")) {
            answer = message;
            break;
        }
        if (message)
            decision.handleMessage(buildView, *message, url);
    }
    MainLoop::main().cancelPerformRequests(&buildView);
    scriptRunner_.reset();
    Value::Dictionary info;
    if (answer)
        for (const auto& [key, value] : answer->parameters)
            info[key] = value;
    if (!answer) {
        // A script that never answers would leave the loader stuck: it fails instead.
        log(LogLevel::Warning, result.timedOut ? "<AdNet> The ad script ran out of time."
                                               : "<AdNet> The ad script gave no ad URL.");
        fail(ADNRequestError::InvalidRequest);
        return;
    }
    std::string described;
    // Parameters are joined in key order as "key=value " pairs, for example "code=4 reason=x ".
    // The text is used only in the log lines.
    for (const auto& [key, value] : answer->parameters)
        described += key + "=" + value + " ";
    if (answer->name == "invalidRequest") {
        log(LogLevel::Warning, "<AdNet> Invalid Request: " + described);
        // Both refusals surface as InvalidRequest, which makes fail attach the request parameters
        // to the error.
        fail(ADNRequestError::InvalidRequest);
    } else if (answer->name == "unableToServe") {
        log(LogLevel::Warning, "<AdNet> Unable to serve: " + described);
        fail(ADNRequestError::InvalidRequest);
    } else {
        loadAdURL(info);
    }
}

void ADNObjectPrivate::loadAdURL(const Value::Dictionary& info) {
    // Any "errors" key fails the load, whatever its value.
    if (info.count("errors")) {
        fail(ADNRequestError::InvalidRequest);
        return;
    }
    auto url = info.find("url");
    // Only a string URL that the web URL policy admits is fetched.
    if (url == info.end() || !url->second.isString() ||
        !AdURLPolicy::isAllowedWebURL(url->second.asString())) {
        fail(ADNRequestError::InvalidRequest);
        return;
    }
    changeState(FetchingPage);
    std::string target = url->second.asString();
    // Spam signals, when present, are appended to the query before any seq_num.
    if (auto signals = request_.spamSignals(); !signals.empty())
        target = ADNNetworkUtilities::appendQueryParameters(signals, target);
    auto type = info.find("type");
    // For type "gwhirl", the shared sequence number is appended and then advanced, so each such
    // load uses the next value.
    if (type != info.end() && type->second.isString() && type->second.asString() == "gwhirl")
        target = ADNNetworkUtilities::appendQueryKey("seq_num", ADNMSharedContext::getSeqNumAndIncrement(),
                                                     target);
    // prl times the page fetch and render; pageDidLoad ends it.
    ADNStatistics::sharedStatistics().startTimingNamed("prl");
    loadHTMLFromURL(target);
}

void ADNObjectPrivate::loadHTMLFromURL(const std::string& url) {
    setAdHTML(std::make_unique<ADNCachedFile>(static_cast<ADNCachedFileDelegate*>(this), url));
}

void ADNObjectPrivate::setAdHTML(std::unique_ptr<ADNCachedFile> file) {
    if (adHTML_) {
        // The old file is detached before it is invalidated, so it no longer names this loader as
        // its delegate after the swap.
        adHTML_->setDelegate(nullptr);
        adHTML_->invalidate();
    }
    adHTML_ = std::move(file);
    // Tracking and click URLs come from the headers of the page that sent them, so a new page
    // starts with none.
    pendingTrackingURLs_.clear();
    pendingClickURLs_.clear();
    if (adHTML_)
        adHTML_->validate();
}

std::vector<std::string> ADNObjectPrivate::createArrayOfURLsfromHeader(const std::string& header) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    // Splits on single spaces: "u1  u2" yields "u1", an empty piece that is skipped, and "u2".
    // start runs one past the end so the last piece is read. Pieces that do not parse or have no
    // host are dropped.
    while (start <= header.size()) {
        auto end = header.find(' ', start);
        if (end == std::string::npos)
            end = header.size();
        std::string piece = trimmed(header.substr(start, end - start));
        const AdURL parsed = AdURL::parse(piece);
        if (!piece.empty() && parsed.valid && !parsed.host.empty())
            urls.push_back(piece);
        start = end + 1;
    }
    return urls;
}

void ADNObjectPrivate::processHTTPHeaders(ADNCachedFile& file) {
    const auto& headers = file.httpHeaders();
    auto header = [&](const char* name) {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    };
    // URLs are appended, not replaced, so the headers of redirect responses and of the final
    // response all add up for this page.
    for (auto& url : createArrayOfURLsfromHeader(header("X-Adn-Tracking-Urls")))
        pendingTrackingURLs_.push_back(std::move(url));
    for (auto& url : createArrayOfURLsfromHeader(header("X-Adn-Click-Tracking-Urls")))
        pendingClickURLs_.push_back(std::move(url));
    const std::string orientation = header("X-Adn-Orientation");
    // The mask values are any 1, portrait 2 and landscape 3. An unknown or absent header keeps the
    // earlier mask.
    const int mask = orientation == "any"         ? 1
                     : orientation == "portrait"  ? 2
                     : orientation == "landscape" ? 3
                                                  : 0;
    if (mask != 0)
        supportedOrientations_ = mask;
    // The header's leading number, rounded through float, is stored as an application setting
    // rather than on this loader.
    if (const std::string timeout = header("X-Adn-Interstitial-Timeout"); !timeout.empty())
        settings::write(
            "applicationTimeout",
            Value(static_cast<double>(static_cast<float>(platform::foundation::leadingNumber(timeout)))));
}

void ADNObjectPrivate::addReloadInformationFromHeaders() {
    std::string rate;
    if (adHTML_)
        if (auto it = adHTML_->httpHeaders().find("X-Adn-Refresh-Rate"); it != adHTML_->httpHeaders().end())
            rate = it->second;
    // Without a refresh header, the last interval is reused. With one, its leading number is the
    // new interval in seconds.
    scheduleReloadTimer(rate.empty() ? reloadSeconds_ : platform::foundation::leadingNumber(rate));
}

void ADNObjectPrivate::scheduleReloadTimer(double seconds) {
    // Any earlier timer is cancelled first, so at most one reload is pending.
    resetReloadTimer();
    // Zero, a negative value or NaN turns reloading off and forgets the interval.
    if (!(seconds > 0)) {
        reloadSeconds_ = 0;
        return;
    }
    reloadSeconds_ = seconds;
    // The handle is dropped before reloading, so hasReloadTimer reads false during the reload and
    // the reload may schedule a new timer.
    reloadTimer_ = MainLoop::main().scheduleTimer(Seconds(seconds), false, [this](auto&) {
        reloadTimer_.reset();
        reloadCurrentRequest();
    });
}

void ADNObjectPrivate::resetReloadTimer() {
    if (reloadTimer_) {
        reloadTimer_->invalidate();
        reloadTimer_.reset();
    }
}

void ADNObjectPrivate::showAd() {
    // A page made only of whitespace counts as empty.
    const std::string page = adHTML_ ? trimmed(adHTML_->content().value_or("")) : std::string();
    // The reload is scheduled before the empty check, so a no-fill is retried at the header's rate
    // or the last one.
    addReloadInformationFromHeaders();
    if (page.empty()) {
        changeState(Failed);
        fail(ADNRequestError::NoFill);
        return;
    }
    changeState(Rendering);
    // The page's final address is the base URL, so relative links in the page resolve against it.
    webView_->loadHTMLString(page, adHTML_->httpDestinationURL());
}

void ADNObjectPrivate::pageDidLoad() {
    // Only a load that finishes in Rendering counts. Repeated or late loads are ignored.
    if (state_ != Rendering)
        return;
    changeState(Shown);
    webView_->setHidden(false);
    // Impression URLs are fired here only for banners, not for interstitials.
    if (!request_.interstitialAd)
        ADNClickTrackerCollection::sharedInstance().trackURLs(pendingTrackingURLs_);
    delegateManager_.didReceiveAd();
    auto& statistics = ADNStatistics::sharedStatistics();
    statistics.endTimingNamed("prl");
    // ppcl starts timing from the moment the ad is displayed.
    statistics.startTimingNamed("ppcl");
}

void ADNObjectPrivate::pageDidFailToLoad() {
    // A failure after display leaves the shown ad in place.
    if (state_ == Shown)
        return;
    changeState(Failed);
    fail(ADNRequestError::NetworkError);
}

void ADNObjectPrivate::processMediationResponse(const std::string& text) {
    // Unreadable JSON yields an empty configuration rather than a failure.
    auto parsed = readJson(text).value_or(Value::Dictionary{});
    auto config = std::make_shared<ADNMConfig>(adUnitID_, parsed);
    if (!mediation_)
        mediation_ = std::make_unique<ADNMToADNGlue>(*this);
    mediation_->setConfig(config);
    mediation_->requestAd();
    // The state becomes Shown at once, so the loader is no longer busy while the mediated network
    // fetches its ad.
    changeState(Shown);
    // The interval must exceed the float 4.9: 5 schedules a reload and 4.9 does not. Interstitials
    // never schedule a reload here.
    if (config->refreshInterval() > kMinimumRefresh && config->adType() != ADNMConfig::Interstitial)
        scheduleReloadTimer(config->refreshInterval());
}

void ADNObjectPrivate::fail(std::int64_t code, int status) {
    // Every failure ends the load, so a later one may start (the original left some in state 3).
    if (isMakingRequest())
        state_ = Failed;
    // InvalidRequest errors carry the request parameters; other codes carry none. status is 0
    // unless a caller passes one.
    delegateManager_.didFailToReceiveAdWithError(ADNRequestError::errorWithCode(
        code, code == ADNRequestError::InvalidRequest ? request_.parameters() : Value::Dictionary{}, status));
}

void ADNObjectPrivate::failedAdRequest(ADNCachedFile& file) {
    changeState(Failed);
    // Without mediation, the headers' refresh rate, or else the last interval, schedules a retry.
    if (!isMediating())
        addReloadInformationFromHeaders();
    const int status = file.httpStatusCode();
    // 400 maps to InvalidRequest, anything above 400 to ServerError, and anything else, including
    // 0, to NetworkError. For example, 503 gives ServerError.
    if (status == 400) {
        log(LogLevel::Warning,
            "<AdNet> Server rejected ad parameters.  Typically this is because the ad unit ID is incorrect.");
        fail(ADNRequestError::InvalidRequest, status);
    } else if (status > 400) {
        fail(ADNRequestError::ServerError, status);
    } else {
        fail(ADNRequestError::NetworkError, status);
    }
}

void ADNObjectPrivate::cachedFileDownloadDidEnd(ADNCachedFile& file) {
    // The two files are told apart by address: the script file leads to building the URL, and any
    // other file is the ad response.
    if (&file == buildAdJS_.get()) {
        buildAdUrl();
        return;
    }
    processHTTPHeaders(file);
    std::string type;
    if (auto it = file.httpHeaders().find("Content-Type"); it != file.httpHeaders().end())
        type = it->second;
    // A Content-Type starting with "application/json", such as "application/json; charset=utf-8",
    // is a mediation configuration. Anything else is rendered as HTML.
    if (type.rfind("application/json", 0) == 0)
        processMediationResponse(file.content().value_or(""));
    else
        showAd();
}

void ADNObjectPrivate::cachedFileDownloadDidFail(ADNCachedFile& file, const std::optional<Error>&) {
    if (&file == buildAdJS_.get()) {
        failedToDownloadJavaScript();
        return;
    }
    failedAdRequest(file);
}

std::optional<Error> ADNObjectPrivate::cachedFileShouldRedirectToURL(ADNCachedFile& file,
                                                                     const std::string&) {
    // The headers of each redirect response for the ad page are gathered too. Redirects of the
    // script file are not inspected.
    if (&file != buildAdJS_.get())
        processHTTPHeaders(file);
    return std::nullopt;
}

// ---- banner view --------------------------------------------------------------------------------

ADNBannerView::ADNBannerView(ui::Rect frame) : ADNetworkBanner(frame) {
    setBackgroundColor(ui::Color::clear());
    // The loader is made after the background is set. Its constructor sizes the web view from this
    // view's bounds.
    loader_ = std::make_unique<ADNObjectPrivate>(*this);
}

ADNBannerView::~ADNBannerView() {
    loader_.reset();
}

void ADNBannerView::setDelegate(shell::ADNBannerViewDelegate* delegate) {
    loader_->delegateManager().bannerDelegate = delegate;
    // adView is set again together with the delegate, so events name this view.
    loader_->delegateManager().adView = this;
}

void ADNBannerView::loadRequest(const ADNRequest& request) {
    // Without a root view controller, the load is refused and reported as InvalidRequest with the
    // request's parameters.
    if (!loader_->rootViewController()) {
        log(LogLevel::Warning,
            "<AdNet> Must set the rootViewController property of ADNBannerView before calling loadRequest:");
        loader_->delegateManager().didFailToReceiveAdWithError(
            ADNRequestError::errorWithCode(ADNRequestError::InvalidRequest, request.parameters()));
        return;
    }
    // The ad web view joins the banner once the banner is shared (it cannot before construction ends).
    if (loader_->webView() && !loader_->webView()->superview())
        addSubview(loader_->webViewPtr());
    loader_->loadRequest(request);
}

} // namespace vx
