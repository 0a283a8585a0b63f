#include "wifishare/ShareClients.hpp"

#include "common/StringUtil.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace vx {

namespace {

struct Attempts {
    int failures = 0;
    ShareClients::Clock::time_point until{};
};

struct State {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> guids; // guid -> address
    std::deque<std::string> order;                         // oldest guid first
    std::map<std::string, Attempts, std::less<>> attempts;
    std::function<ShareClients::Clock::time_point()> now;
};

State& state() {
    static State s;
    return s;
}

ShareClients::Clock::time_point now(State& s) { return s.now ? s.now() : ShareClients::Clock::now(); }

} // namespace

std::string ShareClients::issueGuid(std::string_view address) {
    std::string guid = StringUtil::stringWithUUID();
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.guids[guid] = std::string(address);
    s.order.push_back(guid);
    while (s.order.size() > kMaxGuids) {
        s.guids.erase(s.order.front());
        s.order.pop_front();
    }
    return guid;
}

bool ShareClients::isIssuedTo(std::string_view guid, std::string_view address) {
    if (guid.empty())
        return false;
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.guids.find(guid);
    return found != s.guids.end() && found->second == address;
}

bool ShareClients::mayTryPassword(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.attempts.find(address);
    return found == s.attempts.end() || now(s) >= found->second.until;
}

void ShareClients::passwordFailed(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto& entry = s.attempts[std::string(address)];
    ++entry.failures;
    if (entry.failures <= kFreeAttempts)
        return;
    const int steps = std::min(entry.failures - kFreeAttempts - 1, 6);
    const auto window = std::min<std::chrono::seconds>(std::chrono::seconds(1 << steps), kMaxBackOff);
    entry.until = now(s) + window;
}

void ShareClients::passwordSucceeded(std::string_view address) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.attempts.find(address);
    if (found != s.attempts.end())
        s.attempts.erase(found);
}

void ShareClients::removeAll() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.guids.clear();
    s.order.clear();
    s.attempts.clear();
}

void ShareClients::setClock(std::function<Clock::time_point()> now) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.now = std::move(now);
}

} // namespace vx
