#pragma once

#include "platform/ui/View.hpp"

#include <string>
#include <vector>

namespace vx::platform::ui {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidFinishLoad(WebView&) {}
};

// A web page area. Headless: it records what it was asked to show and where it is scrolled; a host
// that renders pages drives the scroll.
class WebView : public View {
public:
    using View::View;
    std::string className() const override { return "UIWebView"; }

    void loadRequest(std::string url) {
        url_ = std::move(url);
        html_.clear();
        loading_ = true;
    }
    void loadHTMLString(std::string html, std::string baseURL) {
        html_ = std::move(html);
        url_ = std::move(baseURL);
        loading_ = true;
    }
    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    bool isLoading() const { return loading_; }
    void stopLoading() { loading_ = false; }
    // The host finished showing the page: the delegate hears of it.
    void finishLoad() {
        loading_ = false;
        if (delegate_)
            delegate_->webViewDidFinishLoad(*this);
    }
    // Headless: the script is kept for the host to run in the page; the answer is empty.
    std::string stringByEvaluatingJavaScriptFromString(std::string script) {
        scripts_.push_back(std::move(script));
        return {};
    }
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    const std::string& url() const { return url_; }
    const std::string& html() const { return html_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }

    Point contentOffset() const { return offset_; }
    // The page scrolls (by the user or in code): scrollViewDidScroll follows.
    void scrollTo(Point offset) {
        offset_ = offset;
        scrollViewDidScroll();
    }
    virtual void scrollViewDidScroll() {}

private:
    std::string url_;
    std::string html_;
    bool scalesPageToFit_ = false;
    Point offset_;
    WebViewDelegate* delegate_ = nullptr;
    bool loading_ = false;
    std::vector<std::string> scripts_;
};

} // namespace vx::platform::ui
