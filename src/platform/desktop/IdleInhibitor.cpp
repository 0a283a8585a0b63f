/*
 * Carries out IdleInhibitor's hold and release requests on its own serial queue. A hold asks the
 * inhibit portal first and falls back to the screen saver service. It records which one succeeded,
 * as portalRequest_ or as screenSaverCookie_, and release ends exactly that inhibition and clears
 * the record. Both run only as queue tasks, one at a time.
 */
#include "platform/desktop/IdleInhibitor.hpp"

#include "platform/desktop/SessionBus.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"

#include <gio/gio.h>

namespace vx::platform::desktop {
namespace {

// Bounds both the plain calls and hold's wait for the portal's Response.
constexpr int kCallTimeoutMs = 5000;
// The portal's flag for "the session going idle".
constexpr guint32 kInhibitIdle = 8;

// A plain call; null (with the reason) when it failed.
GVariant* call(const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* answer, std::string& reason) {
    // Sinking and dropping the floating parameters when there is no bus means the function
    // consumes them on every path, as the bus call does otherwise.
    GDBusConnection* bus = sessionBus(&reason);
    if (!bus) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, answer,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    // On error the reply is null and the error's message becomes `reason`.
    if (error) {
        reason = error->message;
        g_error_free(error);
    }
    return reply;
}

} // namespace

// Built on first use; the one instance and its queue then live until the process ends.
IdleInhibitor& IdleInhibitor::shared() {
    static IdleInhibitor inhibitor;
    return inhibitor;
}

IdleInhibitor::IdleInhibitor() : queue_(dispatch::DispatchQueue::createWithOwnThread("idle inhibit")) {}

void IdleInhibitor::setHeld(bool held, std::string reason) {
    // `this` is captured as a plain pointer, which relies on shared() keeping the single instance
    // alive.
    queue_->async([this, held, reason = std::move(reason)] {
        if (held)
            hold(reason);
        else
            release();
    });
}

void IdleInhibitor::hold(const std::string& reason) {
    // A hold while an inhibition is active does nothing, so holds do not stack and one release
    // ends it.
    if (!portalRequest_.empty() || screenSaverCookie_)
        return;
    const std::string token = newRequestToken("vx_idle");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
    const PortalAnswer answer =
        callPortalRequest("org.freedesktop.portal.Inhibit", "Inhibit",
                          g_variant_new("(sua{sv})", "", kInhibitIdle, &options), token, nullptr,
                          std::chrono::milliseconds(kCallTimeoutMs));
    // Only a reached portal with response 0 counts. A cancel, a failure or a timeout falls through
    // to the screen saver.
    if (answer.reached && answer.response == 0u) {
        // Close is later called on this request path to end the portal's inhibition.
        portalRequest_ = requestPath(token);
        return;
    }
    std::string why;
    // The screen saver's Inhibit replies with a cookie that UnInhibit needs back.
    GVariant* cookie = call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "Inhibit",
                            g_variant_new("(ss)", "Vantorilex", reason.c_str()), G_VARIANT_TYPE("(u)"), why);
    // Both ways failed: the failure is logged, no state is kept, and a later release does nothing.
    if (!cookie) {
        foundation::log(foundation::LogLevel::Info, "the desktop cannot be kept awake: inhibit portal: " +
                                                        answer.reason + "; screen saver: " + why);
        return;
    }
    guint32 value = 0;
    g_variant_get(cookie, "(u)", &value);
    g_variant_unref(cookie);
    screenSaverCookie_ = value;
}

void IdleInhibitor::release() {
    std::string why;
    GVariant* reply = nullptr;
    // The record is cleared whether or not the ending call succeeds, so the next hold starts
    // afresh.
    if (!portalRequest_.empty()) {
        reply = call("org.freedesktop.portal.Desktop", portalRequest_.c_str(), "org.freedesktop.portal.Request",
                     "Close", g_variant_new("()"), nullptr, why);
        portalRequest_.clear();
    } else if (screenSaverCookie_) {
        reply = call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                     "UnInhibit", g_variant_new("(u)", *screenSaverCookie_), nullptr, why);
        screenSaverCookie_.reset();
    } else {
        return;
    }
    // Neither reply carries anything needed; only a failed call is logged.
    if (reply)
        g_variant_unref(reply);
    else
        foundation::log(foundation::LogLevel::Info, "the desktop's idle inhibition could not be ended: " + why);
}

} // namespace vx::platform::desktop
