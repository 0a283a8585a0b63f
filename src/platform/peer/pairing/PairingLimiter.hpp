#pragma once

#include <chrono>

namespace vx::platform::peer {

// Bounds how fast codes of this device can be tried. The other side of a pairing can work out its
// code only once this device has revealed its value of the connection, and this device reveals it
// only on its user's action: the tap that invites, or asking to see the code of an invitation. A
// peer that wants a code of its choosing therefore has this device's user act once per try; the
// limiter bounds the tries even where a user is led to act again and again. Each reveal to a peer
// not known counts, and is given back when that pairing connects. After `allowed` of them the next
// reveal waits until one is forgiven, and one is forgiven per `forgiven`: one try per `forgiven` in
// the long run. Only this device's user can spend the allowance, so no one else can make a genuine
// pairing wait by spending it.
class PairingLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        double allowed = 10;
        Clock::duration forgiven = std::chrono::minutes(1);
        // How often a wait is told in the log.
        Clock::duration tellEvery = std::chrono::minutes(1);
    };

    PairingLimiter() : PairingLimiter(Rules{}) {}
    explicit PairingLimiter(Rules rules) : rules_(rules) {}

    // When the next reveal may go: `now` when nothing holds it back.
    Clock::time_point next(Clock::time_point now);
    // A reveal went at `now`.
    void revealed(Clock::time_point now);
    // A pairing whose reveal counted connected: it is given back.
    void confirmed(Clock::time_point now);
    // Reveals that count and are not forgiven yet.
    double unconfirmed(Clock::time_point now);
    // Whether a wait is worth a line in the log: once per `tellEvery`.
    bool tell(Clock::time_point now);

    const Rules& rules() const { return rules_; }

private:
    void forgive(Clock::time_point now);

    Rules rules_;
    double counted_ = 0;
    Clock::time_point at_{};   // when `counted_` was last brought up to date
    Clock::time_point told_{}; // last told in the log
    bool everTold_ = false;
};

} // namespace vx::platform::peer
