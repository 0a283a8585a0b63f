#include "platform/webkit/WebKitContent.hpp"

#include "platform/ui/WebView.hpp"

#include <webkit/webkit.h>

namespace vx::platform::webkit {

namespace {

// Requests sent here find nothing listening: pages without network reach no server.
constexpr const char* deadProxy = "http://127.0.0.1:9";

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

bool gtkReady() {
    static const bool ready = gtk_init_check();
    return ready;
}

} // namespace

struct WebKitContent::Engine {
    WebKitWebView* web = nullptr;
    GtkGesture* press = nullptr; // owned by the web view
    ui::WebView* view = nullptr;
    bool failedByPolicy = false;

    ~Engine() {
        if (!web)
            return;
        g_signal_handlers_disconnect_by_data(web, this);
        g_signal_handlers_disconnect_by_data(press, this);
        webkit_web_view_stop_loading(web);
        g_object_unref(web);
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Engine*>(data);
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
        const auto kind = navigationType(webkit_navigation_action_get_navigation_type(action));
        // A new window is never opened: its navigation is decided as one in this view.
        if (self->view->engineShouldNavigate(uri ? uri : "", kind))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->failedByPolicy = false;
            self->view->engineDidStartLoad();
        } else if (event == WEBKIT_LOAD_FINISHED && !self->failedByPolicy) {
            self->view->engineDidFinishLoad();
        }
    }

    // Seen before the page handles the press, and never taken from it.
    static void pressed(GtkGestureClick*, int, double, double, gpointer data) {
        static_cast<Engine*>(data)->view->engineDidPress();
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<Engine*>(data);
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

void WebKitContent::ensureEngine(const ui::WebPreferences& preferences) {
    if (engine_)
        return;
    auto engine = std::make_unique<Engine>();
    engine->view = &view_;
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    if (!preferences.networkEnabled) {
        const char* ignored[] = {nullptr};
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(deadProxy, ignored);
        webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    engine->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_unref(session);
    g_object_ref_sink(engine->web);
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
    const char* base = load.baseURL.empty() ? nullptr : load.baseURL.c_str();
    switch (load.kind) {
    case ui::WebLoad::Kind::Request:
        webkit_web_view_load_uri(engine_->web, load.url.c_str());
        break;
    case ui::WebLoad::Kind::HTMLString:
        webkit_web_view_load_html(engine_->web, load.html.c_str(), base);
        break;
    case ui::WebLoad::Kind::Data: {
        GBytes* bytes = g_bytes_new(load.data.data(), load.data.size());
        webkit_web_view_load_bytes(engine_->web, bytes, load.mimeType.c_str(),
                                   load.textEncodingName.empty() ? nullptr : load.textEncodingName.c_str(),
                                   base);
        g_bytes_unref(bytes);
        break;
    }
    }
}

void WebKitContent::stopLoading() {
    if (engine_)
        webkit_web_view_stop_loading(engine_->web);
}

std::string WebKitContent::evaluate(const std::string& script) {
    if (!engine_)
        return {};
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    webkit_web_view_evaluate_javascript(
        engine_->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Answer*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) {
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    gchar* text = jsc_value_to_string(value);
                    out->text = text ? text : "";
                    g_free(text);
                }
                g_object_unref(value);
            }
            out->done = true;
        },
        &answer);
    // The page answers through the GLib loop; the reader's scripts expect the answer at once.
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!answer.done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return answer.text;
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

bool WebKitContent::printToPDF(const std::string& path) {
    if (!engine_)
        return false;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return false;
    WebKitPrintOperation* operation = webkit_print_operation_new(engine_->web);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    struct Outcome {
        bool done = false;
        bool failed = false;
    } outcome;
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                         static_cast<Outcome*>(data)->done = true;
                     }),
                     &outcome);
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                         static_cast<Outcome*>(data)->failed = true;
                     }),
                     &outcome);
    webkit_print_operation_print(operation);
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!outcome.done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_signal_handlers_disconnect_by_data(operation, &outcome);
    g_object_unref(settings);
    g_object_unref(operation);
    return outcome.done && !outcome.failed;
}

GtkWidget* WebKitContent::widget() {
    ensureEngine(view_.preferences());
    return GTK_WIDGET(engine_->web);
}

} // namespace vx::platform::webkit
