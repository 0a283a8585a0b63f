#pragma once

#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/pairing/PeerPairing.hpp"

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pairingtest {

using vx::platform::peer::Bytes;
using vx::platform::peer::PairingLimiter;
using vx::platform::peer::PairingMessage;
using vx::platform::peer::PeerIdentity;
using vx::platform::peer::PeerPairing;
using Kind = PeerPairing::Action::Kind;
using Failure = PeerPairing::Failure;

inline constexpr auto kAnswerTime = std::chrono::seconds(30);

// Two devices' pairings of one link (A opened it), joined by a wire that keeps each direction in
// order and holds what was sent until the script delivers it, on a clock that moves only when the
// script says so. Each side remembers the other's key or not, as the remembered keys would say.
// Copyable: a search of every order of events branches by copying the world.
struct World {
    struct Side {
        Side(bool outbound) : pairing(outbound, kAnswerTime) {}
        PeerPairing pairing;
        PairingLimiter limiter;
        bool remembers = false;
        std::optional<PeerPairing::Why> quiet; // the room declines the peer's invitations unasked
        std::string code;        // the last code its screen showed
        bool codeShown = false;  // of the invitation under way (cleared when it ends)
        bool userSaidYes = false; // its user accepted while its code was shown
        bool connected = false;
        bool asked = false; // its user was asked to answer an invitation
        bool remembered = false; // it remembered the peer's key on connecting
        std::optional<Failure> failed;
        std::optional<Failure> withdrawn;
        std::string dropped;
        std::optional<PairingLimiter::Clock::time_point> wake;
        std::set<std::uint32_t> yesSent; // invitations its yes went to without a code
        std::string fault; // an invariant it broke, in words
        std::string refusal; // why its last user action was refused
    };

    World() : a(true), b(false) {
        static const auto idA = PeerIdentity::generate();
        static const auto idB = PeerIdentity::generate();
        static const auto valueA = PeerIdentity::freshValue();
        static const auto valueB = PeerIdentity::freshValue();
        a.pairing.greeted({idA->publicKey(), idB->publicKey(), valueA,
                           PeerIdentity::commitment(idB->publicKey(), valueB), &PeerIdentity::opens,
                           &PeerIdentity::verificationCode});
        b.pairing.greeted({idB->publicKey(), idA->publicKey(), valueB,
                           PeerIdentity::commitment(idA->publicKey(), valueA), &PeerIdentity::opens,
                           &PeerIdentity::verificationCode});
    }

    Side& side(char name) { return name == 'A' ? a : b; }
    Side& other(Side& one) { return &one == &a ? b : a; }
    std::deque<PairingMessage>& to(Side& one) { return &one == &a ? toA : toB; }
    bool closed() const { return !a.dropped.empty() || !b.dropped.empty(); }
    bool quiet() const { return toA.empty() && toB.empty(); }

    PeerPairing::Context context(Side& one) { return {now, one.limiter, one.remembers, one.quiet}; }

    void perform(Side& one, const PeerPairing::Result& result) {
        one.refusal = result.refusal;
        for (const auto& action : result.actions) {
            switch (action.kind) {
            case Kind::Send:
                if (action.message.yes)
                    one.yesSent.insert(action.message.invitation);
                to(other(one)).push_back(action.message);
                break;
            case Kind::Request:
                one.asked = true;
                break;
            case Kind::CodeReady:
                one.code = action.text;
                one.codeShown = true;
                break;
            case Kind::WaitUntil:
                one.wake = action.at;
                break;
            case Kind::StopWaiting:
                one.wake.reset();
                break;
            case Kind::Idle:
                one.wake.reset();
                one.codeShown = false;
                one.userSaidYes = false;
                break;
            case Kind::Connected: {
                one.connected = true;
                Side& peer = other(one);
                // Connected only on its user's yes to a code it showed, or where both remember
                // each other: this side now, the peer when its yes to this invitation went.
                const bool trusted = one.remembers && peer.yesSent.count(action.message.invitation) > 0;
                if (!one.userSaidYes && !trusted)
                    one.fault = "connected without its user's yes to a shown code, and without both remembering";
                break;
            }
            case Kind::Remember:
                one.remembered = true;
                if (!one.userSaidYes)
                    one.fault = "remembered a key its user did not accept";
                break;
            case Kind::Failed:
                one.failed = action.failure;
                break;
            case Kind::Withdrawn:
                one.withdrawn = action.failure;
                break;
            case Kind::Drop:
            case Kind::Ended:
                // The link closes on both sides.
                one.dropped = action.kind == Kind::Ended ? "declined the connection" : action.text;
                one.pairing.closed();
                other(one).pairing.closed();
                a.connected = b.connected = false;
                toA.clear();
                toB.clear();
                break;
            case Kind::Slowed:
                break;
            }
        }
    }

    // The first message on its way to `one` arrives; false when none is.
    bool deliverTo(Side& one) {
        auto& queue = to(one);
        if (queue.empty())
            return false;
        const PairingMessage message = queue.front();
        queue.pop_front();
        perform(one, one.pairing.received(context(one), message));
        return true;
    }

    void deliverAll() {
        while (deliverTo(a) || deliverTo(b)) {
        }
    }

    void wait(std::chrono::seconds seconds) {
        now += seconds;
        for (Side* one : {&a, &b})
            if (one->wake && *one->wake <= now) {
                one->wake.reset();
                perform(*one, one->pairing.tick(context(*one)));
            }
    }

    // A user's action; false when the pairing refused it.
    bool act(Side& one, const std::string& what, std::chrono::seconds answerTime = kAnswerTime) {
        const auto c = context(one);
        PeerPairing::Result result;
        if (what == "invite") {
            result = one.pairing.invite(c, answerTime);
        } else if (what == "cancel") {
            result = one.pairing.cancel(c);
        } else if (what == "reveal") {
            result = one.pairing.reveal(c);
        } else if (what == "accept") {
            const bool sawCode = one.codeShown;
            result = one.pairing.accept(c);
            if (!result.refused() && sawCode)
                one.userSaidYes = true;
        } else if (what == "decline") {
            result = one.pairing.decline(c, false);
        } else if (what == "busy") {
            result = one.pairing.decline(c, true);
        } else if (what == "forget") {
            one.remembers = false;
        }
        perform(one, result);
        return !result.refused();
    }

    // What holds in every world: never quiet with one side connected and the other not; the codes
    // the two screens showed are equal; a side connects only as the accept rule allows.
    std::string broken() const {
        if (!a.fault.empty())
            return "A " + a.fault;
        if (!b.fault.empty())
            return "B " + b.fault;
        if (!a.code.empty() && !b.code.empty() && a.code != b.code)
            return "the two screens showed different codes";
        if (!closed() && quiet() && a.connected != b.connected)
            return "quiet with one side connected and the other not";
        return {};
    }

    Side a;
    Side b;
    std::deque<PairingMessage> toA;
    std::deque<PairingMessage> toB;
    PairingLimiter::Clock::time_point now = PairingLimiter::Clock::time_point{} + std::chrono::hours(1);
};

} // namespace pairingtest
