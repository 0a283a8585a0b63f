#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

class WebView;

// How a navigation came about, numbered as the screens compare them.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

struct WebViewError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
};

// What a page may do. A previewed document gets no script, no plug-in and no network; its base URL
// decides which local files it may reach.
struct WebPreferences {
    bool javaScriptEnabled = true;
    bool pluginsEnabled = false;
    bool networkEnabled = true;
    // Requests of the page's frames and sub-resources (images, scripts, fetches...) never to this
    // machine or a private network, sub-resources only over http(s); except to the "host:port"
    // authorities named (a test's servers).
    bool localNetworkBlocked = false;
    std::vector<std::string> localAuthoritiesAllowed;
};

// One request to show something: a URL, markup text, or bytes of a media type in a text encoding.
// `baseURL` resolves relative links of text and data ("" = none: the page reaches no file).
struct WebLoad {
    enum class Kind { Request, HTMLString, Data };
    Kind kind = Kind::Request;
    std::string url;
    std::string html;
    std::vector<std::uint8_t> data;
    std::string mimeType;
    std::string textEncodingName;
    std::string baseURL;
};

// The engine behind a model web view: the desktop window supplies one that draws (WebKitGTK), tests
// a recording one. It reports back through the view's engine* calls, on the main thread.
class WebContent {
public:
    virtual ~WebContent() = default;
    virtual void load(const WebLoad& load, const WebPreferences& preferences) = 0;
    virtual void stopLoading() = 0;
    // Runs the script in the page. Its result, as text ("" for none or when the page cannot answer),
    // comes back through `reply` on the main loop, never within this call; an engine that goes first
    // drops it, so nothing waits on a page that is busy or gone.
    virtual void evaluate(const std::string& script, std::function<void(std::string)> reply) = 0;
    virtual bool canGoBack() const { return false; }
    virtual bool canGoForward() const { return false; }
    virtual void goBack() {}
    virtual void goForward() {}
    // Writes the page as laid out for printing into a PDF file; `done` hears whether it was written,
    // on the main loop and never within this call, unless the engine goes first.
    virtual void printToPDF(const std::string& path, std::function<void(bool)> done);
};

using WebContentFactory = std::function<std::shared_ptr<WebContent>(WebView&)>;

} // namespace vx::platform::ui
