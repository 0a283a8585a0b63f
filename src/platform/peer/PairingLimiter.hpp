#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vx::platform::peer {

// Counts pairings that ended unconfirmed: the code was known to the other side (it could work it out
// from what both sides had sent) and yet the two were never connected. A peer that leaves each time
// it dislikes the code could otherwise try again and again until the code is one it chose. After a
// few such endings from one source (an address, a key) its greetings wait, and the wait doubles with
// each further ending; the endings of all sources together have an allowance of their own, so that
// many addresses do not make many allowances. The allowance comes back slowly: one ending is
// forgiven per `forgiven`, which also bounds the lasting rate of attempts to one per `forgiven`.
class PairingLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        // Endings of one source that its greetings wait after; one is forgiven per `forgiven`.
        double allowed = 3;
        Clock::duration forgiven = std::chrono::minutes(2);
        // The same for all sources together.
        double allowedInAll = 30;
        Clock::duration forgivenInAll = std::chrono::seconds(40);
        // The wait after the allowance; each ending beyond it doubles the wait, up to `longestWait`.
        Clock::duration firstWait = std::chrono::seconds(1);
        Clock::duration longestWait = std::chrono::hours(1);
        // How often a source's waiting is told.
        Clock::duration tellEvery = std::chrono::minutes(1);
    };

    // When a greeting may go on, and what holds it back till then: a source (empty: all sources
    // together) and its endings not yet forgiven.
    struct Wait {
        Clock::time_point until;
        std::string source;
        double endings = 0;
    };

    PairingLimiter() : PairingLimiter(Rules{}) {}
    explicit PairingLimiter(Rules rules) : rules_(rules) {}

    // A pairing with these sources ended unconfirmed at `now`.
    void ended(const std::vector<std::string>& sources, Clock::time_point now);
    // When a greeting with these sources may go on: `now` when nothing holds it back.
    Wait greeting(const std::vector<std::string>& sources, Clock::time_point now);
    // Whether the wait a source imposes is worth a line in the log: once per `tellEvery`.
    bool tell(const std::string& source, Clock::time_point now);

private:
    struct Tally {
        double endings = 0;
        Clock::time_point at;        // when `endings` was last brought up to date
        Clock::time_point notBefore; // no greeting before
        Clock::time_point told;      // last told in the log
        bool everTold = false;
    };

    void count(Tally& tally, double allowed, Clock::duration forgiven, Clock::time_point now) const;
    static void forgive(Tally& tally, Clock::duration forgiven, Clock::time_point now);
    void prune(Clock::time_point now);

    Rules rules_;
    Tally all_;
    std::map<std::string, Tally> sources_;
};

} // namespace vx::platform::peer
