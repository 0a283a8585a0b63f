/*
 * Runs the share's password checks on a fixed set of serial queues, admitting a request only while
 * its client address and the whole pool are under their limits. submit counts the request against
 * both limits under one mutex and picks a queue in turn. The queued job runs the test hook, calls
 * verify for each path in order, releases both counts, and then hands the results to the caller's
 * callback.
 */
#include "wifishare/SharePasswordChecks.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/WiFiShareBase.hpp"

#include <array>
#include <atomic>
#include <mutex>

namespace vx {

namespace {

using platform::dispatch::DispatchQueue;

// State shared by every check. The counts and the hook are guarded by `lock`; `next` is atomic, so
// picking a queue needs no lock.
struct Pool {
    std::mutex lock;
    std::map<std::string, int, std::less<>> perAddress;
    int underWay = 0;
    std::function<void()> beforeCheck;
    std::array<DispatchQueue*, SharePasswordChecks::kThreads> queues;
    std::atomic<unsigned> next{0};

    Pool() {
        for (std::size_t i = 0; i < queues.size(); ++i)
            queues[i] = &platform::dispatch::serialQueue("wifishare.password." + std::to_string(i), true);
    }
};

// A function-local static, built on first use; the language makes that first construction
// thread-safe.
Pool& pool() {
    static Pool p;
    return p;
}

} // namespace

std::optional<bool> SharePasswordChecks::verify(const std::string& relative, const std::string& typed,
                                                const std::string& client, const std::string& guid) {
    // Inside the back-off window no check is made at all, so the caller leaves this path out of
    // the results.
    if (!ShareClients::mayTryPassword(client))
        return std::nullopt;
    // An empty relative path means the share's own Wi-Fi password; any other path is checked as an
    // item password under the documents folder.
    const bool ok = relative.empty() ? LoginPasswordUtil::checkWifiPassword(typed)
                                     : FileManagerUtil::checkFilePassword(
                                           FileOpertion::applicationDocumentsDirectory() + relative, typed);
    if (!ok) {
        ShareClients::passwordFailed(client);
        return false;
    }
    ShareClients::passwordSucceeded(client);
    if (!guid.empty()) {
        WiFiShareBase::addLoginGuid(guid, relative);
        ShareClients::loggedIn(guid);
    }
    return true;
}

void SharePasswordChecks::setBeforeCheck(std::function<void()> hook) {
    auto& p = pool();
    std::lock_guard lock(p.lock);
    p.beforeCheck = std::move(hook);
}

int SharePasswordChecks::underWay() {
    auto& p = pool();
    std::lock_guard lock(p.lock);
    return p.underWay;
}

bool SharePasswordChecks::submit(Request request, std::function<void(Results)> done) {
    auto& p = pool();
    {
        std::lock_guard lock(p.lock);
        // operator[] makes a 0 entry for a new address; if the request is then refused, that fresh
        // entry is erased so refused addresses do not pile up.
        int& mine = p.perAddress[request.client];
        // With kMaxPerAddress 2 and kMaxUnderWay 8, a third request from one address is refused
        // while two are admitted, and a ninth from anyone while eight are.
        if (mine >= kMaxPerAddress || p.underWay >= kMaxUnderWay) {
            if (mine == 0)
                p.perAddress.erase(request.client);
            return false;
        }
        ++mine;
        ++p.underWay;
    }
    // Round robin: successive requests go to queues 0, 1, 0, 1 with kThreads 2.
    const auto& queue = p.queues[p.next++ % p.queues.size()];
    queue->async([request = std::move(request), done = std::move(done)] {
        std::function<void()> hook;
        {
            auto& p = pool();
            std::lock_guard lock(p.lock);
            // The hook is copied under the lock and called outside it, so a hook that blocks does
            // not stall submit or underWay.
            hook = p.beforeCheck;
        }
        if (hook)
            hook();
        Results results;
        // In the order the gate asks, up to the first refusal, as if checked one by one.
        for (const auto& relative : request.relatives) {
            const auto ok = verify(relative, request.typed, request.client, request.guid);
            // nullopt means back-off: the walk stops without recording the path, so it reads as
            // not checked.
            if (!ok)
                break;
            results[relative] = *ok;
            if (!*ok)
                break;
        }
        {
            auto& p = pool();
            std::lock_guard lock(p.lock);
            --p.underWay;
            // The counts are released before `done` runs, so a caller reacting to the results can
            // submit again at once.
            if (--p.perAddress[request.client] <= 0)
                p.perAddress.erase(request.client);
        }
        done(std::move(results));
    });
    return true;
}

} // namespace vx
