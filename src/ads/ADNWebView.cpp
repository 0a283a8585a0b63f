/*
 * Keeps a headless ad web view's own back-and-forward history. Every navigation goes through the
 * events object's shouldStartLoad, and the engine's start and failure reports are passed on to
 * that object. navigate and in-page link or form navigations append to history_, dropping any
 * forward entries, while goBack and goForward only move position_ and load the stored address.
 * Scripts reach the page through evaluateJavaScript for SDK events, messages and orientation
 * changes, and saveState and restoreState bracket a move out of the view tree and back.
 */
#include "ads/ADNWebView.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNRequest.hpp"
#include "ads/ADNScriptRunner.hpp"

namespace vx {

// The page may not reach the local network, except for the authorities the ad URL policy is
// configured with.
ADNWebView::ADNWebView(platform::ui::Rect frame) : WebView(frame) {
    platform::ui::WebPreferences rules;
    rules.localNetworkBlocked = true;
    rules.localAuthoritiesAllowed = AdURLPolicy::configuredAuthorities();
    setPreferences(std::move(rules));
}

// With no events object every request loads; a refusal returns false and leaves the history
// untouched.
bool ADNWebView::requestNavigation(const std::string& url, ADNNavigationType type) {
    if (events_ && !events_->shouldStartLoad(*this, url, type))
        return false;
    navigate(url);
    return true;
}

void ADNWebView::navigate(const std::string& url, const std::string& referrer) {
    addToHistory(url);
    // Only the referrer's host is kept, and an empty referrer clears the previous one rather than
    // keeping it.
    referrer_ = referrer.empty() ? std::string() : AdURL::parse(referrer).host;
    loadRequest(url);
}

void ADNWebView::addToHistory(const std::string& url) {
    // Forward entries are cut before appending: with [a, b, c] at position 0, adding d leaves [a,
    // d] at position 1. The empty check avoids growing an empty list to one blank entry.
    if (!history_.empty())
        history_.resize(position_ + 1);
    history_.push_back(url);
    position_ = history_.size() - 1;
}

bool ADNWebView::engineShouldNavigate(const std::string& url, platform::ui::WebViewNavigationType type) {
    const auto kind = static_cast<ADNNavigationType>(type);
    if (events_ && !events_->shouldStartLoad(*this, url, kind))
        return false;
    // A page the user reached from inside the page joins the history as one loaded in code does.
    if (kind == ADNNavigationType::LinkClicked || kind == ADNNavigationType::FormSubmitted)
        addToHistory(url);
    return true;
}

void ADNWebView::engineDidStartLoad() {
    // The base class handles the start first, then the events object hears of it.
    WebView::engineDidStartLoad();
    startLoad();
}

void ADNWebView::engineDidFail(const platform::ui::WebViewError& error) {
    WebView::engineDidFail(error);
    // A load given up for the next one is no failure of the page.
    if (error.domain == "NSURLErrorDomain" && error.code == -999)
        return;
    if (events_)
        events_->webViewDidFailLoad(*this);
}

void ADNWebView::goBack() {
    if (!canGoBack())
        return;
    // Moves along the stored list without adding an entry, so going back and then forward returns
    // to the same page.
    --position_;
    loadRequest(history_[position_]);
}

void ADNWebView::goForward() {
    if (!canGoForward())
        return;
    ++position_;
    loadRequest(history_[position_]);
}

void ADNWebView::reload() {
    // With no current address nothing is loaded.
    if (!url().empty())
        loadRequest(url());
}

void ADNWebView::startLoad() {
    if (events_)
        events_->webViewDidStartLoad(*this);
}

void ADNWebView::failLoad() {
    // Loading is stopped before the failure is reported.
    stopLoading();
    if (events_)
        events_->webViewDidFailLoad(*this);
}

void ADNWebView::touchesBegan(const std::vector<platform::ui::Touch*>& touches,
                              const platform::ui::Event& event) {
    // Set before the touch is passed on; only setTouched clears it, and it decides whether the
    // delegate treats a navigation as the user's.
    touched_ = true;
    WebView::touchesBegan(touches, event);
}

void ADNWebView::postJSNotification(const std::string& name,
                                    const platform::foundation::Value::Dictionary* userInfo) {
    // Drops quotes, backslashes and line breaks from the name so it cannot end the single-quoted
    // literal it is placed in; the user info goes in as JSON escaped for a script element.
    std::string quoted;
    for (char c : name)
        if (c != '\'' && c != '\\' && c != '\n' && c != '\r')
            quoted.push_back(c);
    if (userInfo)
        evaluateJavaScript("ADN_ReceiveMessage('" + quoted + "', " +
                           escapeForScriptElement(jsonify(*userInfo)) + ");");
    else
        evaluateJavaScript("ADN_ReceiveMessage('" + quoted + "');");
}

void ADNWebView::notifyOfSdkEvent(const std::string& name) {
    // While a page is loading the event is dropped, not queued.
    if (isLoading())
        return;
    platform::foundation::Value::Dictionary info{{"version", ADNRequest::sdkVersion()},
                                                 {"device", "desktop"}};
    postJSNotification(name, &info);
}

void ADNWebView::didRotateToOrientation(int orientation) {
    // Values outside 1 to 4, and a repeat of the last one sent, are ignored.
    if (orientation < 1 || orientation > 4 || orientation == orientation_)
        return;
    orientation_ = orientation;
    // Indexed by the orientation itself, so slot 0 is never read. Orientation 3 makes
    // window.orientation return 90, and then an orientationchange event is dispatched.
    static constexpr int angles[] = {0, 0, 180, 90, -90};
    evaluateJavaScript(
        "window.__defineGetter__('orientation',function(){return " + std::to_string(angles[orientation]) +
        ";});(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', "
        "true, "
        "false);window.dispatchEvent(event);})();");
}

// Keeps the superview as a raw pointer along with the events object; a second call overwrites the
// first save.
void ADNWebView::saveState() {
    savedFrame_ = frame();
    savedSuperview_ = superview();
    savedEvents_ = events_;
    savedState_ = true;
}

void ADNWebView::restoreState() {
    if (!savedState_)
        return;
    // A shared owner is held so the view stays alive between leaving its current superview and
    // being added back.
    auto self = std::static_pointer_cast<ADNWebView>(shared_from_this());
    removeFromSuperview();
    setFrame(savedFrame_);
    savedFrame_ = {};
    if (savedSuperview_)
        savedSuperview_->addSubview(self);
    savedSuperview_ = nullptr;
    // setEvents also resets the engine delegate to the saved object.
    setEvents(savedEvents_);
    savedEvents_ = nullptr;
    savedState_ = false;
}

} // namespace vx
