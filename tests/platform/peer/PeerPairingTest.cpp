#include "platform/peer/PairingWorld.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace pairingtest;
using Message = PairingMessage;

// A script over a world. Steps: "A invite", "B reveal", "B accept", "A decline", "B busy", "A
// cancel", "A forgets", "A held" (its limiter holds its next value a minute), "A invite-long" (an invitation that waits an hour: a link that only
// invites), "B refused accept" (the pairing must refuse it), "B bare-accept 1" (a scripted peer's
// yes to invitation 1, alone), "deliver" (all, in the order sent), "to A" (the first message on its
// way to A), "wait 31"; and checks of what the users see at that moment: "A compares" / "A trusts"
// (whether the user is to compare the code), "A open" (not connected), "A asked" (its user was
// asked).
struct Pair : World {
    void step(const std::string& text) {
        SCOPED_TRACE(text);
        std::istringstream words(text);
        std::string who, what, more;
        words >> who >> what >> more;
        if (who == "deliver")
            return deliverAll();
        if (who == "to") {
            EXPECT_TRUE(deliverTo(side(what[0]))) << "nothing on its way";
            return;
        }
        if (who == "wait")
            return wait(std::chrono::seconds(std::stoi(what)));
        Side& one = side(who[0]);
        if (what == "held") {
            // Ten went unconfirmed just now: its next value waits a minute.
            for (int i = 0; i < 10; ++i)
                one.limiter.revealed(now);
        } else if (what == "forgets") {
            one.remembers = false;
        } else if (what == "invite-long") {
            EXPECT_TRUE(act(one, "invite", std::chrono::hours(1))) << one.refusal;
        } else if (what == "refused") {
            EXPECT_FALSE(act(one, more));
        } else if (what == "bare-accept") {
            to(other(one)).push_back({Message::Kind::Accept, static_cast<std::uint32_t>(std::stoul(more))});
        } else if (what == "compares") {
            EXPECT_TRUE(one.pairing.codeNeeded(one.remembers));
        } else if (what == "trusts") {
            EXPECT_FALSE(one.pairing.codeNeeded(one.remembers));
        } else if (what == "open") {
            EXPECT_FALSE(one.connected);
        } else if (what == "asked") {
            EXPECT_TRUE(one.asked);
        } else {
            EXPECT_TRUE(act(one, what)) << one.refusal;
        }
        EXPECT_EQ(broken(), "");
    }
};

// What each side ended with: connected, and whether it showed a code (the same on both when both
// did); a failure told to its user; a peer dropped for breaking the pairing (the link then closes
// on both sides).
struct Outcome {
    Outcome(bool connectedA = false, bool connectedB = false, bool codeA = false, bool codeB = false,
            std::optional<Failure> failedA = {}, std::optional<Failure> failedB = {},
            std::string droppedA = {})
        : connectedA(connectedA), connectedB(connectedB), codeA(codeA), codeB(codeB), failedA(failedA),
          failedB(failedB), droppedA(std::move(droppedA)) {}
    bool connectedA;
    bool connectedB;
    bool codeA;
    bool codeB;
    std::optional<Failure> failedA;
    std::optional<Failure> failedB;
    std::string droppedA;
};

struct Case {
    const char* name;
    bool aRemembersB;
    bool bRemembersA;
    std::vector<std::string> steps;
    Outcome outcome;
};

void run(const Case& c) {
    SCOPED_TRACE(c.name);
    Pair pair;
    pair.a.remembers = c.aRemembersB;
    pair.b.remembers = c.bRemembersA;
    for (const auto& step : c.steps)
        pair.step(step);
    const Outcome& want = c.outcome;
    EXPECT_EQ(pair.a.connected, want.connectedA);
    EXPECT_EQ(pair.b.connected, want.connectedB);
    EXPECT_EQ(!pair.a.code.empty(), want.codeA);
    EXPECT_EQ(!pair.b.code.empty(), want.codeB);
    EXPECT_EQ(pair.a.failed, want.failedA);
    EXPECT_EQ(pair.b.failed, want.failedB);
    EXPECT_EQ(pair.a.dropped, want.droppedA);
    EXPECT_TRUE(pair.b.dropped.empty()) << pair.b.dropped;
    // A key is remembered where its user compared the code and the link connected, never without a
    // code.
    for (const auto* side : {&pair.a, &pair.b}) {
        const bool connected = side == &pair.a ? want.connectedA : want.connectedB;
        const bool code = side == &pair.a ? want.codeA : want.codeB;
        if (connected && code) {
            EXPECT_TRUE(side->remembered);
        }
        if (!code) {
            EXPECT_FALSE(side->remembered);
        }
    }
}

// Who compares the code, and when a pairing connects. Only two devices that both remember each
// other's key connect without it; whenever one side compares, the other shows the same code and asks
// its user too, and nothing connects on one user's yes alone.
TEST(PeerPairing, OnlyDevicesThatRememberEachOtherSkipTheCode) {
    const Case cases[] = {
        {"strangers",
         false,
         false,
         {"A invite", "deliver", "B asked", "B compares", "B reveal", "deliver", "A compares", "B accept",
          "deliver", "A open", "A accept", "deliver"},
         {true, true, true, true}},
        {"both remember each other",
         true,
         true,
         {"A invite", "deliver", "B trusts", "B accept", "deliver"},
         {true, true, false, false}},
        {"A forgot B before the link (a restart), B invites",
         false,
         true,
         {"B invite", "deliver", "A compares", "A reveal", "deliver", "B compares", "A accept", "deliver",
          "B open", "B accept", "deliver"},
         {true, true, true, true}},
        {"A forgot B before the link (a restart), A invites",
         false,
         true,
         {"A invite", "deliver", "B compares", "B reveal", "deliver", "A compares", "B accept", "deliver",
          "A open", "A accept", "deliver"},
         {true, true, true, true}},
        {"A forgets with the link open, then invites",
         true,
         true,
         {"A forgets", "A invite", "deliver", "B compares", "B reveal", "deliver", "A compares", "A open",
          "B accept", "deliver", "A open", "A accept", "deliver"},
         {true, true, true, true}},
        {"B forgets with the link open, then A invites",
         true,
         true,
         {"B forgets", "A invite", "deliver", "B compares", "B reveal", "deliver", "A compares", "B accept",
          "deliver", "A open", "A accept", "deliver"},
         {true, true, true, true}},
        {"B forgets while invited",
         true,
         true,
         {"A invite", "deliver", "B trusts", "B forgets", "B compares", "B reveal", "deliver", "A compares",
          "B accept", "deliver", "A open", "A accept", "deliver"},
         {true, true, true, true}},
        // A's yes went with its invitation; A's user forgot B before B's yes came: A's yes no
        // longer counts, and both users compare.
        {"A forgets before B's yes comes",
         true,
         true,
         {"A invite", "deliver", "B accept", "A forgets", "deliver", "A compares", "A open", "B open",
          "A accept", "deliver", "B open", "B accept", "deliver"},
         {true, true, true, true}},
        {"invitations cross, A's arrives first",
         false,
         false,
         {"A invite", "B invite", "to B", "to A", "deliver", "A compares", "B compares", "A accept", "deliver",
          "B open", "B accept", "deliver"},
         {true, true, true, true}},
        {"invitations cross, B's arrives first",
         false,
         false,
         {"A invite", "B invite", "to A", "to B", "deliver", "A compares", "B compares", "B accept", "deliver",
          "A open", "A accept", "deliver"},
         {true, true, true, true}},
        {"invitations cross between devices that remember each other",
         true,
         true,
         {"A invite", "B invite", "to A", "to B", "deliver"},
         {true, true, false, false}},
        {"invitations cross where only A remembers B",
         true,
         false,
         {"B invite", "A invite", "to B", "to A", "deliver", "A compares", "B compares", "A accept", "deliver",
          "B open", "B accept", "deliver"},
         {true, true, true, true}},
        {"invitations cross where only A remembers B, B's user answers first",
         true,
         false,
         {"B invite", "A invite", "to B", "to A", "B accept", "deliver", "B open", "A open", "A accept",
          "deliver"},
         {true, true, true, true}},
        // A device that does not remember this one's key but says it does (another key under a known
        // identifier is such a device): its yes changes nothing.
        {"a stranger invites with its yes",
         false,
         true,
         {"B invite", "deliver", "A compares", "A reveal", "deliver", "B bare-accept 2", "deliver", "A open"},
         {false, false, true, true}},
        // A yes counts only on a screen that showed the code, or between devices that remember each
        // other: the pairing refuses any other, whatever a screen asks.
        {"a yes before the code is refused",
         false,
         false,
         {"A invite", "B refused accept", "deliver", "B refused accept", "B reveal", "deliver",
          "A accept", "deliver", "B open", "B accept", "deliver"},
         {true, true, true, true}},
        {"a yes of a side that remembers a peer that does not remember it is refused",
         false,
         true,
         {"A invite", "deliver", "B refused accept", "B reveal", "deliver", "B accept", "A accept", "deliver"},
         {true, true, true, true}},
    };
    for (const auto& c : cases)
        run(c);
}

// Each way a pairing ends without connecting: what the other user is told, and that an answer still
// on its way when the invitation ended is no fault of the peer and completes nothing.
TEST(PeerPairing, ADeclineAtEachStepConnectsNothingAndSaysWhy) {
    const Case cases[] = {
        {"B declines the invitation",
         false,
         false,
         {"A invite", "deliver", "B decline", "deliver"},
         {false, false, false, false, Failure::Declined}},
        {"B declines after seeing the code",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "B decline", "deliver"},
         {false, false, true, true, Failure::Declined}},
        // The invited user sees the code, accepts and waits: told in words that the inviting user
        // declined.
        {"A declines the code B accepted",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "B accept", "deliver", "A decline", "deliver"},
         {false, false, true, true, std::nullopt, Failure::Declined}},
        {"A declines the code before B answers",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "A decline", "deliver"},
         {false, false, true, true, std::nullopt, Failure::Declined}},
        {"A cancels before B answers", false, false, {"A invite", "deliver", "A cancel", "deliver"}, {}},
        {"B's yes crosses A's cancel",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "A cancel", "B accept", "deliver"},
         {false, false, true, true, std::nullopt, Failure::Declined}},
        // B's no crosses A's yes: A connected on B's earlier yes, and its no closes the link on both
        // sides, both told.
        {"B withdraws its yes while A accepts",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "B accept", "to A", "B decline", "A accept", "deliver"},
         {false, false, true, true, std::nullopt, std::nullopt, "declined the connection"}},
        // Both remember each other; B's yes with its value is on its way when A cancels.
        {"A cancels while a remembered B's yes is on its way",
         true,
         true,
         {"A invite", "deliver", "B accept", "A cancel", "deliver"},
         {false, false, false, false, std::nullopt, Failure::Declined}},
        // B's yes to A's first invitation arrives after A cancelled it and invited again.
        {"a yes to an earlier invitation completes no later one",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "B accept", "A cancel", "A invite", "to A", "A open",
          "deliver", "B asked", "A open"},
         {false, false, true, true, std::nullopt, Failure::Declined}},
        {"B never answers",
         false,
         false,
         {"A invite", "deliver", "wait 31", "deliver", "B open"},
         {false, false, false, false, Failure::TimedOut}},
        {"B's time starts again once the code is known",
         false,
         false,
         {"A invite", "deliver", "wait 20", "B reveal", "deliver", "wait 20", "B accept", "deliver",
          "A accept", "deliver"},
         {true, true, true, true}},
        {"B became busy",
         true,
         true,
         {"A invite", "deliver", "B busy", "deliver"},
         {false, false, false, false, Failure::Busy}},
        // A peer that says yes before either side could know the code leaves nothing to compare.
        {"a bare yes to an invitation",
         false,
         false,
         {"A invite", "B bare-accept 1", "deliver"},
         {false, false, false, false, std::nullopt, std::nullopt, "accepted without showing its code"}},
        {"a bare yes from a remembered device",
         true,
         true,
         {"A invite", "B bare-accept 1", "deliver"},
         {false, false, false, false, std::nullopt, std::nullopt, "accepted without showing its code"}},
        {"a bare yes to nothing",
         false,
         false,
         {"B bare-accept 1", "deliver"},
         {false, false, false, false, std::nullopt, std::nullopt, "accepted an invitation it never had"}},
    };
    for (const auto& c : cases)
        run(c);
}

// A time-out is told on each screen as it was: the user who left the other waiting is told that it
// did not answer, the other that its peer did not, whichever side's clock ended the invitation.
TEST(PeerPairing, ATimeOutBlamesTheUserWhoDidNotAnswer) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        Failure toldA;
        Failure toldB;
    } cases[] = {
        {"B never answers the invitation",
         {"A invite", "deliver", "wait 31", "deliver"},
         Failure::TimedOut,
         Failure::Unanswered},
        {"B never answers the code A accepted",
         {"A invite", "deliver", "B reveal", "deliver", "A accept", "deliver", "wait 31", "deliver"},
         Failure::TimedOut,
         Failure::Unanswered},
        {"A never answers the code B accepted",
         {"A invite", "deliver", "B reveal", "deliver", "B accept", "deliver", "wait 31", "deliver"},
         Failure::Unanswered,
         Failure::TimedOut},
        // B's yes is still on its way when A's time runs out: A could not know of it.
        {"A's time runs out while B's yes is on its way",
         {"A invite", "deliver", "B reveal", "deliver", "B accept", "wait 31", "deliver"},
         Failure::TimedOut,
         Failure::TimedOut},
        {"neither answers the code",
         {"A invite", "deliver", "B reveal", "deliver", "wait 31", "deliver"},
         Failure::TimedOut,
         Failure::Unanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        for (const auto& step : c.steps)
            pair.step(step);
        const auto told = [](const World::Side& side) { return side.failed ? side.failed : side.withdrawn; };
        EXPECT_EQ(told(pair.a), c.toldA);
        EXPECT_EQ(told(pair.b), c.toldB);
        EXPECT_FALSE(pair.a.connected || pair.b.connected);
    }
}

// The inviting user is told whose code waits: the peer's, once its user asked to see it, or this
// device's own.
TEST(PeerPairing, TheInvitingSideIsToldWhoseCodeWaits) {
    Pair peerHolds;
    for (const char* step : {"B held", "A invite", "deliver", "B reveal", "deliver"})
        peerHolds.step(step);
    EXPECT_TRUE(peerHolds.a.announced);
    EXPECT_TRUE(peerHolds.a.toldPeerHolds);

    Pair ownHeld;
    for (const char* step : {"A held", "A invite"})
        ownHeld.step(step);
    EXPECT_TRUE(ownHeld.a.announced);
    EXPECT_FALSE(ownHeld.a.toldPeerHolds);
}

// A link that only invites holds this user's screen for the answer time at most; while the room
// keeps the peer quiet (after this user's no, or no answer), its invitations are declined unasked,
// saying why: the device is free for others.
TEST(PeerPairing, AnInvitationHoldsTheInvitedDeviceOnlyForTheAnswerTime) {
    Pair pair;
    pair.step("A invite-long");
    pair.step("deliver");
    EXPECT_EQ(pair.b.pairing.phase(), PeerPairing::Phase::Invited);
    pair.step("wait 31");
    EXPECT_EQ(pair.b.pairing.phase(), PeerPairing::Phase::Available);
    EXPECT_EQ(pair.b.withdrawn, Failure::Unanswered);
    pair.step("deliver");
    EXPECT_EQ(pair.a.failed, Failure::TimedOut);

    // Quiet: declined unasked, and asked again once it is not.
    for (const auto why : {PeerPairing::Why::Declined, PeerPairing::Why::TimedOut}) {
        Pair again;
        again.b.quiet = why;
        again.step("A invite");
        again.step("deliver");
        again.step("deliver");
        EXPECT_FALSE(again.b.asked);
        EXPECT_EQ(again.b.pairing.phase(), PeerPairing::Phase::Available);
        EXPECT_EQ(again.a.failed, why == PeerPairing::Why::Declined ? Failure::Declined : Failure::TimedOut);
        again.b.quiet.reset();
        again.step("A invite");
        again.step("deliver");
        EXPECT_TRUE(again.b.asked);
    }

    // Busy is no answer of this user's: the peer may ask again at once.
    Pair busy;
    busy.step("A invite");
    busy.step("deliver");
    busy.step("B busy");
    busy.step("deliver");
    busy.b.asked = false;
    busy.step("A invite");
    busy.step("deliver");
    EXPECT_TRUE(busy.b.asked);
}

// A value that is not the one the greeting committed to ends the link.
TEST(PeerPairing, AValueNotCommittedToIsDropped) {
    Pair pair;
    pair.perform(pair.b, pair.b.pairing.received(pair.context(pair.b),
                                                 {Message::Kind::Invite, 1, PeerIdentity::freshValue()}));
    EXPECT_EQ(pair.b.dropped, "revealed a value it had not committed to");
    EXPECT_FALSE(pair.b.asked);
}

// The limiter holds a reveal to a device not known; the reveal goes by itself once it may, and the
// code shows then, on the synthetic clock.
TEST(PeerPairing, AHeldRevealGoesByItselfWhenTheLimiterLetsIt) {
    Pair pair;
    // Ten went unconfirmed 50 s ago: the next waits until one more is forgiven, 10 s from now.
    for (int i = 0; i < 10; ++i)
        pair.b.limiter.revealed(pair.now - std::chrono::seconds(50));
    pair.step("A invite");
    pair.step("deliver");
    pair.step("B reveal");
    // No value yet: only how long it waits, so that the invitation waits as long.
    ASSERT_EQ(pair.toA.size(), 1u);
    EXPECT_EQ(pair.toA.front().kind, Message::Kind::Hold);
    EXPECT_EQ(pair.toA.front().seconds, 10u);
    pair.step("deliver");
    ASSERT_TRUE(pair.b.wake);
    EXPECT_FALSE(pair.act(pair.b, "accept"));
    pair.step("wait 5");
    EXPECT_TRUE(pair.toA.empty());
    pair.step("wait 6");
    pair.step("deliver");
    EXPECT_FALSE(pair.a.code.empty());
    EXPECT_EQ(pair.a.code, pair.b.code);
    // A device it remembers never waits.
    Pair known;
    known.b.remembers = true;
    for (int i = 0; i < 10; ++i)
        known.b.limiter.revealed(known.now);
    known.step("A invite");
    known.step("deliver");
    known.step("B reveal");
    EXPECT_FALSE(known.toA.empty());
}

// A value the limiter holds back: when both users invite at once, the invitation held back (nothing
// of it went) gives way and its user is asked; the invitation lasts as long as the wait, on both
// sides; and the link is never dropped.
TEST(PeerPairing, AHeldValueGivesWayToTheOtherInvitationAndKeepsItOpen) {
    const Case cases[] = {
        {"B's held back, both invite",
         false,
         false,
         {"B held", "B invite", "A invite", "deliver", "B asked", "B reveal", "deliver", "wait 31", "A open",
          "wait 30", "deliver", "B accept", "A accept", "deliver"},
         {true, true, true, true}},
        {"A's held back, both invite",
         false,
         false,
         {"A held", "A invite", "B invite", "deliver", "A asked", "A reveal", "deliver", "wait 61", "deliver",
          "A accept", "B accept", "deliver"},
         {true, true, true, true}},
        {"A's held back, both invite, A's user says no",
         false,
         false,
         {"A held", "A invite", "B invite", "deliver", "A asked", "A decline", "deliver"},
         {false, false, false, false, std::nullopt, Failure::Declined}},
        {"the invited side's held back a minute",
         false,
         false,
         {"B held", "A invite", "deliver", "B reveal", "deliver", "wait 45", "A open", "wait 16", "deliver",
          "A accept", "B accept", "deliver"},
         {true, true, true, true}},
    };
    for (const auto& c : cases)
        run(c);
}

// While its user answers another device, the invited side answers busy unasked; the peer may ask
// again at once, and is asked once the other device is answered.
TEST(PeerPairing, WhileItsUserAnswersAnotherDeviceTheInvitedSideSaysBusy) {
    Pair pair;
    pair.step("A invite");
    auto busy = pair.context(pair.b);
    busy.busy = true;
    pair.b.busyWord = true; // this device's word, for its user
    pair.perform(pair.b, pair.b.pairing.received(busy, pair.toB.front()));
    pair.b.busyWord = false;
    pair.toB.erase(pair.toB.begin());
    EXPECT_FALSE(pair.b.asked);
    EXPECT_EQ(pair.b.pairing.phase(), PeerPairing::Phase::Available);
    pair.step("deliver");
    EXPECT_EQ(pair.a.failed, Failure::Busy);
    pair.step("A invite");
    pair.step("deliver");
    EXPECT_TRUE(pair.b.asked);
}

} // namespace

namespace {

// What one event did to one side: "refused", or the state it left the side in and what it did
// (">Kind" for a message sent, then what its user is told).
std::string outcomeOf(World::Side& side, const PeerPairing::Result& result) {
    if (result.refused())
        return "refused";
    std::string text = side.pairing.stateName();
    for (const auto& action : result.actions) {
        switch (action.kind) {
        case Kind::Send: {
            static const char* const names[] = {">Invite", ">Reveal", ">Accept", ">Decline", ">Hold"};
            text += std::string(" ") + names[static_cast<int>(action.message.kind)] + (action.message.yes ? "+yes" : "");
            break;
        }
        case Kind::Request:
            text += " request";
            break;
        case Kind::CodeReady:
            text += " code";
            break;
        case Kind::Connected:
            text += " connected";
            break;
        case Kind::Failed:
            text += " failed";
            break;
        case Kind::Withdrawn:
            text += " withdrawn";
            break;
        case Kind::Drop:
            return "drop: " + action.text;
        case Kind::Ended:
            return "ended: the peer declined";
        case Kind::Slowed:
            text += " slowed";
            break;
        case Kind::WaitUntil:
        case Kind::StopWaiting:
        case Kind::Idle:
        case Kind::Remember:
            break;
        }
    }
    return text;
}

struct StateCase {
    const char* state;
    char side;
    bool remembered; // both devices remember each other
    bool limited;    // the side's limiter holds its next value
    std::vector<std::string> script;
};

const char* const kEvents[] = {"invite",         "cancel",          "reveal",         "accept",
                               "decline",        "busy",            "tick early",     "tick late",
                               "peer invites",   "peer reveals",    "peer accepts",   "peer declines",
                               "peer reveals for no invitation", "peer holds"};

std::string runEvent(const StateCase& c, const std::string& event) {
    Pair world;
    world.a.remembers = world.b.remembers = c.remembered;
    World::Side& side = world.side(c.side);
    if (c.limited)
        for (int i = 0; i < 10; ++i)
            side.limiter.revealed(world.now);
    for (const auto& step : c.script)
        world.step(step);
    if (std::string(c.state) == "Greeting")
        side.pairing = PeerPairing(c.side == 'A', kAnswerTime);
    if (std::string(c.state) == "Closed")
        side.pairing.closed();
    const bool outbound = c.side == 'A';
    // The invitation under way is A's first; the peer's next of its own is numbered after it.
    const std::uint32_t current = 1;
    const std::uint32_t peersNext = outbound ? 2 : 3;
    const auto context = world.context(side);
    const Bytes peerValue = [&] {
        World fresh;
        fresh.act(fresh.side(c.side == 'A' ? 'B' : 'A'), "invite");
        return fresh.to(fresh.side(c.side)).front().value;
    }();
    using M = PairingMessage;
    PeerPairing::Result result;
    if (event == "tick early" || event == "tick late") {
        world.now += event == "tick early" ? std::chrono::seconds(1) : kAnswerTime + std::chrono::seconds(61);
        result = side.pairing.tick(world.context(side));
    } else if (event.rfind("peer ", 0) == 0) {
        M message;
        if (event == "peer invites")
            message = {M::Kind::Invite, peersNext, peerValue};
        else if (event == "peer reveals")
            message = {M::Kind::Reveal, current, peerValue};
        else if (event == "peer accepts")
            message = {M::Kind::Accept, current};
        else if (event == "peer declines")
            message = {M::Kind::Decline, current};
        else if (event == "peer holds") {
            message = {M::Kind::Hold, current};
            message.seconds = 50;
        }
        else
            message = {M::Kind::Reveal, 41, peerValue};
        result = side.pairing.received(context, message);
    } else {
        const std::string what = event;
        if (what == "invite")
            result = side.pairing.invite(context, kAnswerTime);
        else if (what == "cancel")
            result = side.pairing.cancel(context);
        else if (what == "reveal")
            result = side.pairing.reveal(context);
        else if (what == "accept")
            result = side.pairing.accept(context);
        else if (what == "decline")
            result = side.pairing.decline(context, false);
        else
            result = side.pairing.decline(context, true);
    }
    return outcomeOf(side, result);
}

// Each state meets each event: what it does, or that it refuses. Expected, per state, in the order
// of kEvents.
TEST(PeerPairing, EachStateAnswersEachEvent) {
    const StateCase states[] = {
        {"Greeting", 'B', false, false, {}},
        {"Available", 'B', false, false, {}},
        {"Inviting", 'A', false, false, {"A invite"}},
        {"Inviting (held)", 'A', false, true, {"A invite"}},
        {"Asked", 'B', false, false, {"A invite", "deliver"}},
        {"Asked (held)", 'B', false, true, {"A invite", "deliver", "B reveal"}},
        {"Comparing (invited)", 'B', false, false, {"A invite", "deliver", "B reveal"}},
        {"Comparing (inviting)", 'A', false, false, {"A invite", "deliver", "B reveal", "deliver"}},
        {"Answered (invited, compared)", 'B', false, false, {"A invite", "deliver", "B reveal", "B accept"}},
        {"Answered (invited, remembered)", 'B', true, false, {"A invite", "deliver", "B accept"}},
        {"Answered (inviting)", 'A', false, false, {"A invite", "deliver", "B reveal", "deliver", "A accept"}},
        {"Connected", 'A', false, false, {"A invite", "deliver", "B reveal", "deliver", "B accept", "deliver", "A accept", "deliver"}},
        {"Closed", 'B', false, false, {}},
    };
    const std::map<std::string, std::vector<std::string>> expected = {
        {"Greeting",
         {"refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "Greeting",
          "Greeting",
          "drop: paired before greeting",
          "drop: paired before greeting",
          "drop: paired before greeting",
          "drop: paired before greeting",
          "drop: paired before greeting",
          "drop: paired before greeting"}},
        {"Available",
         {"Inviting >Invite",
          "refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "Available",
          "Available",
          "Asked request",
          "drop: revealed for an invitation it never had",
          "drop: accepted an invitation it never had",
          "Available",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Inviting",
         {"refused",
          "Available >Decline",
          "refused",
          "refused",
          "Available >Decline",
          "Available >Decline",
          "Inviting",
          "Available >Decline failed",
          "Inviting",
          "Comparing code",
          "drop: accepted without showing its code",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "Inviting slowed"}},
        {"Inviting (held)",
         {"refused",
          "Available >Decline",
          "refused",
          "refused",
          "Available >Decline",
          "Available >Decline",
          "Inviting (held)",
          "Inviting >Invite",
          "Asked request",
          "Inviting (held)",
          "drop: accepted without showing its code",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Asked",
         {"refused",
          "refused",
          "Comparing >Reveal code",
          "refused",
          "Available >Decline",
          "Available >Decline",
          "Asked",
          "Available >Decline withdrawn",
          "drop: invited twice",
          "drop: revealed twice",
          "drop: accepted before this side showed its code",
          "Available withdrawn",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Asked (held)",
         {"refused",
          "refused",
          "Asked (held)",
          "refused",
          "Available >Decline",
          "Available >Decline",
          "Asked (held)",
          "Comparing >Reveal code",
          "drop: invited twice",
          "drop: revealed twice",
          "drop: accepted before this side showed its code",
          "Available withdrawn",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Comparing (invited)",
         {"refused",
          "refused",
          "Comparing",
          "Answered >Accept",
          "Available >Decline",
          "Available >Decline",
          "Comparing",
          "Available >Decline withdrawn",
          "drop: invited twice",
          "Comparing",
          "Comparing",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Comparing (inviting)",
         {"refused",
          "Available >Decline",
          "Comparing",
          "Answered >Accept",
          "Available >Decline",
          "Available >Decline",
          "Comparing",
          "Available >Decline failed",
          "drop: invited twice",
          "Comparing",
          "Comparing",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "Comparing"}},
        {"Answered (invited, compared)",
         {"refused",
          "refused",
          "refused",
          "Answered",
          "Available >Decline",
          "Available >Decline",
          "Answered",
          "Available >Decline failed",
          "drop: invited twice",
          "drop: revealed twice",
          "Connected connected",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Answered (invited, remembered)",
         {"refused",
          "refused",
          "refused",
          "Answered",
          "Available >Decline",
          "Available >Decline",
          "Answered",
          "Available >Decline failed",
          "drop: invited twice",
          "Comparing code",
          "Connected connected",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "drop: held an invitation it never had"}},
        {"Answered (inviting)",
         {"refused",
          "Available >Decline",
          "refused",
          "Answered",
          "Available >Decline",
          "Available >Decline",
          "Answered",
          "Available >Decline failed",
          "drop: invited twice",
          "drop: revealed twice",
          "Connected connected",
          "Available failed",
          "drop: revealed for an invitation it never had",
          "Answered"}},
        {"Connected",
         {"refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "Connected",
          "Connected",
          "drop: invited while connected",
          "drop: revealed after connecting",
          "drop: accepted twice",
          "ended: the peer declined",
          "drop: revealed for an invitation it never had",
          "Connected"}},
        {"Closed",
         {"refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "Closed",
          "Closed",
          "refused",
          "refused",
          "refused",
          "refused",
          "refused",
          "refused"}},
    };
    for (const auto& c : states) {
        const auto& want = expected.at(c.state);
        ASSERT_EQ(want.size(), std::size(kEvents));
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(runEvent(c, kEvents[i]), want[i]) << c.state << ", " << kEvents[i];
    }
}

} // namespace
