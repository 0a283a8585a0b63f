/*
 * Keeps decaying tallies of unconfirmed pairing endings, one for all sources together and one per
 * source. ended counts an ending in both and sets a not-before time once a tally's allowance is
 * used up. greeting brings the relevant tallies up to date and reports the latest not-before among
 * them. tell rate-limits log lines per tally. Every method takes `now` from the caller, and the
 * source map is pruned once it grows past 1024 entries.
 */
#include "platform/peer/PairingLimiter.hpp"

#include <algorithm>

namespace vx::platform::peer {

namespace {

// Sources kept before those with nothing against them are let go.
constexpr std::size_t kKeptSources = 1024;

} // namespace

void PairingLimiter::forgive(Tally& tally, Clock::duration forgiven, Clock::time_point now) {
    // Forgiveness is linear: 60 s elapsed with `forgiven` at 2 minutes takes 0.5 off the endings,
    // clamped at zero.
    if (now > tally.at && forgiven.count() > 0) {
        const double spent = std::chrono::duration<double>(now - tally.at).count() /
                             std::chrono::duration<double>(forgiven).count();
        tally.endings = std::max(0.0, tally.endings - spent);
    }
    // An earlier `now` never moves `at` backwards, so later forgiveness is never counted twice.
    tally.at = std::max(tally.at, now);
}

void PairingLimiter::count(Tally& tally, double allowed, Clock::duration forgiven,
                           Clock::time_point now) const {
    forgive(tally, forgiven, now);
    tally.endings += 1;
    // The ending that uses up the allowance starts the first wait (forgiveness has taken a little
    // off the endings before it); each ending after it doubles the wait, counted out so that it
    // cannot overflow.
    double past = tally.endings - (allowed - 1);
    // With allowed 3 and no forgiveness, the third ending gives past 1 and a wait of firstWait (1
    // s). The fourth gives 2 s and the fifth 4 s. The loop stops doubling once longestWait is
    // reached.
    if (past <= 0)
        return;
    auto wait = rules_.firstWait;
    for (; past > 1 && wait < rules_.longestWait; past -= 1)
        wait *= 2;
    // Taking the max means a shorter new wait never shortens a wait already imposed.
    tally.notBefore = std::max(tally.notBefore, now + std::min(wait, rules_.longestWait));
}

void PairingLimiter::ended(const std::vector<std::string>& sources, Clock::time_point now) {
    count(all_, rules_.allowedInAll, rules_.forgivenInAll, now);
    for (const auto& source : sources)
        count(sources_[source], rules_.allowed, rules_.forgiven, now);
    prune(now);
}

PairingLimiter::Wait PairingLimiter::greeting(const std::vector<std::string>& sources,
                                              Clock::time_point now) {
    // Starting at `now` means a tally only holds the greeting back if its notBefore lies in the
    // future. Ties keep the tally considered first, which is the all-sources tally.
    Wait wait{now, {}, 0};
    const auto consider = [&](Tally& tally, const std::string& source, Clock::duration forgiven) {
        forgive(tally, forgiven, now);
        if (tally.notBefore > wait.until)
            wait = {tally.notBefore, source, tally.endings};
    };
    consider(all_, {}, rules_.forgivenInAll);
    for (const auto& source : sources)
        if (auto found = sources_.find(source); found != sources_.end())
            consider(found->second, source, rules_.forgiven);
    return wait;
}

bool PairingLimiter::tell(const std::string& source, Clock::time_point now) {
    // The empty source stands for the all-sources tally. An unknown source is never told.
    Tally* tally = &all_;
    if (!source.empty()) {
        auto found = sources_.find(source);
        if (found == sources_.end())
            return false;
        tally = &found->second;
    }
    if (tally->everTold && now - tally->told < rules_.tellEvery)
        return false;
    tally->everTold = true;
    tally->told = now;
    return true;
}

void PairingLimiter::prune(Clock::time_point now) {
    if (sources_.size() <= kKeptSources)
        return;
    for (auto it = sources_.begin(); it != sources_.end();) {
        forgive(it->second, rules_.forgiven, now);
        // A source is dropped only when its endings are fully forgiven and it no longer imposes a
        // wait. Sources still under a penalty stay, even beyond 1024.
        if (it->second.endings == 0 && it->second.notBefore <= now)
            it = sources_.erase(it);
        else
            ++it;
    }
}

} // namespace vx::platform::peer
