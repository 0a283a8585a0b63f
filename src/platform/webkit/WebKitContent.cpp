#include "platform/webkit/WebKitContent.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkUnderWay.hpp"
#include "platform/ui/WebView.hpp"

#include <webkit/webkit.h>

#include <glib/gstdio.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::platform::webkit {

namespace {

// Requests sent here find nothing listening: pages without network reach no server.
constexpr const char* deadProxy = "http://127.0.0.1:9";

void cutOffNetwork(WebKitNetworkSession* session) {
    const char* ignored[] = {nullptr};
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(deadProxy, ignored);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
}

ui::WebViewNavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return ui::WebViewNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return ui::WebViewNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return ui::WebViewNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return ui::WebViewNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return ui::WebViewNavigationType::FormResubmitted;
    default:
        return ui::WebViewNavigationType::Other;
    }
}

// Errors as the screens know them: a cancelled load is -999, policy errors keep WebKit's numbers.
ui::WebViewError translate(const GError* error) {
    ui::WebViewError result;
    result.localizedDescription = error && error->message ? error->message : "";
    if (!error)
        return result;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        result.domain = "NSURLErrorDomain";
        result.code = -999;
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        result.domain = "WebKitErrorDomain";
        result.code = error->code;
    } else {
        result.domain = g_quark_to_string(error->domain);
        result.code = error->code;
    }
    return result;
}

// The start of an http(s) URL up to its host, past any user name.
constexpr const char* hostStart = "^https?://([^/@]*@)?";
constexpr const char* dottedRest = "[0-9]+\\.[0-9]+[:/]"; // the last two parts of an IPv4 address

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_'))
            out += "\\";
        out += c;
    }
    return out;
}

// This machine's own addresses (the Wi-Fi share listens on them), as WebKit writes them in a URL.
std::vector<std::string> ownHosts() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (it->ifa_addr->sa_family == AF_INET &&
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text))
            out.push_back(text);
        else if (it->ifa_addr->sa_family == AF_INET6 &&
                 ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr, text,
                             sizeof text))
            out.push_back(std::string("[") + text + "]");
    }
    ::freeifaddrs(list);
    return out;
}

// Content-blocker rules (matched against WebKit's canonical URLs, where IPv4 addresses are dotted
// and IPv6 ones compressed): requests of a page's frames and sub-resources only over http(s), none
// to loopback, private, link-local, shared or unspecified addresses, local names or this machine,
// except the allowed "host:port" authorities. Names that resolve to such addresses are not seen here.
std::string localNetworkRules(const std::vector<std::string>& allowed) {
    std::string rules;
    const auto rule = [&rules](const std::string& filter, const char* action, const char* types = nullptr) {
        std::string quoted;
        for (char c : filter) {
            if (c == '\\' || c == '"')
                quoted += '\\';
            quoted += c;
        }
        rules += rules.empty() ? "[" : ",";
        rules += "{\"trigger\":{\"url-filter\":\"" + quoted + "\"";
        if (types)
            rules += std::string(",\"resource-type\":") + types;
        rules += std::string("},\"action\":{\"type\":\"") + action + "\"}}";
    };
    // Documents (the page and its frames) are navigations the view decides; sub-resources are not.
    rule(".*", "block",
         "[\"image\",\"style-sheet\",\"script\",\"font\",\"raw\",\"svg-document\",\"media\",\"ping\","
         "\"fetch\",\"websocket\",\"other\"]");
    for (const char* kept : {"^https?://", "^data:", "^blob:"})
        rule(kept, "ignore-previous-rules");
    const std::string host = hostStart;
    for (const char* local : {"([^/@:]*\\.)?localhost\\.?[:/]", "[^/@:]*\\.local\\.?[:/]",
                              "\\[::", "\\[f[cd][0-9a-f][0-9a-f]:", "\\[fe[89ab][0-9a-f]:"})
        rule(host + local, "block");
    for (const char* net :
         {"127\\.[0-9]+\\.", "10\\.[0-9]+\\.", "0\\.[0-9]+\\.", "172\\.1[6-9]\\.", "172\\.2[0-9]\\.",
          "172\\.3[01]\\.", "192\\.168\\.", "169\\.254\\.", "100\\.6[4-9]\\.", "100\\.[7-9][0-9]\\.",
          "100\\.1[01][0-9]\\.", "100\\.12[0-7]\\."})
        rule(host + net + dottedRest, "block");
    for (const auto& own : ownHosts())
        rule(host + escaped(own) + "[:/]", "block");
    for (const auto& authority : allowed) {
        const auto colon = authority.rfind(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = authority.substr(0, colon);
        const std::string port = authority.substr(colon + 1);
        if (name.find(':') != std::string::npos && name.front() != '[')
            name = "[" + name + "]";
        // WebKit leaves the scheme's own port out of the URL.
        const std::string start = port == "80"    ? "^http://([^/@]*@)?"
                                  : port == "443" ? "^https://([^/@]*@)?"
                                                  : host;
        const std::string tail = port == "80" || port == "443" ? "/" : ":" + port + "/";
        rule(start + escaped(name) + tail, "ignore-previous-rules");
    }
    return rules + "]";
}

bool gtkReady() {
    static const bool ready = gtk_init_check();
    return ready;
}

// The page's scroll reports come through a script world of the reader's own, which the page's own
// scripts (an ad's, say) cannot post into.
constexpr const char* readerWorld = "vx-reader";
constexpr const char* scrolledChannel = "scrolled";
constexpr const char* scrollReporter =
    "(function() { var waiting = 0; addEventListener('scroll', function() { if (waiting) return;"
    " waiting = setTimeout(function() { waiting = 0;"
    " window.webkit.messageHandlers.scrolled.postMessage(window.scrollY); }, 100); }, {passive: true});"
    " })();";

// What pages share for the program's life: the network processes of the engine start once, not
// with each page. Both sessions are ephemeral (nothing of a page is kept on disk): one reaches no
// network, for documents and help; one reaches it. A page whose requests must first pass rules of
// its own gets a session of its own, so that a failure of its rules cuts off only its network.
WebKitNetworkSession* sharedSession(bool network) {
    static WebKitNetworkSession* const offline = [] {
        WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
        cutOffNetwork(session);
        return session;
    }();
    static WebKitNetworkSession* const online = webkit_network_session_new_ephemeral();
    return network ? online : offline;
}

// A page that leaves takes what it stored with it, as its own session once did.
void forgetPagesData(WebKitNetworkSession* session) {
    webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session),
                                      WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

// A page without network made ahead of need, its web process started on a page of its own address
// with a line of text, for the next document to show at once: a process that has not yet laid out
// and drawn text does so first. The document may come before that page has loaded: what is heard of
// that page then is not the document's.
constexpr const char* warmPage = "data:text/html,<pre>.</pre>.";

struct Spare {
    WebKitWebView* web = nullptr;
    bool ready = false;   // its empty page has loaded
    bool started = false; // and before that, begun to load

    static void loaded(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        static_cast<Spare*>(data)->started = true;
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        g_signal_handlers_disconnect_by_func(web, reinterpret_cast<gpointer>(&Spare::loaded), data);
        static_cast<Spare*>(data)->ready = true;
    }
};

bool isWarmPage(const char* uri) {
    return uri && std::string_view(uri) == warmPage;
}

Spare& spare() {
    static Spare kept;
    return kept;
}

constexpr unsigned kWarmAgainMs = 2000;

WebKitWebView* newWebView(WebKitNetworkSession* session) {
    auto* web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_ref_sink(web);
    return web;
}

} // namespace

struct WebKitContent::Engine {
    WebKitWebView* web = nullptr;
    bool sessionShared = true;   // else a session of its own
    bool warmed = false;         // was a spare: its empty page is none of the view's business
    // A spare taken while its own page still loads: what the engine tells of a load it interrupts
    // cannot be told from the document's (a finish with no address came as the document's, which
    // then never heard of its own), so the document's load waits in `held` until that page ends.
    bool warmLoading = false;
    std::optional<ui::WebLoad> held;
    GtkGesture* press = nullptr; // owned by the web view
    ui::WebView* view = nullptr;
    bool failedByPolicy = false;
    bool pageArrived = false;
    // Script answers still on their way: cancelled, and never heard, once the engine goes.
    GCancellable* scripts = g_cancellable_new();
    // While the page rules compile (off the main thread), the navigations asked for wait for them
    // here, so that no request of a page goes out before them; the compiling learns of an engine
    // that went through `rules`.
    struct RulesCompiling {
        Engine* engine;
        gchar* folder;
    };
    RulesCompiling* rules = nullptr;
    std::vector<std::pair<WebKitPolicyDecision*, WebKitPolicyDecisionType>> heldDecisions;

    ~Engine() {
        g_cancellable_cancel(scripts);
        g_object_unref(scripts);
        if (rules)
            rules->engine = nullptr;
        for (auto& [decision, type] : std::exchange(heldDecisions, {})) {
            webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
        }
        if (!web)
            return;
        g_signal_handlers_disconnect_by_data(web, this);
        g_signal_handlers_disconnect_by_data(press, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web), this);
        // Nothing of a closed page runs on: a page still laying out a long text would answer a stop
        // only once done, and its process would stay that long.
        webkit_web_view_stop_loading(web);
        webkit_web_view_terminate_web_process(web);
        if (sessionShared)
            forgetPagesData(webkit_web_view_get_network_session(web));
        g_object_unref(web);
    }

    // The page tells where it scrolled to (by the reader or by script), once it has stood still a
    // moment.
    static void scrolled(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (jsc_value_is_number(value))
            self->view->scrollTo({0, jsc_value_to_double(value)});
    }

    void reportScrolls() {
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web);
        if (!webkit_user_content_manager_register_script_message_handler(manager, scrolledChannel,
                                                                         readerWorld))
            return;
        g_signal_connect(manager, (std::string("script-message-received::") + scrolledChannel).c_str(),
                         G_CALLBACK(&Engine::scrolled), this);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            scrollReporter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            readerWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (self->rules) {
            self->heldDecisions.emplace_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)), type);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                // Never a download: the screen hears that the content cannot be shown.
                webkit_policy_decision_ignore(decision);
                self->failedByPolicy = true;
                self->view->engineDidFail(
                    {"WebKitErrorDomain", 100, "Content with this type cannot be shown"});
                return TRUE;
            }
            return FALSE;
        }
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        if (self->warmed && isWarmPage(uri)) {
            // Still loading, it loads to its end (the document waits for that); else the page is
            // for a document now.
            if (self->warmLoading)
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        const auto kind = navigationType(webkit_navigation_action_get_navigation_type(action));
        // A new window is never opened: its navigation is decided as one in this view.
        if (self->view->engineShouldNavigate(uri ? uri : "", kind))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Compiles the content-blocker rules into the view's own content manager; WebKit answers
    // through the GLib loop, and the navigations held meanwhile are decided then.
    void compileRules(const std::vector<std::string>& allowed) {
        gchar* folder = g_dir_make_tmp("vx-pagerules-XXXXXX", nullptr);
        if (!folder) {
            rulesCompiled(nullptr);
            return;
        }
        rules = new RulesCompiling{this, folder};
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
        const std::string text = localNetworkRules(allowed);
        GBytes* source = g_bytes_new(text.data(), text.size());
        webkit_user_content_filter_store_save(store, "local-network", source, nullptr, &Engine::rulesSaved,
                                              rules);
        g_bytes_unref(source);
        g_object_unref(store);
    }

    static void rulesSaved(GObject* store, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RulesCompiling> compiling(static_cast<RulesCompiling*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (error) {
            g_warning("page rules not compiled: %s", error->message);
            g_error_free(error);
        }
        if (compiling->engine)
            compiling->engine->rulesCompiled(filter);
        if (filter)
            webkit_user_content_filter_unref(filter);
        // The compiled rules are WebKit's (mapped) from here on; their folder is not kept.
        if (GDir* dir = g_dir_open(compiling->folder, 0, nullptr)) {
            while (const gchar* name = g_dir_read_name(dir)) {
                gchar* file = g_build_filename(compiling->folder, name, nullptr);
                g_remove(file);
                g_free(file);
            }
            g_dir_close(dir);
        }
        g_rmdir(compiling->folder);
        g_free(compiling->folder);
    }

    void rulesCompiled(WebKitUserContentFilter* filter) {
        rules = nullptr;
        if (filter)
            webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(web), filter);
        else
            // Without its rules the page gets no network at all.
            cutOffNetwork(webkit_web_view_get_network_session(web));
        for (auto& [decision, type] : std::exchange(heldDecisions, {})) {
            if (!decidePolicy(web, decision, type, this))
                webkit_policy_decision_use(decision);
            g_object_unref(decision);
        }
    }

    static void loadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (self->warmLoading) {
            if (event == WEBKIT_LOAD_FINISHED)
                self->warmEnded();
            return;
        }
        if (self->warmed && isWarmPage(webkit_web_view_get_uri(web)))
            return;
        if (event == WEBKIT_LOAD_STARTED) {
            self->failedByPolicy = false;
            self->view->engineDidStartLoad();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->hasPage();
        } else if (event == WEBKIT_LOAD_FINISHED && !self->failedByPolicy) {
            self->hasPage();
            self->view->engineDidFinishLoad();
        }
    }

    void start(const ui::WebLoad& load) {
        const char* base = load.baseURL.empty() ? nullptr : load.baseURL.c_str();
        switch (load.kind) {
        case ui::WebLoad::Kind::Request:
            webkit_web_view_load_uri(web, load.url.c_str());
            break;
        case ui::WebLoad::Kind::HTMLString: {
            // Whole, as bytes: a NUL in the markup would end it as a C string.
            GBytes* bytes = g_bytes_new(load.html.data(), load.html.size());
            webkit_web_view_load_bytes(web, bytes, "text/html", "UTF-8", base);
            g_bytes_unref(bytes);
            break;
        }
        case ui::WebLoad::Kind::Data: {
            GBytes* bytes = g_bytes_new(load.data.data(), load.data.size());
            webkit_web_view_load_bytes(web, bytes, load.mimeType.c_str(),
                                       load.textEncodingName.empty() ? nullptr : load.textEncodingName.c_str(),
                                       base);
            g_bytes_unref(bytes);
            break;
        }
        }
    }

    void warmEnded() {
        warmLoading = false;
        if (held)
            start(*std::exchange(held, std::nullopt));
    }

    // A spare's process that ended before its page did takes the document in a new one.
    static void processEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (self->warmLoading)
            self->warmEnded();
    }

    // The page has arrived: the window shows the engine from now on (asked to draw again, it places
    // the page); its links take clicks from then on, as a person sees them.
    void hasPage() {
        if (!std::exchange(pageArrived, true))
            view->setNeedsDisplay();
    }

    // Seen before the page handles the press, and never taken from it.
    static void pressed(GtkGestureClick*, int, double, double, gpointer data) {
        static_cast<Engine*>(data)->view->engineDidPress();
    }

    // The engine's own menu offers going back, reloading and opening links, which would move the
    // page behind its screen's back: only copying stays, and no menu when nothing can be copied.
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
        for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
            WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
            switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
                break;
            default:
                webkit_context_menu_remove(menu, item);
            }
        }
        return webkit_context_menu_get_n_items(menu) == 0; // TRUE: nothing shown
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (self->warmLoading || (self->warmed && isWarmPage(uri)))
            return TRUE;
        if (self->failedByPolicy) // already reported
            return TRUE;
        self->failedByPolicy = true;
        self->view->engineDidFail(translate(error));
        return TRUE;
    }
};

std::shared_ptr<WebKitContent> WebKitContent::create(ui::WebView& view) {
    if (!gtkReady())
        return nullptr;
    return std::shared_ptr<WebKitContent>(new WebKitContent(view));
}

void WebKitContent::installAsDefault() {
    ui::WebView::setContentFactory(
        [](ui::WebView& view) -> std::shared_ptr<ui::WebContent> { return create(view); });
}

WebKitContent::WebKitContent(ui::WebView& view) : view_(view) {}

WebKitContent::~WebKitContent() = default;

void WebKitContent::warm() {
    Spare& kept = spare();
    if (kept.web || !gtkReady())
        return;
    kept.web = newWebView(sharedSession(false));
    kept.started = false;
    g_signal_connect(kept.web, "load-changed", G_CALLBACK(&Spare::loaded), &kept);
    webkit_web_view_load_uri(kept.web, warmPage);
}

void WebKitContent::warmLater(unsigned ms) {
    g_timeout_add_full(
        G_PRIORITY_LOW, ms,
        +[](gpointer) -> gboolean {
            if (platform::foundation::WorkUnderWay::any())
                return G_SOURCE_CONTINUE;
            warm();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

bool WebKitContent::isWarm() {
    return spare().ready;
}

bool WebKitContent::hasSpare() {
    return spare().web != nullptr;
}

bool WebKitContent::isWarming() {
    const Spare& kept = spare();
    return kept.web && kept.started && !kept.ready;
}

void WebKitContent::ensureEngine(const ui::WebPreferences& preferences) {
    if (engine_)
        return;
    auto engine = std::make_unique<Engine>();
    engine->view = &view_;
    const bool ownRules = preferences.localNetworkBlocked && preferences.networkEnabled;
    if (Spare& kept = spare(); !preferences.networkEnabled && kept.web) {
        // Its process is under way even while its empty page still loads.
        engine->web = std::exchange(kept.web, nullptr);
        g_signal_handlers_disconnect_by_func(engine->web, reinterpret_cast<gpointer>(&Spare::loaded), &kept);
        engine->warmLoading = !std::exchange(kept.ready, false);
        engine->warmed = true;
        // The next page finds a spare too, made once this one has had time to show: starting it
        // holds the main thread, which this page needs now.
        warmLater(kWarmAgainMs);
    } else {
        WebKitNetworkSession* own = ownRules ? webkit_network_session_new_ephemeral() : nullptr;
        engine->web = newWebView(own ? own : sharedSession(preferences.networkEnabled));
        if (own)
            g_object_unref(own);
    }
    engine->sessionShared = !ownRules;
    if (ownRules)
        engine->compileRules(preferences.localAuthoritiesAllowed);
    WebKitSettings* settings = webkit_web_view_get_settings(engine->web);
    // Scripts of the page follow the preferences; the application's scripts always run.
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_javascript_markup(settings, preferences.javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    g_signal_connect(engine->web, "decide-policy", G_CALLBACK(&Engine::decidePolicy), engine.get());
    g_signal_connect(engine->web, "load-changed", G_CALLBACK(&Engine::loadChanged), engine.get());
    g_signal_connect(engine->web, "load-failed", G_CALLBACK(&Engine::loadFailed), engine.get());
    g_signal_connect(engine->web, "web-process-terminated", G_CALLBACK(&Engine::processEnded), engine.get());
    g_signal_connect(engine->web, "context-menu", G_CALLBACK(&Engine::contextMenu), nullptr);
    engine->reportScrolls();
    engine->press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(engine->press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(engine->press), GTK_PHASE_CAPTURE);
    g_signal_connect(engine->press, "pressed", G_CALLBACK(&Engine::pressed), engine.get());
    gtk_widget_add_controller(GTK_WIDGET(engine->web), GTK_EVENT_CONTROLLER(engine->press));
    engine_ = std::move(engine);
}

void WebKitContent::load(const ui::WebLoad& load, const ui::WebPreferences& preferences) {
    ensureEngine(preferences);
    WebKitSettings* settings = webkit_web_view_get_settings(engine_->web);
    webkit_settings_set_enable_javascript_markup(settings, preferences.javaScriptEnabled);
    if (engine_->warmLoading)
        engine_->held = load; // see Engine::warmLoading
    else
        engine_->start(load);
}

void WebKitContent::stopLoading() {
    if (!engine_)
        return;
    engine_->held.reset();
    webkit_web_view_stop_loading(engine_->web);
}

void WebKitContent::evaluate(const std::string& script, std::function<void(std::string)> reply) {
    if (!engine_) {
        if (reply)
            foundation::MainLoop::main().post([reply = std::move(reply)] { reply(std::string()); });
        return;
    }
    // WebKit answers through the GLib loop, after this call; the answer is dropped once the engine
    // cancelled it (it went) or when the page could not run the script.
    struct Pending {
        std::function<void(std::string)> reply;
        GCancellable* cancellable;
    };
    auto* pending = new Pending{std::move(reply), G_CANCELLABLE(g_object_ref(engine_->scripts))};
    webkit_web_view_evaluate_javascript(
        engine_->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, engine_->scripts,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> held(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string text;
            if (value) {
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    gchar* out = jsc_value_to_string(value);
                    text = out ? out : "";
                    g_free(out);
                }
                g_object_unref(value);
            }
            if (error)
                g_error_free(error);
            const bool gone = g_cancellable_is_cancelled(held->cancellable);
            g_object_unref(held->cancellable);
            if (!gone && held->reply)
                held->reply(std::move(text));
        },
        pending);
}

bool WebKitContent::canGoBack() const {
    return engine_ && webkit_web_view_can_go_back(engine_->web);
}
bool WebKitContent::canGoForward() const {
    return engine_ && webkit_web_view_can_go_forward(engine_->web);
}

void WebKitContent::goBack() {
    if (engine_)
        webkit_web_view_go_back(engine_->web);
}

void WebKitContent::goForward() {
    if (engine_)
        webkit_web_view_go_forward(engine_->web);
}

void WebKitContent::printToPDF(const std::string& path, std::function<void(bool)> done) {
    const auto answer = [&done](bool written) {
        foundation::MainLoop::main().post([done = std::move(done), written] { done(written); });
    };
    if (!engine_)
        return answer(false);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return answer(false);
    WebKitPrintOperation* operation = webkit_print_operation_new(engine_->web);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // The operation ends with "finished", after "failed" when it failed; it is dropped then, and the
    // answer waits for no one: the window goes on meanwhile. An engine that goes first hears nothing.
    struct Printing {
        std::function<void(bool)> done;
        GCancellable* gone;
        bool failed = false;
    };
    auto* printing = new Printing{std::move(done), G_CANCELLABLE(g_object_ref(engine_->scripts))};
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                         static_cast<Printing*>(data)->failed = true;
                     }),
                     printing);
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer data) {
                         std::unique_ptr<Printing> held(static_cast<Printing*>(data));
                         g_signal_handlers_disconnect_by_data(finished, data);
                         const bool gone = g_cancellable_is_cancelled(held->gone);
                         g_object_unref(held->gone);
                         if (!gone)
                             held->done(!held->failed);
                         g_object_unref(finished);
                     }),
                     printing);
    webkit_print_operation_print(operation);
}

bool WebKitContent::hasAPage() const {
    return engine_ && engine_->pageArrived;
}

GtkWidget* WebKitContent::widget() {
    ensureEngine(view_.preferences());
    return GTK_WIDGET(engine_->web);
}

} // namespace vx::platform::webkit
