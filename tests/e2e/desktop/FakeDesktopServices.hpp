/*
 * Runs D-Bus services on the session bus from a dedicated thread with its own GLib main context,
 * so calls are answered while the test thread blocks. The constructor starts that thread, which
 * connects to the bus, registers each object, requests its name and then runs the loop until the
 * destructor quits it and joins. Incoming calls are decoded on that thread and appended under the
 * mutex to the mail and inhibition records. The test thread reads copies of those records, and
 * should wait for ready() before starting a client, because names are granted asynchronously.
 */
#pragma once

// Stand-ins for the desktop's services on the test's own session bus, served on a thread of their
// own: the e-mail portal (which reads the attachments it is handed) and the screen saver's idle
// inhibition. Each records what it was asked.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx::tests {

class FakeDesktopServices {
public:
    struct Mail {
        std::string subject, body;
        std::vector<std::string> addresses;
        std::vector<std::string> attachments; // the bytes read from each descriptor
    };
    struct Inhibition {
        // Set to 100 plus the number of earlier inhibitions, so the first is 100 and the second
        // 101.
        unsigned cookie = 0;
        std::string application, reason;
        // Turned true by UnInhibit with a matching cookie; records are never removed.
        bool released = false;
    };

    // `portal`: whether the e-mail portal is there (the screen saver always is).
    explicit FakeDesktopServices(bool portal) : portal_(portal) {
        // A private context rather than the global default, so every service callback is
        // dispatched only on the thread below.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            // Made the thread default before the bus is fetched and objects and names are
            // registered, so their callbacks are attached to this context's loop.
            g_main_context_push_thread_default(context_);
            GError* error = nullptr;
            bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (bus_) {
                if (portal_)
                    serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml);
                serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverXml);
            } else {
                // With no session bus nothing is served, yet ready_ still turns true; ready() then
                // reports true because no name was requested.
                g_error_free(error);
            }
            {
                std::lock_guard lock(mutex_);
                ready_ = true;
            }
            // Blocks until the destructor quits the loop; the cleanup below runs on this same
            // thread.
            g_main_loop_run(loop_);
            for (guint id : owners_)
                g_bus_unown_name(id);
            for (guint id : objects_)
                g_dbus_connection_unregister_object(bus_, id);
            // Dispatches pending sources without blocking, so callbacks queued by unowning and
            // unregistering finish before the context is popped and the connection released.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            if (bus_)
                g_object_unref(bus_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~FakeDesktopServices() {
        // Ends the service thread's loop; join waits for its cleanup before the loop and context
        // it uses are freed.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    FakeDesktopServices(const FakeDesktopServices&) = delete;
    FakeDesktopServices& operator=(const FakeDesktopServices&) = delete;

    // Whether every name is owned on the bus (clients may call).
    bool ready() {
        std::lock_guard lock(mutex_);
        // owned_ counts name-acquired callbacks, so equality with owners_.size() means every
        // requested name has been granted.
        return ready_ && owned_ == owners_.size();
    }
    std::vector<Mail> mails() {
        std::lock_guard lock(mutex_);
        return mails_;
    }
    std::vector<Inhibition> inhibitions() {
        std::lock_guard lock(mutex_);
        return inhibitions_;
    }

private:
    static constexpr const char* kPortalXml =
        "<node><interface name='org.freedesktop.portal.Email'>"
        "<method name='ComposeEmail'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
        "<arg type='o' direction='out'/></method>"
        "<property name='version' type='u' access='read'/></interface></node>";
    static constexpr const char* kScreenSaverXml =
        "<node><interface name='org.freedesktop.ScreenSaver'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='UnInhibit'><arg type='u' direction='in'/></method></interface></node>";

    void serve(const char* name, const char* path, const char* xml) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        // Static so the table outlives each registration; `this` passed as user data lets the
        // static handlers reach the instance.
        static const GDBusInterfaceVTable vtable{&FakeDesktopServices::onCall, &FakeDesktopServices::onProperty,
                                                 nullptr, {}};
        objects_.push_back(
            g_dbus_connection_register_object(bus_, path, info->interfaces[0], &vtable, this, nullptr, nullptr));
        g_dbus_node_info_unref(info);
        // No lost-name handler is given, so a name that is refused just leaves ready() false.
        owners_.push_back(g_bus_own_name_on_connection(
            bus_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                auto* services = static_cast<FakeDesktopServices*>(self);
                std::lock_guard lock(services->mutex_);
                ++services->owned_;
            },
            nullptr, this, nullptr));
    }

    static GVariant* onProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                gpointer) {
        // Every property read answers 4; the portal interface's only property is its version.
        return g_variant_new_uint32(4);
    }

    static std::string readAll(int fd) {
        std::string bytes;
        char buffer[4096];
        ::lseek(fd, 0, SEEK_SET);
        // Reads until end of file; a failing read stops with whatever was read so far.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

    static void onCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeDesktopServices*>(data);
        const std::string name = method;
        if (name == "ComposeEmail") {
            GVariant* options = g_variant_get_child_value(parameters, 1);
            Mail mail;
            const char* text = nullptr;
            if (g_variant_lookup(options, "subject", "&s", &text))
                mail.subject = text;
            if (g_variant_lookup(options, "body", "&s", &text))
                mail.body = text;
            GVariantIter* iter = nullptr;
            if (g_variant_lookup(options, "addresses", "as", &iter)) {
                while (g_variant_iter_next(iter, "&s", &text))
                    mail.addresses.emplace_back(text);
                g_variant_iter_free(iter);
            }
            GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
            GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
            if (g_variant_lookup(options, "attachment_fds", "ah", &iter)) {
                gint32 index = 0;
                while (g_variant_iter_next(iter, "h", &index)) {
                    // g_unix_fd_list_get returns a duplicate, which is closed after reading; a
                    // missing list or bad index records "<no descriptor>" so attachments stay one
                    // per handle sent.
                    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
                    mail.attachments.push_back(fd >= 0 ? readAll(fd) : std::string("<no descriptor>"));
                    if (fd >= 0)
                        ::close(fd);
                }
                g_variant_iter_free(iter);
            }
            const char* token = "t";
            // Without a handle_token option the request path ends in "t".
            g_variant_lookup(options, "handle_token", "&s", &token);
            // Drops the leading ':' of the caller's unique name and turns dots into underscores,
            // e.g. ":1.42" gives the handle ".../request/1_42/t".
            std::string caller = sender + 1;
            for (char& c : caller)
                if (c == '.')
                    c = '_';
            const std::string handle = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
            g_variant_unref(options);
            {
                std::lock_guard lock(self->mutex_);
                self->mails_.push_back(std::move(mail));
            }
            // Replies with the handle before emitting Response, so the caller has the request path
            // that the signal is sent on; response 0 with empty results.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                          g_variant_new("(ua{sv})", 0u, &results), nullptr);
        } else if (name == "Inhibit") {
            const char* application = nullptr;
            const char* reason = nullptr;
            g_variant_get(parameters, "(&s&s)", &application, &reason);
            std::lock_guard lock(self->mutex_);
            const unsigned cookie = 100 + static_cast<unsigned>(self->inhibitions_.size());
            self->inhibitions_.push_back({cookie, application, reason, false});
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
        } else if (name == "UnInhibit") {
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            std::lock_guard lock(self->mutex_);
            // Marks every entry with the cookie; an unknown cookie changes nothing and still gets
            // an empty reply.
            for (auto& inhibition : self->inhibitions_)
                if (inhibition.cookie == cookie)
                    inhibition.released = true;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    bool portal_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    bool ready_ = false;
    std::size_t owned_ = 0;
    std::vector<guint> owners_;
    std::vector<guint> objects_;
    std::vector<Mail> mails_;
    std::vector<Inhibition> inhibitions_;
};

} // namespace vx::tests
