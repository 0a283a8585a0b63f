#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

// The browsers the share knows, process-wide: the guids it issued (each bound to the client address
// that received it) and the failed password attempts of each client address.
//
// Failed attempts open a growing back-off window per address (the first two are free, then 1 s,
// 2 s, 4 s ... up to 60 s); during it a password is refused without being checked, so guessing gets
// slow. The checks themselves run on SharePasswordChecks' pool, never on the connection queue.
class ShareClients {
public:
    using Clock = std::chrono::steady_clock;

    // A fresh guid for a browser at `address`.
    static std::string issueGuid(std::string_view address);
    // Whether the server issued `guid` to a browser at `address`.
    static bool isIssuedTo(std::string_view guid, std::string_view address);
    // The guid unlocked something: from now on it is kept until it is kLoginLifetime old, whatever
    // other browsers ask for. Guids never logged in are bounded per address and overall, oldest
    // first, so that anonymous requests can only push out other anonymous guids.
    static void loggedIn(std::string_view guid);

    // Whether a password from `address` may be checked now.
    static bool mayTryPassword(std::string_view address);
    static void passwordFailed(std::string_view address);
    // Whole seconds left in the address's back-off window, 0 when it may try now.
    static long backOffSeconds(std::string_view address);
    static void passwordSucceeded(std::string_view address);

    // Forgets every guid and attempt (the application went to the background).
    static void removeAll();

    // Tests replace the clock; an empty function restores the steady clock.
    static void setClock(std::function<Clock::time_point()> now);

    static constexpr std::size_t kMaxGuids = 4096;
    static constexpr std::size_t kMaxGuidsPerAddress = 32;
    static constexpr std::chrono::hours kLoginLifetime{12};
    static constexpr int kFreeAttempts = 2;
    static constexpr std::chrono::seconds kMaxBackOff{60};
};

} // namespace vx
