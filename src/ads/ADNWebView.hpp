#pragma once

#include "platform/foundation/Value.hpp"
#include "platform/ui/WebView.hpp"

#include <memory>
#include <string>

namespace vx {

class ADNWebView;

// How a navigation started, numbered as the platform's web view numbered it.
enum class ADNNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

// The ad layer's side of a web view: the navigation decision and the load events.
class ADNWebViewEvents : public platform::ui::WebViewDelegate {
public:
    virtual bool shouldStartLoad(ADNWebView& webView, const std::string& url, ADNNavigationType type) = 0;
    using platform::ui::WebViewDelegate::webViewDidStartLoad;
    virtual void webViewDidStartLoad(ADNWebView&) {}
    virtual void webViewDidFailLoad(ADNWebView&) {}
};

// The web view an ad page lives in. Headless: it records the page and the scripts it is asked to run.
// With a page engine (the desktop window's WebKit) every navigation the page starts is decided as
// requestNavigation decides it, the engine's load events reach the events object, scripts run in
// the page, and a press on the page marks the view touched.
class ADNWebView : public platform::ui::WebView {
public:
    // Its page engine holds the page's own requests to the rules its navigations follow.
    explicit ADNWebView(platform::ui::Rect frame = {});
    std::string className() const override { return "ADNWebView"; }

    ADNWebViewEvents* events() const { return events_; }
    void setEvents(ADNWebViewEvents* events) {
        events_ = events;
        setDelegate(events);
    }

    // A navigation the page (or the user in it) starts: loaded when the decision allows it.
    bool requestNavigation(const std::string& url, ADNNavigationType type);
    // Loads a page as a new history entry; the referrer is sent as its host only.
    void navigate(const std::string& url, const std::string& referrer = {});
    bool canGoBack() const { return position_ > 0; }
    bool canGoForward() const { return position_ + 1 < history_.size(); }
    void goBack();
    void goForward();
    void reload();
    const std::string& referrer() const { return referrer_; }
    void startLoad();
    void failLoad();

    bool touched() const { return touched_; }
    void setTouched(bool touched) { touched_ = touched; }
    void markTouched() { touched_ = true; }
    void touchesBegan(const std::vector<platform::ui::Touch*>& touches,
                      const platform::ui::Event& event) override;

    bool engineShouldNavigate(const std::string& url, platform::ui::WebViewNavigationType type) override;
    void engineDidStartLoad() override;
    void engineDidFail(const platform::ui::WebViewError& error) override;
    void engineDidPress() override { markTouched(); }

    // Posts an SDK event into the page unless it is loading.
    void notifyOfSdkEvent(const std::string& name);
    // Orientation 1 to 4 as the platform numbers it; the page hears of each change once.
    void didRotateToOrientation(int orientation);
    void postJSNotification(const std::string& name, const platform::foundation::Value::Dictionary* userInfo);

    // Keeps the place and the page decisions to come back to after a full-screen stay.
    void saveState();
    void restoreState();
    // The page's own address (the current request's URL).
    const std::string& currentURL() const { return url(); }

private:
    void addToHistory(const std::string& url);

    ADNWebViewEvents* events_ = nullptr;
    std::vector<std::string> history_;
    std::size_t position_ = 0;
    std::string referrer_;
    bool touched_ = false;
    int orientation_ = 0;
    bool savedState_ = false;
    platform::ui::Rect savedFrame_;
    platform::ui::View* savedSuperview_ = nullptr;
    ADNWebViewEvents* savedEvents_ = nullptr;
};

} // namespace vx
