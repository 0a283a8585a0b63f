/*
 * Connects a web view to a pluggable engine. The load methods record what was asked for, build a
 * WebLoad and go through start, which creates the engine from the process-wide factory on the
 * first load and hands it each load with the view's preferences. The engine reports back through
 * the engine* methods, which update `loading_` and tell the delegate. Script replies and PDF
 * results always arrive on a later main-loop turn.
 */
#include "platform/ui/WebView.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Painter.hpp"

#include <mutex>

namespace vx::platform::ui {

namespace {

// Scripts are recorded by their head: a part of a long text is megabytes.
constexpr std::size_t recordedScriptLength = 4096;

// Guards the factory, so a host installing it and a view copying it do not race.
std::mutex factoryLock;
WebContentFactory& factory() {
    static WebContentFactory instance;
    return instance;
}

} // namespace

void WebContent::printToPDF(const std::string&, std::function<void(bool)> done) {
    // Reports failure on a later turn of the main loop, never within this call, as the contract
    // requires.
    foundation::MainLoop::main().post([done = std::move(done)] { done(false); });
}

void WebView::printToPDF(const std::string& path, std::function<void(bool)> done) {
    if (content_)
        content_->printToPDF(path, std::move(done));
    else
        foundation::MainLoop::main().post([done = std::move(done)] { done(false); });
}

void WebView::setContentFactory(WebContentFactory maker) {
    std::lock_guard guard(factoryLock);
    factory() = std::move(maker);
}

void WebView::loadRequest(std::string url) {
    // A request replaces any earlier markup, so html() becomes empty and url() becomes the request
    // URL.
    url_ = url;
    html_.clear();
    WebLoad load;
    load.kind = WebLoad::Kind::Request;
    load.url = std::move(url);
    start(std::move(load));
}

void WebView::loadHTMLString(std::string html, std::string baseURL) {
    // For markup, url() reports the base URL, not a page address.
    html_ = html;
    url_ = baseURL;
    WebLoad load;
    load.kind = WebLoad::Kind::HTMLString;
    load.html = std::move(html);
    load.baseURL = std::move(baseURL);
    start(std::move(load));
}

void WebView::loadData(std::vector<std::uint8_t> data, std::string mimeType, std::string textEncodingName,
                       std::string baseURL) {
    html_.clear();
    url_ = baseURL;
    WebLoad load;
    load.kind = WebLoad::Kind::Data;
    load.data = std::move(data);
    load.mimeType = std::move(mimeType);
    load.textEncodingName = std::move(textEncodingName);
    load.baseURL = std::move(baseURL);
    start(std::move(load));
}

void WebView::start(WebLoad load) {
    load_ = std::move(load);
    loading_ = true;
    if (!content_) {
        WebContentFactory maker;
        {
            std::lock_guard guard(factoryLock);
            // The factory is copied under the lock and called outside it. A maker that installs a
            // factory itself would otherwise block on the non-recursive mutex.
            maker = factory();
        }
        if (maker)
            content_ = maker(*this);
        // A host showing engines' pages places this one at its next look at the window.
        if (content_)
            setNeedsDisplay();
    }
    // Without a factory, the load is only recorded in `load_` and `loading_` stays true.
    if (content_)
        content_->load(load_, preferences_);
}

void WebView::stopLoading() {
    // The engine is told only while a load is in progress, but the flag is cleared either way.
    if (loading_ && content_)
        content_->stopLoading();
    loading_ = false;
}

void WebView::goBack() {
    if (content_)
        content_->goBack();
}

void WebView::goForward() {
    if (content_)
        content_->goForward();
}

void WebView::evaluateJavaScript(std::string script, std::function<void(const std::string&)> reply) {
    // A 10000-character script is recorded as its first 4096 characters, while the engine still
    // receives all of it.
    scripts_.push_back(script.substr(0, recordedScriptLength));
    const bool wanted = static_cast<bool>(reply);
    // The reply may reach a view that went meanwhile: it is heard only while this one lives.
    auto answer = [alive = std::weak_ptr<bool>(alive_), reply = std::move(reply)](const std::string& text) {
        if (reply && !alive.expired())
            reply(text);
    };
    if (content_) {
        content_->evaluate(script, std::move(answer));
        return;
    }
    // Without an engine, an empty answer is posted only if a reply was given.
    if (wanted)
        foundation::MainLoop::main().post([answer = std::move(answer)] { answer(std::string()); });
}

bool WebView::engineShouldNavigate(const std::string& url, WebViewNavigationType type) {
    // With no delegate, every navigation is allowed.
    return !delegate_ || delegate_->shouldStartLoadWithRequest(*this, url, type);
}

void WebView::engineDidStartLoad() {
    loading_ = true;
    if (delegate_)
        delegate_->webViewDidStartLoad(*this);
}

void WebView::engineDidFinishLoad() {
    loading_ = false;
    if (delegate_)
        delegate_->webViewDidFinishLoad(*this);
}

void WebView::engineDidFail(const WebViewError& error) {
    loading_ = false;
    if (delegate_)
        delegate_->didFailLoadWithError(*this, error);
}

void WebView::setStill(std::shared_ptr<const graphics::Image> still, Rect place) {
    // An unchanged image and place redraw nothing. Otherwise both the old and the new place are
    // invalidated, so the picture is erased from where it was.
    if (still == still_ && place == stillPlace_)
        return;
    const Rect old = stillPlace_;
    still_ = std::move(still);
    stillPlace_ = place;
    setNeedsDisplay(old);
    setNeedsDisplay(place);
}

void WebView::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    // The still is drawn over the view's own drawing whatever the dirty area.
    if (still_)
        painter.drawImage(*still_, stillPlace_);
}

} // namespace vx::platform::ui
