#include "PeerTestSupport.hpp"
#include "support/TestClock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace peerturns {

using namespace peertest;

// This device's user: one request on the screen at a time, answered only when the test says.
struct User : Recorder {
    std::string shown;
    std::vector<std::string> told; // what failures said
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession& s, const PeerPairingNews& news) override {
        Recorder::sessionDidReceiveConnectionRequestFromPeer(s, news);
        shown = news.peerID;
    }
    void session(PeerSession& s, const std::string& peer, PeerConnectionState state) override {
        Recorder::session(s, peer, state);
        if (peer == shown && state != PeerConnectionState::Connecting)
            shown.clear();
    }
    void sessionConnectionWithPeerFailed(PeerSession& s, const std::string& peer,
                                         const vx::platform::foundation::Error& error) override {
        Recorder::sessionConnectionWithPeerFailed(s, peer, error);
        told.push_back(error.localizedDescription());
    }
    void decline(PeerSession& s) { s.denyConnectionFromPeer(std::exchange(shown, {})); }
};

const Bytes kValue(PeerIdentity::kValueLength, 0x42);

// Scripted devices linking to a session, each from an address of its own choosing.
struct Crowd {
    PeerSession& session;
    User& user;
    std::vector<std::unique_ptr<RawPeer>> peers;

    RawPeer& link(const std::string& from, const std::string& id) {
        peers.push_back(std::make_unique<RawPeer>(session.port(), true, from));
        EXPECT_FALSE(peers.back()->greet(kSessionID, id, "Stranger " + id, kValue).empty());
        EXPECT_TRUE(waitFor([&] { return user.saw(id, PeerConnectionState::Available); }));
        return *peers.back();
    }
    // The answer to an invitation that was not put to the user; empty when it was.
    std::optional<PairingMessage> refused(RawPeer& peer, std::uint32_t invitation) {
        const auto asked = user.requests.size();
        peer.write(inviteFrame(invitation, kValue));
        if (!waitFor([&] { return peer.moreCame() || user.requests.size() > asked; }) || !peer.moreCame())
            return std::nullopt;
        const auto frame = peer.readFrame();
        if (!frame || frame->kind != FrameKind::Decline)
            return std::nullopt;
        return PairingMessage::parse(PairingMessage::Kind::Decline, frame->payload);
    }
};

void expectBusy(const std::optional<PairingMessage>& answer, const char* who) {
    ASSERT_TRUE(answer) << who << " was put to the user, or not answered";
    EXPECT_EQ(answer->why, PairingMessage::Why::Busy) << who << " was not told it is busy";
    EXPECT_GT(answer->seconds, 0u) << who << " was not told when to try again";
}

// A stranger left unanswered links again with a fresh key right away, from its own address and a
// new one, while a genuine device waits: when the quiet after the stranger ends, the device that
// was turned away first is asked, not the fastest to invite again, nor the address just left
// unanswered. Every device turned away is told it is busy, and when to try again.
TEST(PeerTurns, StrangersTurnedAwayTakeTurnsInTheOrderTheyCame) {
    vx::tests::TestClock clock;
    User user;
    auto a = openSession(user, "Alpha");
    Crowd crowd{*a, user, {}};
    const auto answerTime = loopbackOptions().answerTime;

    RawPeer& first = crowd.link("127.0.0.2", "901");
    first.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    RawPeer& genuine = crowd.link("127.0.0.3", "902");
    ASSERT_NO_FATAL_FAILURE(expectBusy(crowd.refused(genuine, 1), "a device while another is shown"));

    clock.advance(answerTime);
    ASSERT_TRUE(waitFor([&] { return user.shown.empty(); }));
    RawPeer& again = crowd.link("127.0.0.2", "903");
    ASSERT_NO_FATAL_FAILURE(expectBusy(crowd.refused(again, 1), "a fresh key from the address unanswered"));
    RawPeer& later = crowd.link("127.0.0.4", "904");
    ASSERT_NO_FATAL_FAILURE(expectBusy(crowd.refused(later, 1), "a stranger during the quiet"));

    clock.advance(answerTime);
    ASSERT_NO_FATAL_FAILURE(expectBusy(crowd.refused(later, 3), "a stranger that came later"));
    ASSERT_NO_FATAL_FAILURE(expectBusy(crowd.refused(again, 3), "the address left unanswered"));
    EXPECT_EQ(user.requests.size(), 1u);
    genuine.write(inviteFrame(3, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "902"; }))
        << "the device that waited longest was not asked";
}

// A device found announced on the network is a stranger to this user's screen until this user taps
// it; a device this user invited is asked past the strangers' quiet. An address that invites again
// and again while refused is answered no faster than once a second.
TEST(PeerTurns, OnlyADeviceThisUserInvitedSkipsTheStrangersQuiet) {
    vx::tests::TestClock clock;
    User user;
    User other;
    auto a = openSession(user, "Alpha");
    auto c = openSession(other, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, user, *c, other));
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, other, *a, user));
    ASSERT_TRUE(a->isFoundPeer(c->peerID()));
    Crowd crowd{*a, user, {}};

    RawPeer& stranger = crowd.link("127.0.0.2", "901");
    stranger.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    user.decline(*a);

    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return other.failures.size() == 1; }));
    EXPECT_EQ(other.failures[0].second, PeerSession::Busy) << "an announced device skipped the quiet";
    EXPECT_EQ(user.requests.size(), 1u);

    // This user taps it; it says no, then invites back.
    a->connectToPeer(c->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return other.shown == a->peerID(); }));
    other.decline(*c);
    ASSERT_TRUE(waitFor([&] { return user.failures.size() == 1; }));
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == c->peerID(); })) << "the device this user invited waits";
    user.decline(*a);

    // Ten invitations at once from a refused address: a few answered now, the rest one a second.
    RawPeer& insistent = crowd.link("127.0.0.5", "905");
    Bytes burst;
    for (std::uint32_t invitation = 1; invitation < 20; invitation += 2) {
        const auto frame = inviteFrame(invitation, kValue);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    insistent.write(burst);
    const auto free = PeerRoom::kFreeRefusals + 1;
    for (std::size_t i = 0; i < free; ++i) {
        const auto answer = insistent.readFrame();
        ASSERT_TRUE(answer && answer->kind == FrameKind::Decline);
    }
    EXPECT_FALSE(insistent.moreCame()) << "every refusal was answered at once";
    for (std::size_t i = free; i < 10; ++i) {
        clock.advance(PeerRoom::kRefusalSpacing);
        const auto answer = insistent.readFrame();
        ASSERT_TRUE(answer && answer->kind == FrameKind::Decline);
        EXPECT_FALSE(insistent.moreCame());
    }
}

// A stranger declined from an address does not keep a remembered device at the same address (one
// host, a NAT) from being asked.
TEST(PeerTurns, TheAddressQuietIsForStrangersOnly) {
    vx::tests::TestClock clock;
    User user;
    User other;
    auto options = loopbackOptions();
    std::string remembered;
    options.isKnownPeer = [&](const std::string& key) { return key == remembered; };
    auto a = openSession(user, "Alpha", options);
    auto c = openSession(other, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, other, *a, user));
    remembered = a->fingerprintForPeer(c->peerID());
    PeerSession::trustChanged();
    Crowd crowd{*a, user, {}};

    RawPeer& stranger = crowd.link("127.0.0.1", "901");
    stranger.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    user.decline(*a);

    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == c->peerID() || !other.failures.empty(); }));
    EXPECT_EQ(user.shown, c->peerID()) << "the remembered device was refused for a stranger's address";
}

// A device turned away while this user is away is told the truth in words: busy, and when to try
// again; and a session connected with another device answers busy itself, asking nobody.
TEST(PeerTurns, ADeviceTurnedAwayIsToldItIsBusyAndWhenToTryAgain) {
    vx::tests::TestClock clock;
    User user;
    User other;
    User third;
    auto a = openSession(user, "Alpha");
    auto c = openSession(other, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, other, *a, user));
    Crowd crowd{*a, user, {}};

    RawPeer& stranger = crowd.link("127.0.0.2", "901");
    stranger.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    clock.advance(loopbackOptions().answerTime);
    ASSERT_TRUE(waitFor([&] { return user.shown.empty(); }));

    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !other.failures.empty(); }));
    EXPECT_EQ(other.failures[0].second, PeerSession::Busy);
    EXPECT_EQ(other.told[0], c->displayNameForPeer(a->peerID()) + " is busy; try again in 30 s.");

    // Connected with C: B's invitation is answered busy by the session, not put to the user.
    clock.advance(loopbackOptions().answerTime);
    ASSERT_NO_FATAL_FAILURE(connectPair(*c, other, *a, user));
    auto b = openSession(third, "Bravo");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*b, third, *a, user));
    const auto asked = user.requests.size();
    b->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !third.failures.empty() || user.requests.size() > asked; }));
    EXPECT_EQ(user.requests.size(), asked) << "the connected user was asked";
    ASSERT_FALSE(third.failures.empty());
    EXPECT_EQ(third.told[0], b->displayNameForPeer(a->peerID()) + " is busy with another device.");
}

// A device this user invited says its code waits, and says so again: the invitation waits for the
// first word only, then ends by its own time; the second is refused, and the log says why.
TEST(PeerTurns, AnInvitationWaitsForOneAnnouncedWaitOnly) {
    struct Case {
        std::uint32_t first, second; // the waits announced, in seconds
        std::chrono::seconds between;
    };
    const auto answerTime = std::chrono::duration_cast<std::chrono::seconds>(loopbackOptions().answerTime);
    for (const Case& c : {Case{600, 600, std::chrono::seconds(500)}, Case{0, 0, std::chrono::seconds(20)}}) {
        SCOPED_TRACE("Hold(" + std::to_string(c.first) + ") then Hold(" + std::to_string(c.second) + ")");
        vx::tests::TestClock clock;
        StderrCapture log;
        User user;
        auto a = openSession(user, "Alpha");
        RawPeer device{RawPeer::Listening{}};
        a->addPeer({"127.0.0.1", device.port()});
        ASSERT_TRUE(device.accept());
        ASSERT_FALSE(device.answer(kSessionID, "950", "Device").empty());
        ASSERT_TRUE(waitFor([&] { return user.saw("950", PeerConnectionState::Available); }));
        a->connectToPeer("950", answerTime);
        const auto invitation = device.readFrame();
        ASSERT_TRUE(invitation && invitation->kind == FrameKind::Invite);
        const auto number =
            PairingMessage::parse(PairingMessage::Kind::Invite, invitation->payload)->invitation;
        const auto hold = [&](std::uint32_t wait) {
            PairingMessage message{PairingMessage::Kind::Hold, number};
            message.seconds = wait;
            device.write(PeerWire::encode(FrameKind::Hold, message.payload()));
        };
        hold(c.first);
        ASSERT_TRUE(waitFor([&] { return !user.slowed.empty(); }));
        EXPECT_EQ(user.slowed[0].second, std::chrono::seconds(c.first));
        clock.advance(c.between);
        hold(c.second);
        ASSERT_TRUE(waitFor([&] { return log.count("announced its wait for this invitation already") == 1; }))
            << "a second wait was taken";
        EXPECT_EQ(user.slowed.size(), 1u);
        clock.advance(std::chrono::seconds(c.first) + answerTime - c.between + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !user.failures.empty(); })) << "the invitation outlived its time";
        EXPECT_EQ(user.failures[0].second, PeerSession::TimedOut);
    }
}

} // namespace peerturns
