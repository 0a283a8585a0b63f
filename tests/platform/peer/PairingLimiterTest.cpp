#include "platform/peer/PairingLimiter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vx::platform::peer::PairingLimiter;
using Clock = PairingLimiter::Clock;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Time as the limiter is told it: seconds after an arbitrary start.
Clock::time_point at(double s) {
    return Clock::time_point{} + hours(1) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

double waitSeconds(PairingLimiter& limiter, const std::vector<std::string>& sources, double now) {
    return std::chrono::duration<double>(limiter.greeting(sources, at(now)).until - at(now)).count();
}

const std::vector<std::string> one{"address 10.0.0.2", "key K"};

// How long a greeting waits after pairings that ended unconfirmed, with the default rules: a few
// are free, each further one doubles the wait, time forgives them, and neither another source nor
// a genuine user who cancelled once or twice is held.
TEST(PairingLimiter, GreetingsWaitAfterAFewUnconfirmedPairings) {
    struct Ending {
        double at;
        std::vector<std::string> sources;
    };
    struct Case {
        const char* name;
        std::vector<Ending> endings;
        double asked;
        std::vector<std::string> asking;
        double wait;
    } cases[] = {
        {"nothing ended", {}, 0, one, 0},
        {"a user cancelled twice", {{0, one}, {10, one}}, 11, one, 0},
        {"the third in a minute", {{0, one}, {1, one}, {2, one}}, 2, one, 1},
        {"each further one doubles", {{0, one}, {0, one}, {0, one}, {0, one}, {0, one}}, 0, one, 4},
        {"waited out", {{0, one}, {0, one}, {0, one}, {0, one}, {0, one}}, 5, one, 0},
        {"another address and key",
         {{0, one}, {0, one}, {0, one}, {0, one}},
         0,
         {"address 10.0.0.3", "key L"},
         0},
        {"the same key from another address",
         {{0, one}, {0, one}, {0, one}, {0, one}},
         0,
         {"address 10.0.0.3", "key K"},
         2},
        {"the same address with another key",
         {{0, one}, {0, one}, {0, one}, {0, one}},
         0,
         {"address 10.0.0.2", "key L"},
         2},
        // Two minutes forgive one: after ten, the allowance is whole again.
        {"forgiven in time", {{0, one}, {0, one}, {0, one}, {0, one}, {0, one}, {600, one}}, 600, one, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingLimiter limiter;
        for (const auto& ending : c.endings)
            limiter.ended(ending.sources, at(ending.at));
        EXPECT_NEAR(waitSeconds(limiter, c.asking, c.asked), c.wait, 1e-6);
    }
}

// Many addresses, each with a fresh key, have one allowance among them, and no wait grows past the
// longest.
TEST(PairingLimiter, ManySourcesShareOneAllowance) {
    PairingLimiter limiter;
    for (int i = 0; i < 30; ++i)
        limiter.ended({"address 10.0.1." + std::to_string(i), "key " + std::to_string(i)}, at(0));
    EXPECT_NEAR(waitSeconds(limiter, {"address 10.0.2.1", "key new"}, 0), 1, 1e-6);
    const auto wait = limiter.greeting({"address 10.0.2.1", "key new"}, at(0));
    EXPECT_TRUE(wait.source.empty()) << wait.source;

    for (int i = 0; i < 100; ++i)
        limiter.ended(one, at(0));
    EXPECT_NEAR(waitSeconds(limiter, one, 0), 3600, 1e-6);
}

// The best an attacker can do over a day: try each time the limiter lets a greeting go, and end the
// pairing at once. From one address (and key) that is one try per two minutes after the first few;
// from a new address and key each time, one per 40 seconds among all of them.
TEST(PairingLimiter, TheLastingRateIsOneTryPerForgivenTime) {
    struct Case {
        const char* name;
        bool newSourceEachTime;
        double perDay; // tries a day at most, besides the first few
    } cases[] = {{"one address", false, 86400.0 / 120}, {"a new address each time", true, 86400.0 / 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingLimiter limiter;
        double now = 0;
        int tries = 0;
        while (now < 86400) {
            const std::vector<std::string> sources =
                c.newSourceEachTime ? std::vector<std::string>{"address " + std::to_string(tries),
                                                               "key " + std::to_string(tries)}
                                    : one;
            now = std::max(now, now + waitSeconds(limiter, sources, now));
            limiter.ended(sources, at(now));
            ++tries;
        }
        EXPECT_LE(tries, c.perDay + 40);
        EXPECT_GE(tries, c.perDay / 2) << "a genuine rate is not choked";
        RecordProperty(std::string("tries_a_day_") + (c.newSourceEachTime ? "many" : "one"), tries);
    }
}

// A source that waits is told once a minute, whatever it tries meanwhile.
TEST(PairingLimiter, AWaitIsToldOnceAMinute) {
    PairingLimiter limiter;
    for (int i = 0; i < 4; ++i)
        limiter.ended(one, at(0));
    EXPECT_TRUE(limiter.tell("address 10.0.0.2", at(0)));
    EXPECT_FALSE(limiter.tell("address 10.0.0.2", at(30)));
    EXPECT_TRUE(limiter.tell("key K", at(30))) << "each source is told for itself";
    EXPECT_TRUE(limiter.tell("address 10.0.0.2", at(61)));
    EXPECT_FALSE(limiter.tell("address 10.0.0.9", at(61))) << "a source with nothing against it";
}

} // namespace
