#pragma once

#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/pairing/PeerPairing.hpp"

#include <algorithm>
#include <optional>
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

// A few invitation numbers, in a vector: a search copies worlds by the million, and a copy of an
// empty vector allocates nothing.
struct Numbers {
    std::vector<std::uint32_t> items;
    void insert(std::uint32_t number) {
        if (!count(number))
            items.push_back(number);
    }
    std::size_t count(std::uint32_t number) const {
        return std::find(items.begin(), items.end(), number) != items.end() ? 1 : 0;
    }
};
// What is on its way to one side, in order (a vector for the same reason).
using Queue = std::vector<PairingMessage>;

// Two devices' pairings of one link (A opened it), joined by a wire that keeps each direction in
// order and holds what was sent until the script delivers it, on a clock that moves only when the
// script says so. Each side remembers the other's key or not, as the remembered keys would say.
// `honest`: both sides are this program, so neither may drop the other. Copyable: a search of every
// order of events branches by copying the world.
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
        bool saidYesBeforeEnd = false; // userSaidYes as the last invitation ended here
        bool connected = false;
        bool asked = false; // its user was asked to answer an invitation
        bool remembered = false; // it remembered the peer's key on connecting
        std::optional<Failure> failed;
        std::optional<Failure> withdrawn;
        std::string dropped;
        std::optional<PairingLimiter::Clock::time_point> wake;
        Numbers yesSent; // invitations its yes went to without a code
        std::optional<std::uint32_t> pending; // its invitation that went and has not ended here
        Numbers handled; // the peer's invitations it answered or put to its user
        std::uint32_t delivering = 0; // the invitation of the message being taken in
        bool busyWord = false; // its user said busy, in the action under way
        // Until when its user was told the code waits, for the invitation under way.
        std::optional<PairingLimiter::Clock::time_point> announced;
        bool toldPeerHolds = false; // the last wait its user was told of is the peer's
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
    Queue& to(Side& one) { return &one == &a ? toA : toB; }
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
                if (action.message.kind == PairingMessage::Kind::Invite) {
                    one.pending = action.message.invitation;
                    one.announced.reset();
                }
                else if (action.message.kind == PairingMessage::Kind::Decline && one.pending == action.message.invitation)
                    one.pending.reset();
                if (action.message.kind == PairingMessage::Kind::Decline &&
                    action.message.why == PairingMessage::Why::Busy && !one.busyWord)
                    one.fault = "answered busy without its user's word";
                // An invitation lasts as long as the wait this side's user was told of (where the
                // peer's wait had not reached it yet, its time may run out first).
                if (action.message.kind == PairingMessage::Kind::Decline &&
                    action.message.why == PairingMessage::Why::TimedOut && one.announced && now <= *one.announced)
                    one.fault = "ended an invitation by time within the wait its user was told of";
                one.handled.insert(action.message.invitation);
                to(other(one)).push_back(action.message);
                break;
            case Kind::Request:
                one.announced.reset();
                one.asked = true;
                one.handled.insert(one.delivering);
                break;
            case Kind::CodeReady:
                one.announced.reset();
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
                one.saidYesBeforeEnd = one.userSaidYes;
                one.userSaidYes = false;
                one.pending.reset();
                break;
            case Kind::Connected: {
                one.connected = true;
                one.pending.reset();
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
            case Kind::Withdrawn:
                (action.kind == Kind::Failed ? one.failed : one.withdrawn) = action.failure;
                if (action.failure == Failure::Unanswered && one.saidYesBeforeEnd)
                    one.fault = "told its user it did not answer, after its yes";
                break;
            case Kind::Drop:
            case Kind::Ended:
                if (action.kind == Kind::Drop && honest)
                    one.fault = "dropped an honest peer: " + action.text;
                // The link closes on both sides.
                one.dropped = action.kind == Kind::Ended ? "declined the connection" : action.text;
                a.pending.reset();
                b.pending.reset();
                one.pairing.closed();
                other(one).pairing.closed();
                a.connected = b.connected = false;
                toA.clear();
                toB.clear();
                break;
            case Kind::Slowed:
                one.announced = now + action.wait;
                one.toldPeerHolds = action.claimed;
                break;
            }
        }
    }

    // The side's pairing takes an event: a closed one does nothing, and stays closed.
    template <class Event> void take(Side& one, Event&& event) {
        const bool wasClosed = one.pairing.phase() == PeerPairing::Phase::Closed;
        settle(one, wasClosed, event());
    }
    void settle(Side& one, bool wasClosed, const PeerPairing::Result& result) {
        if (wasClosed && (!result.actions.empty() || one.pairing.phase() != PeerPairing::Phase::Closed))
            one.fault = "acted after its link closed";
        perform(one, result);
    }

    // The first message on its way to `one` arrives; false when none is.
    bool deliverTo(Side& one) {
        auto& queue = to(one);
        if (queue.empty())
            return false;
        const PairingMessage message = queue.front();
        queue.erase(queue.begin());
        one.delivering = message.invitation;
        take(one, [&] { return one.pairing.received(context(one), message); });
        return true;
    }

    // The side's own timer fires (the clock moves on to it when it is due later); false when it has
    // none.
    bool fire(Side& one) {
        if (!one.wake)
            return false;
        now = std::max(now, *one.wake);
        one.wake.reset();
        take(one, [&] { return one.pairing.tick(context(one)); });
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
                take(*one, [&] { return one->pairing.tick(context(*one)); });
            }
    }

    // A user's action on a pairing alone; act() carries out what it decided.
    static PeerPairing::Result userAction(PeerPairing& pairing, const PeerPairing::Context& c, const std::string& what,
                                          std::chrono::seconds answerTime = kAnswerTime) {
        if (what == "invite")
            return pairing.invite(c, answerTime);
        if (what == "cancel")
            return pairing.cancel(c);
        if (what == "reveal")
            return pairing.reveal(c);
        if (what == "accept")
            return pairing.accept(c);
        if (what == "decline" || what == "busy")
            return pairing.decline(c, what == "busy");
        return {};
    }

    // Whether the side's pairing takes the action, tried on a copy of it alone: a search tries each
    // action everywhere, most are refused, and a copy of the world costs far more.
    bool takes(const Side& one, const std::string& what) const {
        PeerPairing pairing = one.pairing;
        PairingLimiter limiter = one.limiter;
        return !userAction(pairing, {now, limiter, one.remembers}, what).refused();
    }

    // A user's action ("forget": its device forgets the peer's key); false when the pairing refused
    // it.
    bool act(Side& one, const std::string& what, std::chrono::seconds answerTime = kAnswerTime) {
        const bool wasClosed = one.pairing.phase() == PeerPairing::Phase::Closed;
        const bool sawCode = one.codeShown;
        one.busyWord = what == "busy";
        PeerPairing::Result result;
        if (what == "forget")
            one.remembers = false;
        else
            result = userAction(one.pairing, context(one), what, answerTime);
        if (what == "accept" && !result.refused() && sawCode)
            one.userSaidYes = true;
        settle(one, wasClosed, result);
        one.busyWord = false;
        return !result.refused();
    }

    // What holds in every world: never quiet with one side connected and the other not; the codes
    // the two screens showed are equal; a side connects only as the accept rule allows; once
    // quiet, every invitation that reached the peer was answered there or put to its user; busy is
    // answered only on that user's word; a closed link does nothing more.
    std::string broken() const {
        if (!a.fault.empty())
            return "A " + a.fault;
        if (!b.fault.empty())
            return "B " + b.fault;
        if (!a.code.empty() && !b.code.empty() && a.code != b.code)
            return "the two screens showed different codes";
        if (!closed() && quiet() && a.connected != b.connected)
            return "quiet with one side connected and the other not";
        if (!closed() && quiet()) {
            if (a.pending && !b.handled.count(*a.pending))
                return "B left A's invitation unanswered and did not ask its user";
            if (b.pending && !a.handled.count(*b.pending))
                return "A left B's invitation unanswered and did not ask its user";
        }
        return {};
    }

    bool honest = false;
    Side a;
    Side b;
    Queue toA;
    Queue toB;
    PairingLimiter::Clock::time_point now = PairingLimiter::Clock::time_point{} + std::chrono::hours(1);
};

} // namespace pairingtest
