#include "PeerTestSupport.hpp"
#include "support/TestClock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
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

// Turned away, told why (busy only while a request is on the screen) and when to try again.
void expectRefused(const std::optional<PairingMessage>& answer, PairingMessage::Why why, const char* who) {
    ASSERT_TRUE(answer) << who << " was put to the user, or not answered";
    EXPECT_EQ(answer->why, why) << who << " was not told why";
    EXPECT_GT(answer->seconds, 0u) << who << " was not told when to try again";
}
void expectBusy(const std::optional<PairingMessage>& answer, const char* who) {
    expectRefused(answer, PairingMessage::Why::Busy, who);
}
void expectPaused(const std::optional<PairingMessage>& answer, const char* who) {
    expectRefused(answer, PairingMessage::Why::Paused, who);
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
    ASSERT_NO_FATAL_FAILURE(expectPaused(crowd.refused(again, 1), "a fresh key from the address unanswered"));
    RawPeer& later = crowd.link("127.0.0.4", "904");
    ASSERT_NO_FATAL_FAILURE(expectPaused(crowd.refused(later, 1), "a stranger during the quiet"));

    clock.advance(answerTime);
    ASSERT_NO_FATAL_FAILURE(expectPaused(crowd.refused(later, 3), "a stranger that came later"));
    ASSERT_NO_FATAL_FAILURE(expectPaused(crowd.refused(again, 3), "the address left unanswered"));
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
    EXPECT_EQ(other.failures[0].second, PeerSession::Paused) << "an announced device skipped the quiet";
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

// A device turned away is told the truth in words: after a request went unanswered nobody is busy,
// the device pauses between requests, for a time that is less the later it is asked; while a
// stranger's request is on the screen, the device is busy; and a session connected with another
// device answers busy itself, asking nobody.
TEST(PeerTurns, ADeviceTurnedAwayIsToldItIsBusyAndWhenToTryAgain) {
    vx::tests::TestClock clock;
    User user;
    User other;
    User third;
    auto a = openSession(user, "Alpha");
    auto c = openSession(other, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, other, *a, user));
    Crowd crowd{*a, user, {}};
    const auto alpha = c->displayNameForPeer(a->peerID());
    const auto invite = [&](std::size_t failures) {
        c->connectToPeer(a->peerID(), std::chrono::seconds(60));
        return waitFor([&] { return other.failures.size() == failures; });
    };

    // A stranger's request on the screen: busy until it is answered and the pause after it.
    RawPeer& stranger = crowd.link("127.0.0.2", "901");
    stranger.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    ASSERT_TRUE(invite(1));
    EXPECT_EQ(other.failures[0].second, PeerSession::Busy);
    EXPECT_EQ(other.told[0], alpha + " is busy; try again in 60 s.");

    clock.advance(loopbackOptions().answerTime);
    ASSERT_TRUE(waitFor([&] { return user.shown.empty(); }));
    ASSERT_TRUE(invite(2));
    EXPECT_EQ(other.failures[1].second, PeerSession::Paused);
    EXPECT_EQ(other.told[1], alpha + " is pausing between requests; try again in 30 s.");
    clock.advance(std::chrono::seconds(12));
    ASSERT_TRUE(invite(3));
    EXPECT_EQ(other.told[2], alpha + " is pausing between requests; try again in 18 s.");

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

// Addresses that invited while refused and left cost a stranger behind them nothing; one still
// linked, which lets its turn pass, costs its turn. Either way the stranger is told the true time:
// coming back then, it is asked.
TEST(PeerTurns, AStrangerComingBackWhenToldIsAskedWhoeverLeftTheLine) {
    vx::tests::TestClock clock;
    User user;
    auto a = openSession(user, "Alpha");
    Crowd crowd{*a, user, {}};

    RawPeer& shown = crowd.link("127.0.0.2", "901");
    shown.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    user.decline(*a);
    for (int i = 0; i < 4; ++i) {
        const auto id = std::to_string(910 + i);
        RawPeer& gone = crowd.link("127.0.0." + std::to_string(10 + i), id);
        ASSERT_NO_FATAL_FAILURE(expectPaused(crowd.refused(gone, 1), "a stranger during the quiet"));
        gone.hangUp();
        ASSERT_TRUE(waitFor([&] { return user.saw(id, PeerConnectionState::Unavailable); }));
    }
    RawPeer& lingering = crowd.link("127.0.0.20", "920");
    ASSERT_NO_FATAL_FAILURE(expectPaused(crowd.refused(lingering, 1), "a stranger that stays linked"));
    RawPeer& genuine = crowd.link("127.0.0.21", "921");
    const auto told = crowd.refused(genuine, 1);
    ASSERT_NO_FATAL_FAILURE(expectPaused(told, "a stranger behind the line"));
    const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(loopbackOptions().answerTime);
    EXPECT_LE(std::chrono::seconds(told->seconds), 3 * quiet) << "told to wait for those that left";

    clock.advance(std::chrono::seconds(told->seconds));
    genuine.write(inviteFrame(3, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "921" || genuine.moreCame(); }));
    EXPECT_EQ(user.shown, "921") << "coming back when told, it was turned away again";
}

// A device this user tapped, invited back, is asked in place of a stranger's request this user has
// not touched. A remembered device's request is not replaced by another's: that one is told busy
// until the first one's time to answer ends, and is asked once the first left the screen.
TEST(PeerTurns, ADeviceThisUserTappedOrRemembersIsNeverTurnedAwayByAnUntouchedRequest) {
    vx::tests::TestClock clock;
    User user;
    User charlie;
    User bravo;
    User delta;
    auto options = loopbackOptions();
    std::set<std::string> remembered;
    options.isKnownPeer = [&](const std::string& key) { return remembered.count(key) > 0; };
    auto a = openSession(user, "Alpha", options);
    auto c = openSession(charlie, "Charlie");
    auto b = openSession(bravo, "Bravo");
    auto d = openSession(delta, "Delta");
    for (auto [session, recorder] :
         {std::pair{c.get(), &charlie}, std::pair{b.get(), &bravo}, std::pair{d.get(), &delta}}) {
        ASSERT_NO_FATAL_FAILURE(findEachOther(*a, user, *session, *recorder));
        ASSERT_NO_FATAL_FAILURE(findEachOther(*session, *recorder, *a, user));
    }
    remembered = {a->fingerprintForPeer(b->peerID()), a->fingerprintForPeer(d->peerID())};
    PeerSession::trustChanged();
    Crowd crowd{*a, user, {}};

    // This user taps Charlie, whose user says no; a stranger asks meanwhile; Charlie invites back.
    a->connectToPeer(c->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return charlie.shown == a->peerID(); }));
    charlie.decline(*c);
    ASSERT_TRUE(waitFor([&] { return user.failures.size() == 1; }));
    RawPeer& stranger = crowd.link("127.0.0.2", "901");
    stranger.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == c->peerID() || !charlie.failures.empty(); }));
    EXPECT_EQ(user.shown, c->peerID()) << "the device this user tapped was turned away";
    const auto displaced = stranger.readFrame();
    ASSERT_TRUE(displaced && displaced->kind == FrameKind::Decline);
    EXPECT_EQ(PairingMessage::parse(PairingMessage::Kind::Decline, displaced->payload)->why,
              PairingMessage::Why::Busy);
    user.decline(*a);
    ASSERT_TRUE(waitFor([&] { return !charlie.failures.empty(); }));

    b->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == b->peerID(); }));
    d->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == d->peerID() || !delta.failures.empty(); }));
    EXPECT_EQ(user.shown, b->peerID()) << "a remembered device's request was replaced by another's";
    ASSERT_EQ(delta.told, std::vector<std::string>{"Alpha is busy; try again in 30 s."});
    user.decline(*a);
    ASSERT_TRUE(waitFor([&] { return !bravo.failures.empty(); }));
    d->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == d->peerID() || delta.failures.size() > 1; }));
    EXPECT_EQ(user.shown, d->peerID()) << "turned away once the screen was free";
}

// This user's own invitation takes the screen: while Bravo is asked about it, a stranger that invites
// is told this device is busy with another, not asked over the invitation; once the invitation is
// over, the stranger is asked.
TEST(PeerTurns, ThisUsersOwnInvitationIsATakenScreen) {
    vx::tests::TestClock clock;
    User user;
    User bravo;
    auto a = openSession(user, "Alpha");
    auto b = openSession(bravo, "Bravo");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, user, *b, bravo));
    Crowd crowd{*a, user, {}};
    RawPeer& stranger = crowd.link("127.0.0.2", "901");

    a->connectToPeer(b->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return bravo.shown == a->peerID(); }));
    const auto answer = crowd.refused(stranger, 1);
    ASSERT_TRUE(answer) << "the stranger was asked over this user's invitation";
    EXPECT_EQ(answer->why, PairingMessage::Why::Busy);
    EXPECT_TRUE(user.requests.empty());

    a->cancelConnectToPeer(b->peerID());
    ASSERT_TRUE(waitFor([&] { return bravo.shown.empty(); }));
    stranger.write(inviteFrame(3, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901" || stranger.moreCame(); }));
    EXPECT_EQ(user.shown, "901") << "turned away once this user's invitation was over";
}

// A device this user tapped invites back and withdraws before anyone answered: nobody chose a pause,
// so when it invites again while the screen is free it is asked, not told to wait.
TEST(PeerTurns, ATappedDeviceWhoseRequestWentUnansweredIsNotPaused) {
    vx::tests::TestClock clock;
    User user;
    User charlie;
    auto a = openSession(user, "Alpha");
    auto c = openSession(charlie, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, user, *c, charlie));
    a->connectToPeer(c->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return charlie.shown == a->peerID(); }));
    charlie.decline(*c);
    ASSERT_TRUE(waitFor([&] { return user.failures.size() == 1; }));

    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == c->peerID(); }));
    c->cancelConnectToPeer(a->peerID());
    ASSERT_TRUE(waitFor([&] { return user.shown.empty(); }));
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return user.shown == c->peerID() || !charlie.failures.empty(); }));
    EXPECT_EQ(user.shown, c->peerID()) << (charlie.told.empty() ? "" : charlie.told.front());
}

// A key that invites again and again while refused is slowed on its own links; a device of another
// key behind the same address is answered at once.
TEST(PeerTurns, SlowingFallsOnTheRefusedKeyNotOnItsNeighbour) {
    vx::tests::TestClock clock;
    User user;
    auto a = openSession(user, "Alpha");
    Crowd crowd{*a, user, {}};
    RawPeer& shown = crowd.link("127.0.0.2", "901");
    shown.write(inviteFrame(1, kValue));
    ASSERT_TRUE(waitFor([&] { return user.shown == "901"; }));

    RawPeer& insistent = crowd.link("127.0.0.3", "902");
    for (std::uint32_t invitation = 1; invitation < 2 * (PeerRoom::kFreeRefusals + 5); invitation += 2)
        insistent.write(inviteFrame(invitation, kValue));
    for (std::size_t i = 0; i <= PeerRoom::kFreeRefusals; ++i)
        ASSERT_TRUE(insistent.readFrame());
    EXPECT_FALSE(insistent.moreCame()) << "the insistent key was not slowed";
    RawPeer& neighbour = crowd.link("127.0.0.3", "903");
    for (std::uint32_t invitation = 1; invitation < 6; invitation += 2)
        ASSERT_NO_FATAL_FAILURE(expectBusy(crowd.refused(neighbour, invitation), "its neighbour"));
}

// While nobody is there to ask (no delegate, or the session does not listen), the session answers a
// request by itself, saying that nobody was there (no person said no); that keeps no quiet: once
// someone is there, the same device is asked.
TEST(PeerTurns, WithNobodyToAskARequestIsToldSoAndKeepsNoQuiet) {
    struct Case {
        const char* what;
        std::function<void(PeerSession&, User&)> leave, come;
    };
    const Case cases[] = {
        {"no delegate", [](PeerSession& s, User&) { s.setDelegate(nullptr); },
         [](PeerSession& s, User& u) { s.setDelegate(&u); }},
        {"not listening", [](PeerSession& s, User&) { s.setAvailable(false); },
         [](PeerSession& s, User&) { s.setAvailable(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vx::tests::TestClock clock;
        User user;
        auto a = openSession(user, "Alpha");
        Crowd crowd{*a, user, {}};
        RawPeer& stranger = crowd.link("127.0.0.2", "901");
        c.leave(*a, user);
        const auto answer = crowd.refused(stranger, 1);
        ASSERT_TRUE(answer) << "asked, or not answered";
        EXPECT_EQ(answer->why, PairingMessage::Why::Away);
        c.come(*a, user);
        stranger.write(inviteFrame(3, kValue));
        ASSERT_TRUE(waitFor([&] { return user.shown == "901" || stranger.moreCame(); }));
        EXPECT_EQ(user.shown, "901") << "the no kept a quiet";
    }
}

} // namespace peerturns
