/*
 * A web view that passes each scroll notification to an optional delegate's endScroll, handing it
 * itself; the default endScroll does nothing, so a delegate overrides only what it needs.
 */
#pragma once

#include "platform/ui/WebView.hpp"

namespace vx::shell {

class CustomWebView;

// The viewers follow the scroll position through it; optional.
class ICustomWebView {
public:
    virtual ~ICustomWebView() = default;
    virtual void endScroll(CustomWebView&) {}
};

class CustomWebView : public platform::ui::WebView {
public:
    using WebView::WebView;
    ~CustomWebView() override { customDelegate_ = nullptr; }
    ICustomWebView* customDelegate() const { return customDelegate_; }
    void setCustomDelegate(ICustomWebView* delegate) { customDelegate_ = delegate; }

    void scrollViewDidScroll() override {
        if (customDelegate_)
            customDelegate_->endScroll(*this);
    }

private:
    // Not owned: the delegate must stay valid while set, since scrollViewDidScroll calls through
    // it unchecked beyond null.
    ICustomWebView* customDelegate_ = nullptr;
};

} // namespace vx::shell
