#include "hosts/gtk/WebViewOverlay.hpp"

#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/WebView.hpp"
#include "platform/ui/Window.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

namespace vx::hosts::gtk {
namespace fs = std::filesystem;
using namespace platform::ui;

namespace {
// Where pages would reach the network: a proxy nobody answers at, so nothing leaves the machine.
constexpr const char* kNoNetwork = "http://127.0.0.1:9";

Rect intersection(Rect a, Rect b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    return x1 > x0 && y1 > y0 ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect();
}

void collectWebViews(View& view, std::vector<WebView*>& found) {
    if (auto* web = dynamic_cast<WebView*>(&view))
        found.push_back(web);
    for (const auto& sub : view.subviews())
        collectWebViews(*sub, found);
}

struct PolicyContext {
    fs::path helpFolder;
};

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && WebViewOverlay::isHelpPage(uri, static_cast<PolicyContext*>(data)->helpFolder)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void forgetPolicy(gpointer data, GClosure*) {
    delete static_cast<PolicyContext*>(data);
}
} // namespace

WebViewOverlay::WebViewOverlay(GtkWidget* overlay, fs::path helpFolder)
    : overlay_(overlay), helpFolder_(std::move(helpFolder)) {}

WebViewOverlay::~WebViewOverlay() {
    for (auto& [model, page] : pages_)
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), page.widget);
}

bool WebViewOverlay::isHelpPage(const std::string& url, const fs::path& helpFolder) {
    char* name = g_filename_from_uri(url.substr(0, url.find_first_of("?#")).c_str(), nullptr, nullptr);
    if (!name)
        return false;
    const fs::path path(name);
    g_free(name);
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec)
        return false;
    const fs::path folder = fs::canonical(helpFolder, ec);
    if (ec)
        return false;
    const fs::path relative = real.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != "." &&
           fs::is_regular_file(real, ec);
}

Rect WebViewOverlay::visibleFrame(const View& view, const Window& window) {
    Rect visible = view.convertRect(view.bounds(), &window);
    for (const View* at = &view; at; at = at->superview()) {
        if (at->isHidden() || at->alpha() <= 0)
            return {};
        if (at == &window)
            return visible;
        visible = intersection(visible, at->convertRect(at->bounds(), &window));
        if (visible.isEmpty())
            return {};
    }
    return {}; // not in this window
}

GtkWidget* WebViewOverlay::makeWebView() {
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kNoNetwork, nullptr);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_unref(session);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget));
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // Following a link out of the help folder (or into a new window) is refused.
    g_signal_connect_data(widget, "decide-policy", G_CALLBACK(&decidePolicy), new PolicyContext{helpFolder_},
                          &forgetPolicy, GConnectFlags(0));
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
    return widget;
}

void WebViewOverlay::sync(Window& window, double zoom) {
    std::vector<WebView*> found;
    collectWebViews(window, found);
    const bool covered = !AlertView::visibleAlerts().empty() || !ActionSheet::visibleSheets().empty();
    std::set<const WebView*> live(found.begin(), found.end());
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (!live.count(it->first) || it->second.model.expired()) {
            gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), it->second.widget);
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    for (WebView* web : found) {
        Page& page = pages_[web];
        if (!page.widget) {
            page.model = web->weak_from_this();
            page.widget = makeWebView();
        }
        const Rect frame = covered ? Rect() : visibleFrame(*web, window);
        if (frame.isEmpty()) {
            gtk_widget_set_visible(page.widget, FALSE);
            continue;
        }
        gtk_widget_set_margin_start(page.widget, static_cast<int>(std::lround(frame.x() * zoom)));
        gtk_widget_set_margin_top(page.widget, static_cast<int>(std::lround(frame.y() * zoom)));
        gtk_widget_set_size_request(page.widget, static_cast<int>(std::lround(frame.width() * zoom)),
                                    static_cast<int>(std::lround(frame.height() * zoom)));
        gtk_widget_set_visible(page.widget, TRUE);
        if (web->url() != page.url) {
            page.url = web->url();
            if (isHelpPage(page.url, helpFolder_))
                webkit_web_view_load_uri(WEBKIT_WEB_VIEW(page.widget), page.url.c_str());
            else
                webkit_web_view_load_plain_text(WEBKIT_WEB_VIEW(page.widget), "");
            // The page is the host's to show; the model hears it finished as it would.
            web->finishLoad();
        }
    }
}

} // namespace vx::hosts::gtk
