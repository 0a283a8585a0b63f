#pragma once

#include "platform/ui/View.hpp"

#include <string>

namespace vx::platform::ui {

// A web page area. Headless: it records what it was asked to show and where it is scrolled; a host
// that renders pages drives the scroll.
class WebView : public View {
public:
    using View::View;
    std::string className() const override { return "UIWebView"; }

    void loadRequest(std::string url) {
        url_ = std::move(url);
        html_.clear();
    }
    void loadHTMLString(std::string html, std::string baseURL) {
        html_ = std::move(html);
        url_ = std::move(baseURL);
    }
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
};

} // namespace vx::platform::ui
