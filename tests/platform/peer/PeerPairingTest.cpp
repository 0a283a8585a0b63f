#include "platform/peer/PeerPairing.hpp"

#include "platform/peer/PeerIdentity.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vx::platform::peer::Bytes;
using vx::platform::peer::Frame;
using vx::platform::peer::FrameKind;
using vx::platform::peer::FrameReader;
using vx::platform::peer::PairingLimiter;
using vx::platform::peer::PeerIdentity;
using vx::platform::peer::PeerPairing;
using vx::platform::peer::PeerWire;
using Kind = PeerPairing::Action::Kind;
using Failure = PeerPairing::Failure;

constexpr auto kAnswerTime = std::chrono::seconds(30);

// Two devices' pairings of one link, joined by a wire that holds what each sent until the script
// delivers it, on a clock that moves only when the script says so. A is the side that opened the
// link. Each side remembers the other's key or not, as the remembered keys would say.
struct Pair {
    struct Side {
        explicit Side(bool outbound) : pairing(outbound) {}
        PeerPairing pairing;
        PairingLimiter limiter;
        bool remembers = false;
        std::string code;
        bool connected = false;
        bool asked = false; // its user was asked to answer an invitation
        std::optional<Failure> failed;
        std::string dropped;
        std::optional<PairingLimiter::Clock::time_point> wake;
    };

    Pair() : a(true), b(false) {
        const auto idA = PeerIdentity::generate();
        const auto idB = PeerIdentity::generate();
        const auto valueA = PeerIdentity::freshValue();
        const auto valueB = PeerIdentity::freshValue();
        a.pairing.keys(idA->publicKey(), idB->publicKey());
        b.pairing.keys(idB->publicKey(), idA->publicKey());
        a.pairing.ownValue(valueA);
        b.pairing.ownValue(valueB);
        a.pairing.peerCommitment(PeerIdentity::commitment(idB->publicKey(), valueB));
        b.pairing.peerCommitment(PeerIdentity::commitment(idA->publicKey(), valueA));
        a.pairing.greeted();
        b.pairing.greeted();
    }

    Side& side(char name) { return name == 'A' ? a : b; }
    Side& other(Side& one) { return &one == &a ? b : a; }

    PeerPairing::Context context(Side& one) { return {now, one.limiter, one.remembers}; }

    void perform(Side& one, const PeerPairing::Actions& actions) {
        for (const auto& action : actions) {
            switch (action.kind) {
            case Kind::Send:
                wire.push_back({&other(one), action.frame});
                break;
            case Kind::Request:
                one.asked = true;
                break;
            case Kind::CodeReady:
                one.code = action.text;
                break;
            case Kind::WaitUntil:
                one.wake = action.at;
                break;
            case Kind::StopWaiting:
            case Kind::Idle:
                one.wake.reset();
                break;
            case Kind::Connected:
                one.connected = true;
                break;
            case Kind::Failed:
                one.failed = action.failure;
                break;
            case Kind::Drop:
                one.dropped = action.text;
                one.pairing.closed();
                break;
            case Kind::Slowed:
            case Kind::Available:
                break;
            }
        }
    }

    // One record reaches its side: its frames are handled together.
    void arrive(Side& to, const Bytes& record) {
        if (to.pairing.phase() == PeerPairing::Phase::Closed)
            return;
        FrameReader reader(1 << 20);
        reader.feed(record.data(), record.size());
        Frame frame;
        while (reader.next(frame))
            perform(to, to.pairing.received(context(to), frame.kind, frame.payload));
        to.pairing.settle();
    }

    // The first record on its way to `to` arrives.
    void deliverTo(Side& to) {
        for (auto record = wire.begin(); record != wire.end(); ++record)
            if (record->to == &to) {
                const Bytes bytes = record->bytes;
                wire.erase(record);
                arrive(to, bytes);
                return;
            }
        ADD_FAILURE() << "nothing on its way";
    }

    void deliverAll() {
        while (!wire.empty()) {
            auto record = wire.front();
            wire.pop_front();
            arrive(*record.to, record.bytes);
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

    // One step of a script: "A invite", "B reveal", "B accept", "A decline", "B busy", "A cancel",
    // "A forgets", "B bare-accept" (a scripted peer's yes, alone), "deliver" (all, in the order
    // sent), "to A" (the first record on its way to A), "wait 31"; and checks of what the users see
    // at that moment: "A compares" / "A trusts" (whether the user is to compare the code), "A open"
    // (not connected).
    void step(const std::string& text) {
        SCOPED_TRACE(text);
        std::istringstream words(text);
        std::string who, what;
        words >> who >> what;
        if (who == "deliver")
            return deliverAll();
        if (who == "to")
            return deliverTo(side(what[0]));
        if (who == "wait")
            return wait(std::chrono::seconds(std::stoi(what)));
        Side& one = side(who[0]);
        std::string refusal;
        PeerPairing::Actions actions;
        if (what == "invite") {
            perform(one, one.pairing.invite(context(one), kAnswerTime));
        } else if (what == "reveal") {
            EXPECT_TRUE(one.pairing.reveal(context(one), actions));
            perform(one, actions);
        } else if (what == "accept") {
            EXPECT_TRUE(one.pairing.accept(context(one), actions, refusal)) << refusal;
            perform(one, actions);
        } else if (what == "decline") {
            perform(one, one.pairing.decline(false));
        } else if (what == "busy") {
            perform(one, one.pairing.decline(true));
        } else if (what == "cancel") {
            perform(one, one.pairing.cancel());
        } else if (what == "forgets") {
            one.remembers = false;
        } else if (what == "bare-accept") {
            wire.push_back({&other(one), PeerWire::encode(FrameKind::Accept)});
        } else if (what == "compares") {
            EXPECT_TRUE(one.pairing.codeNeeded(one.remembers));
        } else if (what == "trusts") {
            EXPECT_FALSE(one.pairing.codeNeeded(one.remembers));
        } else if (what == "open") {
            EXPECT_FALSE(one.connected);
        } else {
            ADD_FAILURE() << "no such step";
        }
    }

    struct Record {
        Side* to;
        Bytes bytes;
    };
    Side a;
    Side b;
    std::deque<Record> wire;
    PairingLimiter::Clock::time_point now = PairingLimiter::Clock::time_point{} + std::chrono::hours(1);
};

// What each side ended with: connected, and whether it showed a code (the same on both when both
// did); a failure told to its user; a peer dropped for breaking the pairing.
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
    if (!pair.a.code.empty() && !pair.b.code.empty()) {
        EXPECT_EQ(pair.a.code, pair.b.code);
    }
    EXPECT_EQ(pair.a.failed, want.failedA);
    EXPECT_EQ(pair.b.failed, want.failedB);
    EXPECT_EQ(pair.a.dropped, want.droppedA);
    EXPECT_TRUE(pair.b.dropped.empty()) << pair.b.dropped;
}

// Who compares the code, and when a pairing connects. Only two devices that both remember each
// other's key connect without it; whenever one side compares, the other shows the same code and asks
// its user too, and nothing connects on one user's yes alone.
TEST(PeerPairing, OnlyDevicesThatRememberEachOtherSkipTheCode) {
    const Case cases[] = {
        {"strangers",
         false,
         false,
         {"A invite", "deliver", "B compares", "B reveal", "deliver", "A compares", "B accept", "deliver",
          "A open", "A accept", "deliver"},
         {true, true, true, true}},
        {"both remember each other",
         true,
         true,
         {"A invite", "deliver", "B trusts", "B accept", "deliver"},
         {true, true, true, true}},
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
        {"invitations cross, A's arrives first",
         false,
         false,
         {"A invite", "B invite", "to B", "to A", "A compares", "B compares", "A accept", "deliver", "B open",
          "B accept", "deliver"},
         {true, true, true, true}},
        {"invitations cross, B's arrives first",
         false,
         false,
         {"A invite", "B invite", "to A", "to B", "A compares", "B compares", "B accept", "deliver", "A open",
          "A accept", "deliver"},
         {true, true, true, true}},
        {"invitations cross between devices that remember each other",
         true,
         true,
         {"A invite", "B invite", "to A", "to B"},
         {true, true, true, true}},
        {"invitations cross where only A remembers B",
         true,
         false,
         {"B invite", "A invite", "to B", "to A", "A compares", "B compares", "A accept", "deliver", "B open",
          "B accept", "deliver"},
         {true, true, true, true}},
        // B's yes with its crossing invitation stood for A remembering it: it does not count once
        // B's user compares.
        {"invitations cross where only A remembers B, B's user answers first",
         true,
         false,
         {"B invite", "A invite", "to B", "to A", "B accept", "deliver", "B open", "A open", "A accept",
          "deliver"},
         {true, true, true, true}},
        // A device that does not remember this one's key but says it does (another key under a known
        // identifier is such a device): its yes with its invitation changes nothing.
        {"a stranger invites with its yes",
         false,
         true,
         {"B invite", "deliver", "A compares", "A reveal", "deliver", "B bare-accept", "deliver", "A open"},
         {false, false, true, true}},
        // An invited side that accepts without asking to see the code sends its value with its yes:
        // the inviting side, which does not remember it, shows the code and waits for its own user.
        {"an Accept without a reveal",
         false,
         false,
         {"A invite", "deliver", "B accept", "deliver", "A compares", "A open", "A accept", "deliver"},
         {true, true, true, true}},
    };
    for (const auto& c : cases)
        run(c);
}

// Each way a pairing ends without connecting: what the other user is told, and that a yes still on
// its way when the invitation ended is no fault of the peer.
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
        {"A declines the code B accepted",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "B accept", "deliver", "A decline", "deliver"},
         {false, false, true, true, std::nullopt, Failure::Declined}},
        {"A cancels before B answers", false, false, {"A invite", "deliver", "A cancel", "deliver"}, {}},
        {"B's yes crosses A's cancel",
         false,
         false,
         {"A invite", "deliver", "B reveal", "deliver", "A cancel", "B accept", "deliver"},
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
         {"A invite", "B bare-accept", "deliver"},
         {false, false, false, false, std::nullopt, std::nullopt, "accepted without showing its code"}},
        {"a bare yes to nothing",
         false,
         false,
         {"B bare-accept", "deliver"},
         {false, false, false, false, std::nullopt, std::nullopt, "accepted an invitation it never had"}},
    };
    for (const auto& c : cases)
        run(c);
}

// A device that remembers the other may accept at once; one whose key it does not remember may
// not, however its identifier reads.
TEST(PeerPairing, ABareYesIsTakenOnlyFromARememberedKey) {
    for (const bool remembered : {true, false}) {
        SCOPED_TRACE(remembered);
        Pair pair;
        pair.a.remembers = remembered;
        pair.step("A invite");
        pair.step("B bare-accept");
        pair.step("deliver");
        EXPECT_EQ(pair.a.connected, remembered);
        EXPECT_EQ(pair.a.dropped.empty(), remembered);
    }
}

// A value that is not the one the greeting committed to ends the link.
TEST(PeerPairing, AValueNotCommittedToIsDropped) {
    Pair pair;
    pair.step("A invite");
    pair.wire.clear();
    pair.perform(
        pair.b, pair.b.pairing.received(pair.context(pair.b), FrameKind::Invite, PeerIdentity::freshValue()));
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
    EXPECT_TRUE(pair.wire.empty());
    ASSERT_TRUE(pair.b.wake);
    pair.step("wait 5");
    EXPECT_TRUE(pair.wire.empty());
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
    EXPECT_FALSE(known.wire.empty());
}

} // namespace
