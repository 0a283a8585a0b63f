#pragma once

#include "platform/graphics/Image.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/WebContent.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before each navigation of the page; a refused one does not happen.
    virtual bool shouldStartLoadWithRequest(WebView&, const std::string& /*url*/, WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const WebViewError&) {}
};

// A web page area. Without an engine it records what it was asked to show and answers scripts with
// nothing; with one (WebContent: the desktop window's or a test's) the engine shows the page and
// reports its progress through the engine* calls.
class WebView : public View {
public:
    using View::View;
    std::string className() const override { return "UIWebView"; }

    void loadRequest(std::string url);
    void loadHTMLString(std::string html, std::string baseURL);
    void loadData(std::vector<std::uint8_t> data, std::string mimeType, std::string textEncodingName,
                  std::string baseURL);
    // What was asked for last.
    const WebLoad& lastLoad() const { return load_; }
    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    bool isLoading() const { return loading_; }
    void stopLoading();
    bool canGoBack() const { return content_ && content_->canGoBack(); }
    bool canGoForward() const { return content_ && content_->canGoForward(); }
    void goBack();
    void goForward();
    // The host finished showing the page: the delegate hears of it.
    void finishLoad() { engineDidFinishLoad(); }
    // Runs the script in the page; its answer ("" for none, and without an engine) comes through
    // `reply` on a later turn of the main loop while this view lives. Nothing waits for the page.
    void evaluateJavaScript(std::string script, std::function<void(const std::string&)> reply = {});
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    const std::string& url() const { return url_; }
    const std::string& html() const { return html_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }
    const WebPreferences& preferences() const { return preferences_; }
    void setPreferences(WebPreferences preferences) { preferences_ = preferences; }

    // The engine. A view without one asks the factory (installed by a host) on its first load.
    const std::shared_ptr<WebContent>& content() const { return content_; }
    void setContent(std::shared_ptr<WebContent> content) { content_ = std::move(content); }
    static void setContentFactory(WebContentFactory factory);
    // The page as laid out, written as a PDF file for printing; `done` hears false without an engine
    // that can (see WebContent::printToPDF).
    void printToPDF(const std::string& path, std::function<void(bool)> done);

    // A picture of the page drawn in its place (view points) while the engine cannot show it itself
    // (a host hides its native page under a panel drawn over it); null draws nothing.
    void setStill(std::shared_ptr<const graphics::Image> still, Rect place);
    const std::shared_ptr<const graphics::Image>& still() const { return still_; }
    void draw(Painter& painter, Rect dirty) override;

    // Called by the engine. A kind of page with its own navigation rules may take these over.
    virtual bool engineShouldNavigate(const std::string& url, WebViewNavigationType type);
    virtual void engineDidStartLoad();
    void engineDidFinishLoad();
    virtual void engineDidFail(const WebViewError& error);
    // The user pressed on the page the engine shows (the engine takes the pointer there, not the window).
    virtual void engineDidPress() {}

    Point contentOffset() const { return offset_; }
    // The page scrolls (by the user or in code): scrollViewDidScroll follows.
    void scrollTo(Point offset) {
        offset_ = offset;
        scrollViewDidScroll();
    }
    virtual void scrollViewDidScroll() {}

private:
    void start(WebLoad load);

    WebLoad load_;
    std::string url_;
    std::string html_;
    bool scalesPageToFit_ = false;
    Point offset_;
    WebViewDelegate* delegate_ = nullptr;
    bool loading_ = false;
    std::vector<std::string> scripts_;
    WebPreferences preferences_;
    std::shared_ptr<WebContent> content_;
    std::shared_ptr<const graphics::Image> still_;
    Rect stillPlace_;
    // Answers posted for this view are dropped once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vx::platform::ui
