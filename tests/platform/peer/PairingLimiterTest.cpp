#include "platform/peer/pairing/PairingLimiter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using vx::platform::peer::PairingLimiter;
using Clock = PairingLimiter::Clock;
using std::chrono::hours;

// Time as the limiter is told it: seconds after an arbitrary start.
Clock::time_point at(double s) {
    return Clock::time_point{} + hours(1) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

double waitSeconds(PairingLimiter& limiter, double now) {
    return std::chrono::duration<double>(limiter.next(at(now)) - at(now)).count();
}

// How long a reveal waits, with the default rules: a user's first ten codes that went unconfirmed
// cost nothing, each further one waits for one to be forgiven (a minute each), and pairings that
// connected are given back.
TEST(PairingLimiter, ARevealWaitsOnlyOnceManyWentUnconfirmed) {
    struct Case {
        const char* name;
        std::vector<double> reveals;   // when codes were revealed, unconfirmed
        std::vector<double> confirmed; // when pairings whose code was revealed connected
        double asked;
        double wait;
    } cases[] = {
        {"nothing revealed", {}, {}, 0, 0},
        {"nine went unconfirmed", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0, 0},
        {"the tenth", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0, 60},
        {"the eleventh", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0, 120},
        {"one forgiven", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 60, 0},
        {"half a minute later", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 30, 30},
        {"one connected", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingLimiter limiter;
        for (double when : c.reveals)
            limiter.revealed(at(when));
        for (double when : c.confirmed)
            limiter.confirmed(at(when));
        EXPECT_NEAR(waitSeconds(limiter, c.asked), c.wait, 1e-6);
    }
}

// The best rate the program allows a try at a chosen code: a user (led to act by an attacker) reveals
// a code each time the limiter lets one go, and none is confirmed. Over a year on a synthetic clock
// that is one try a minute after the first ten: fewer than the 693,147 tries that give a chosen code
// of six digits an even chance, and 1.9 years for the million a chosen code takes on average. A user
// whose pairings connect is never slowed, however many.
TEST(PairingLimiter, AChosenCodeCostsMoreThanAYear) {
    constexpr double year = 365.25 * 86400;
    PairingLimiter limiter;
    double now = 0;
    long tries = 0;
    long firstHour = 0;
    while (now < year) {
        now += waitSeconds(limiter, now);
        limiter.revealed(at(now));
        ++tries;
        if (now < 3600)
            ++firstHour;
    }
    const double evenChance = std::log(0.5) / std::log(1 - 1e-6);
    EXPECT_LT(tries, evenChance);
    EXPECT_LE(firstHour, 10 + 60 + 1);
    const double yearsForAMillion = 1e6 / static_cast<double>(tries);
    EXPECT_GT(yearsForAMillion, 1.8);
    RecordProperty("tries_a_year", static_cast<int>(tries));
    RecordProperty("tries_first_hour", static_cast<int>(firstHour));

    PairingLimiter genuine;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(waitSeconds(genuine, i), 0) << i;
        genuine.revealed(at(i));
        genuine.confirmed(at(i + 0.5));
    }
}

// A wait is told in the log once a minute, whatever is tried meanwhile.
TEST(PairingLimiter, AWaitIsToldOnceAMinute) {
    PairingLimiter limiter;
    EXPECT_TRUE(limiter.tell(at(0)));
    EXPECT_FALSE(limiter.tell(at(30)));
    EXPECT_FALSE(limiter.tell(at(59)));
    EXPECT_TRUE(limiter.tell(at(61)));
}

} // namespace
