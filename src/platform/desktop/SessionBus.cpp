/*
 * Holds the process-wide session bus connection and the machinery for desktop portal calls that
 * answer through a Request object. callPortalRequest subscribes to the Response signal on the path
 * requestPath derives from the token, then makes the call. It then runs a private main context
 * until onResponse stores the code or onDeadline marks the time as up. newRequestToken provides
 * the tokens those paths are built from, unique within the process.
 */
#include "platform/desktop/SessionBus.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>

namespace vx::platform::desktop {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Shared by callPortalRequest and onResponse through the subscription's user data. It lives on the
// caller's stack for the length of the wait.
struct Waiting {
    GMainContext* context = nullptr;
    std::optional<unsigned> response;
};

void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    // The results dictionary is taken only to be released; only the code is kept.
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    if (results)
        g_variant_unref(results);
    waiting->response = response;
    // Wakes the g_main_context_iteration blocked in callPortalRequest, so its loop rechecks the
    // response.
    g_main_context_wakeup(waiting->context);
}

gboolean onDeadline(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

} // namespace

GDBusConnection* sessionBus(std::string* reason) {
    GError* error = nullptr;
    // GIO keeps the shared connection for the process; the reference taken here is never dropped.
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus && reason)
        *reason = error ? error->message : "no session bus";
    if (error)
        g_error_free(error);
    return bus;
}

std::string requestPath(const std::string& token) {
    GDBusConnection* bus = sessionBus();
    // The portal names request paths after the unique name, without its leading ':' and with '.'
    // made '_'. For ":1.42" and token "t7" the result is
    // /org/freedesktop/portal/desktop/request/1_42/t7.
    std::string sender = bus ? g_dbus_connection_get_unique_name(bus) : "";
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string newRequestToken(const char* prefix) {
    static std::atomic<unsigned> next{0};
    // Atomic, so calls from several threads still get different numbers. The first token is the
    // prefix followed by 1, e.g. "vx_mail1".
    return std::string(prefix) + std::to_string(next.fetch_add(1) + 1);
}

PortalAnswer callPortalRequest(const char* interface, const char* method, GVariant* parameters,
                               const std::string& token, GUnixFDList* fds, std::chrono::milliseconds wait) {
    PortalAnswer answer;
    // Sinking first gives this function exactly one reference, which it drops on every path
    // whether or not the parameters were floating.
    g_variant_ref_sink(parameters);
    GDBusConnection* bus = sessionBus(&answer.reason);
    if (!bus) {
        g_variant_unref(parameters);
        return answer;
    }
    // The answer is dispatched to this thread's own context, run here until it comes or time is up.
    GMainContext* context = g_main_context_new();
    // Made the thread default before subscribing, so onResponse is dispatched to this context
    // rather than to the main loop.
    g_main_context_push_thread_default(context);
    Waiting waiting{context, std::nullopt};
    const std::string path = requestPath(token);
    // Subscribed before the call, so a Response sent right after the reply cannot be missed.
    const guint subscription =
        g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Request", "Response",
                                           path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onResponse,
                                           &waiting, nullptr);
    GError* error = nullptr;
    // `wait` bounds the call itself and, separately, the wait for Response, so the whole can take
    // up to twice `wait`.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kPortalName, kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(wait.count()), fds, nullptr, nullptr, &error);
    g_variant_unref(parameters);
    if (!reply) {
        answer.reason = error ? error->message : "no answer";
    } else {
        answer.reached = true;
        g_variant_unref(reply);
        bool late = false;
        GSource* deadline = g_timeout_source_new(static_cast<guint>(wait.count()));
        g_source_set_callback(deadline, onDeadline, &late, nullptr);
        g_source_attach(deadline, context);
        // Blocks in this context until onResponse or onDeadline runs. The deadline source is
        // destroyed before the `late` flag it points to goes out of scope.
        while (!waiting.response && !late)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(deadline);
        g_source_unref(deadline);
        answer.response = waiting.response;
        if (!answer.response)
            answer.reason = "the portal did not answer in time";
    }
    if (error)
        g_error_free(error);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    // Let the unsubscription's clean-up run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    // The thread default is popped before the context is released, giving the thread back its
    // previous default.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

} // namespace vx::platform::desktop
