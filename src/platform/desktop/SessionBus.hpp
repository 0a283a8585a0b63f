#pragma once

#include <chrono>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GUnixFDList GUnixFDList;

namespace vx::platform::desktop {

// The session bus, or null with the reason when there is none. Shared by the whole process.
GDBusConnection* sessionBus(std::string* reason = nullptr);

// How a desktop portal answered one request.
struct PortalAnswer {
    // The portal took the call (false: no portal here, or it refused the call outright).
    bool reached = false;
    // Its Response code: 0 done, 1 cancelled by the user, 2 failed; none when no answer came in time.
    std::optional<unsigned> response;
    std::string reason;
};

// Calls a method of the desktop portal that answers through a Request object, and waits (at most
// `wait`) for that answer. `parameters` is consumed; its options must carry `token` as their
// "handle_token", so that the answer is subscribed to before the call can send it. Blocks: call it
// off the main thread.
PortalAnswer callPortalRequest(const char* interface, const char* method, GVariant* parameters,
                               const std::string& token, GUnixFDList* fds, std::chrono::milliseconds wait);

// The object path of the portal's request made with this token (by this process).
std::string requestPath(const std::string& token);

// A token unique to this process, for "handle_token".
std::string newRequestToken(const char* prefix);

} // namespace vx::platform::desktop
