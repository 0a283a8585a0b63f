/*
 * Keeps one process-wide State behind a single mutex, reached through state(), so every static
 * call of ShareClients sees the same guids and attempt counts. Every issued guid is in the guids
 * map. Guids that were never logged in are also kept in the anonymous list and in the per-address
 * deques, and these two orders decide which guid is pushed out when a limit is hit. loggedIn takes
 * a guid out of both orders, so after that only the age check in isIssuedTo removes it. Failed
 * password attempts are counted per address in a separate map, which passwordFailed fills and
 * passwordSucceeded or removeAll empties.
 */
#include "wifishare/ShareClients.hpp"

#include "common/StringUtil.hpp"

#include <deque>
#include <list>
#include <map>
#include <mutex>

namespace vx {

namespace {

struct Attempts {
    int failures = 0;
    ShareClients::Clock::time_point until{};
};

struct Guid {
    std::string address;
    ShareClients::Clock::time_point issued{};
    bool loggedIn = false;
    std::list<std::string>::iterator anonymousAt{}; // its place in State::anonymous while not logged in
};

struct State {
    std::mutex lock;
    std::map<std::string, Guid, std::less<>> guids;
    std::list<std::string> anonymous;                                      // never logged in, oldest first
    std::map<std::string, std::deque<std::string>, std::less<>> byAddress; // the same, per address
    std::map<std::string, Attempts, std::less<>> attempts;
    // When this is empty, now() falls back to the steady clock; setClock fills it.
    std::function<ShareClients::Clock::time_point()> now;
};

State& state() {
    static State s;
    return s;
}

ShareClients::Clock::time_point now(State& s) {
    return s.now ? s.now() : ShareClients::Clock::now();
}

// Removes a guid that was never logged in from all three places, and leaves logged-in or unknown
// guids alone. The list iterator stored in the guid lets its list node be erased without a search.
void forgetAnonymous(State& s, const std::string& guid) {
    const auto found = s.guids.find(guid);
    if (found == s.guids.end() || found->second.loggedIn)
        return;
    s.anonymous.erase(found->second.anonymousAt);
    const auto list = s.byAddress.find(found->second.address);
    if (list != s.byAddress.end()) {
        std::erase(list->second, guid);
        // An address with no anonymous guid left loses its deque, so byAddress keeps no empty
        // entries.
        if (list->second.empty())
            s.byAddress.erase(list);
    }
    s.guids.erase(found);
}

} // namespace

std::string ShareClients::issueGuid(std::string_view address) {
    std::string guid = StringUtil::stringWithUUID();
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto& mine = s.byAddress[std::string(address)];
    if (mine.size() >= kMaxGuidsPerAddress)
        forgetAnonymous(s, std::string(mine.front()));
    if (s.anonymous.size() >= kMaxGuids)
        forgetAnonymous(s, std::string(s.anonymous.front()));
    s.anonymous.push_back(guid);
    // The deque is looked up again instead of reusing mine, because the overall eviction above can
    // remove this address's last guid and, with it, the deque that mine refers to.
    s.byAddress[std::string(address)].push_back(guid);
    s.guids[guid] = Guid{std::string(address), now(s), false, std::prev(s.anonymous.end())};
    return guid;
}

bool ShareClients::isIssuedTo(std::string_view guid, std::string_view address) {
    if (guid.empty())
        return false;
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.guids.find(guid);
    if (found == s.guids.end() || found->second.address != address)
        return false;
    // Only logged-in guids age out, and their age counts from when they were issued, because
    // loggedIn keeps issued. Anonymous guids stay until they are pushed out.
    if (found->second.loggedIn && now(s) - found->second.issued >= kLoginLifetime) {
        s.guids.erase(found);
        return false;
    }
    return true;
}

void ShareClients::loggedIn(std::string_view guid) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.guids.find(guid);
    if (found == s.guids.end() || found->second.loggedIn)
        return;
    // The entry is copied first because forgetAnonymous erases it from the map. Once it is put
    // back as logged in, its stale anonymousAt is never read again.
    Guid entry = found->second;
    forgetAnonymous(s, std::string(guid));
    entry.loggedIn = true;
    s.guids[std::string(guid)] = std::move(entry);
}

bool ShareClients::mayTryPassword(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.attempts.find(address);
    // An entry that has not yet set until holds the clock's epoch, so the free failures never
    // block.
    return found == s.attempts.end() || now(s) >= found->second.until;
}

long ShareClients::backOffSeconds(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.attempts.find(address);
    if (found == s.attempts.end())
        return 0;
    const auto left = found->second.until - now(s);
    if (left <= Clock::duration::zero())
        return 0;
    // The value is rounded up, so 1.2 s left reports 2.
    return static_cast<long>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void ShareClients::passwordFailed(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto& entry = s.attempts[std::string(address)];
    ++entry.failures;
    if (entry.failures <= kFreeAttempts)
        return;
    // Failures 1 and 2 return above. The 3rd failure gives 1 s, the 4th gives 2 s, and the 9th
    // gives 64 s, which is cut to kMaxBackOff. Capping steps at 6 keeps the shift small however
    // many failures pile up.
    const int steps = std::min(entry.failures - kFreeAttempts - 1, 6);
    const auto window = std::min<std::chrono::seconds>(std::chrono::seconds(1 << steps), kMaxBackOff);
    entry.until = now(s) + window;
}

void ShareClients::passwordSucceeded(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.attempts.find(address);
    // Erasing the entry resets the failure count to zero.
    if (found != s.attempts.end())
        s.attempts.erase(found);
}

void ShareClients::removeAll() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.guids.clear();
    s.anonymous.clear();
    s.byAddress.clear();
    // A test clock set by setClock is kept.
    s.attempts.clear();
}

void ShareClients::setClock(std::function<Clock::time_point()> now) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.now = std::move(now);
}

} // namespace vx
