#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// Password checks of the share, off the connection queue: each costs a key derivation long enough
// that a few wrong tries, checked where every connection is served, stalled everyone's downloads.
// Checks run on a small pool of their own; a client address may have only a few checks under way
// and the pool only a few more waiting, beyond which a check is refused without being made.
class SharePasswordChecks {
public:
    struct Request {
        std::string client;
        std::string guid;
        std::string typed;
        // Documents-relative paths of the locked items to try the password on ("" is the share).
        std::vector<std::string> relatives;
    };
    // Per relative path: whether the password opened it. A path left out was not checked (the
    // address is in its back-off window).
    using Results = std::map<std::string, bool>;

    // Queues the checks; `done` runs on a pool thread with the results. False, and nothing queued,
    // when the address or the pool has too many checks under way.
    static bool submit(Request request, std::function<void(Results)> done);

    // One check as the pool makes it, honouring and updating the address's back-off and recording
    // a login for the guid on success; nullopt when the back-off forbids checking now.
    static std::optional<bool> verify(const std::string& relative, const std::string& typed,
                                      const std::string& client, const std::string& guid);

    // Tests hold checks here to see the share at work while they are under way; empty: none.
    static void setBeforeCheck(std::function<void()> hook);
    // Checks admitted and not yet done: connections are served on several threads, so a request
    // sent later on another connection may be admitted first.
    static int underWay();

    static constexpr int kMaxPerAddress = 2;
    static constexpr int kMaxUnderWay = 8;
    static constexpr int kThreads = 2;
};

} // namespace vx
