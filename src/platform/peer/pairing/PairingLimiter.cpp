/*
 * Keeps a count of reveals that decays by one per forgiven interval; forgive brings counted_ up to
 * date before each query or change, next turns any excess over allowed - 1 into a wait, and tell
 * throttles log lines on its own timestamp.
 */
#include "platform/peer/pairing/PairingLimiter.hpp"

#include <algorithm>

namespace vx::platform::peer {

namespace {

double seconds(PairingLimiter::Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

void PairingLimiter::forgive(Clock::time_point now) {
    if (now > at_ && rules_.forgiven.count() > 0)
        counted_ = std::max(0.0, counted_ - seconds(now - at_) / seconds(rules_.forgiven));
    at_ = std::max(at_, now);
}

PairingLimiter::Clock::time_point PairingLimiter::next(Clock::time_point now) {
    forgive(now);
    // A reveal may go while fewer than `allowed` count; beyond that, once enough are forgiven.
    const double over = counted_ - (rules_.allowed - 1);
    if (over <= 0)
        return now;
    // Example: allowed 10 and counted_ 10.5 give over 1.5, so with one minute per forgiveness the
    // wait is 90 s.
    return now +
           std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(over * seconds(rules_.forgiven)));
}

void PairingLimiter::revealed(Clock::time_point now) {
    forgive(now);
    counted_ += 1;
}

void PairingLimiter::confirmed(Clock::time_point now) {
    forgive(now);
    counted_ = std::max(0.0, counted_ - 1);
}

double PairingLimiter::unconfirmed(Clock::time_point now) {
    forgive(now);
    return counted_;
}

bool PairingLimiter::tell(Clock::time_point now) {
    // The first call always tells.
    if (everTold_ && now - told_ < rules_.tellEvery)
        return false;
    everTold_ = true;
    told_ = now;
    return true;
}

} // namespace vx::platform::peer
