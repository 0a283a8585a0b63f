#include "PeerTestSupport.hpp"
#include "support/FreePort.hpp"
#include "support/TestClock.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace peertest;

Bytes pattern(std::size_t length, std::uint8_t seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    return bytes;
}

TEST(PeerSession, FoundPeersAreListedWithTheirNamesButNotConnected) {
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo");
    ASSERT_NE(b->port(), 0);
    a->addPeer({"127.0.0.1", b->port()});
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(b->peerID(), PeerConnectionState::Available) &&
               rb.saw(a->peerID(), PeerConnectionState::Available);
    }));
    EXPECT_EQ(a->displayNameForPeer(b->peerID()), "Bravo");
    EXPECT_EQ(b->displayNameForPeer(a->peerID()), "Alpha");
    EXPECT_EQ(a->peersWithConnectionState(PeerConnectionState::Available),
              std::vector<std::string>{b->peerID()});
    EXPECT_TRUE(a->peersWithConnectionState(PeerConnectionState::Connected).empty());

    vx::platform::foundation::Error error;
    EXPECT_FALSE(a->sendDataToAllPeers(pattern(10, 1), SendDataMode::Reliable, &error));
    EXPECT_EQ(error.code, PeerSession::NotConnected);
    // Accepting a peer that never asked connects nothing.
    EXPECT_FALSE(b->acceptConnectionFromPeer(a->peerID()));
}

TEST(PeerSession, AcceptedPeersExchangeWholePacketsInOrderBothWays) {
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo");
    connectPair(*a, ra, *b, rb);

    // Sizes around the chunk size and the empty packet; sent from both sides at once.
    const std::vector<std::size_t> sizes{0, 1, 4 + 40960 + 300, 5, 40960, 50000, 4 + 40960 + 16384};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(
            a->sendDataToAllPeers(pattern(sizes[i], static_cast<std::uint8_t>(i)), SendDataMode::Reliable));
        ASSERT_TRUE(b->sendDataToAllPeers(pattern(sizes[i], static_cast<std::uint8_t>(100 + i)),
                                          SendDataMode::Reliable));
    }
    ASSERT_TRUE(
        waitFor([&] { return ra.packets.size() == sizes.size() && rb.packets.size() == sizes.size(); }));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rb.packets[i].first, a->peerID());
        EXPECT_EQ(rb.packets[i].second, pattern(sizes[i], static_cast<std::uint8_t>(i)));
        EXPECT_EQ(ra.packets[i].first, b->peerID());
        EXPECT_EQ(ra.packets[i].second, pattern(sizes[i], static_cast<std::uint8_t>(100 + i)));
    }
}

// Both sides see the same short code for each other once the invited user asked for it; a third
// key gives other codes, and the fingerprint names the key each side presented.
TEST(PeerSession, BothSidesShowTheSameCodeFromBothKeys) {
    auto identityA = PeerIdentity::generate();
    auto optionsA = loopbackOptions();
    optionsA.identity = identityA;
    Recorder ra, rb, rc;
    auto a = openSession(ra, "Alpha", optionsA);
    auto b = openSession(rb, "Bravo");
    auto c = openSession(rc, "Charlie");
    a->addPeer({"127.0.0.1", b->port()});
    a->addPeer({"127.0.0.1", c->port()});
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(b->peerID(), PeerConnectionState::Available) &&
               ra.saw(c->peerID(), PeerConnectionState::Available) &&
               rb.saw(a->peerID(), PeerConnectionState::Available) &&
               rc.saw(a->peerID(), PeerConnectionState::Available);
    }));
    EXPECT_TRUE(a->verificationCodeForPeer(b->peerID()).empty()) << "known before anyone acted";
    EXPECT_TRUE(b->verificationCodeForPeer(a->peerID()).empty()) << "known before anyone acted";
    for (const auto& invited : {std::pair{b.get(), &rb}, std::pair{c.get(), &rc}}) {
        PeerSession* peer = invited.first;
        Recorder* recorder = invited.second;
        a->connectToPeer(peer->peerID(), std::chrono::seconds(60));
        ASSERT_TRUE(waitFor([&] { return !recorder->requests.empty(); }));
        ASSERT_TRUE(peer->revealCodeToPeer(a->peerID()));
        ASSERT_TRUE(waitFor([&] { return !a->verificationCodeForPeer(peer->peerID()).empty(); }));
    }
    const std::string ab = a->verificationCodeForPeer(b->peerID());
    EXPECT_EQ(ab.size(), 7u);
    EXPECT_EQ(ab, b->verificationCodeForPeer(a->peerID()));
    EXPECT_EQ(a->verificationCodeForPeer(c->peerID()), c->verificationCodeForPeer(a->peerID()));
    EXPECT_NE(ab, a->verificationCodeForPeer(c->peerID()));
    EXPECT_EQ(b->fingerprintForPeer(a->peerID()), PeerIdentity::fingerprint(identityA->publicKey()));
    EXPECT_NE(a->fingerprintForPeer(b->peerID()), a->fingerprintForPeer(c->peerID()));
    EXPECT_TRUE(a->verificationCodeForPeer("nobody").empty());
}

// The code is bound to both keys and to both sides' values of the one connection: change any of
// them and it changes, and a commitment opens only with the key and value it was made of.
TEST(PeerIdentity, TheCodeDependsOnBothKeysAndBothValues) {
    const Bytes keyA = PeerIdentity::generate()->publicKey();
    const Bytes keyB = PeerIdentity::generate()->publicKey();
    const Bytes valueA = PeerIdentity::freshValue();
    const Bytes valueB = PeerIdentity::freshValue();
    ASSERT_EQ(valueA.size(), PeerIdentity::kValueLength);
    ASSERT_NE(valueA, valueB);
    const std::string code = PeerIdentity::verificationCode(keyA, keyB, valueA, valueB);
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(code[3], ' ');
    const Bytes otherKey = PeerIdentity::generate()->publicKey();
    const Bytes otherValue = PeerIdentity::freshValue();
    struct Case {
        const char* name;
        const Bytes &connectingKey, &acceptingKey, &connectingValue, &acceptingValue;
    } cases[] = {
        {"connecting key", otherKey, keyB, valueA, valueB},
        {"accepting key", keyA, otherKey, valueA, valueB},
        {"connecting value", keyA, keyB, otherValue, valueB},
        {"accepting value", keyA, keyB, valueA, otherValue},
        {"roles swapped", keyB, keyA, valueB, valueA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(PeerIdentity::verificationCode(c.connectingKey, c.acceptingKey, c.connectingValue,
                                                 c.acceptingValue),
                  code);
    }
    const Bytes commitment = PeerIdentity::commitment(keyA, valueA);
    EXPECT_TRUE(PeerIdentity::opens(commitment, keyA, valueA));
    EXPECT_FALSE(PeerIdentity::opens(commitment, keyA, otherValue));
    EXPECT_FALSE(PeerIdentity::opens(commitment, otherKey, valueA));
    EXPECT_FALSE(PeerIdentity::opens(Bytes(commitment.begin(), commitment.end() - 1), keyA, valueA));
}

// The same two devices meeting again see a new code: it is not a function of the keys alone, which
// anyone between them could search for a key that matches.
TEST(PeerSession, EachConnectionHasItsOwnCode) {
    auto identityA = PeerIdentity::generate();
    auto identityB = PeerIdentity::generate();
    std::vector<std::string> codes;
    for (int round = 0; round < 2; ++round) {
        auto optionsA = loopbackOptions();
        optionsA.identity = identityA;
        auto optionsB = loopbackOptions();
        optionsB.identity = identityB;
        Recorder ra, rb;
        auto a = openSession(ra, "Alpha", optionsA);
        auto b = openSession(rb, "Bravo", optionsB);
        a->addPeer({"127.0.0.1", b->port()});
        ASSERT_TRUE(waitFor([&] {
            return ra.saw(b->peerID(), PeerConnectionState::Available) &&
                   rb.saw(a->peerID(), PeerConnectionState::Available);
        }));
        ASSERT_NO_FATAL_FAILURE(invite(*a, ra, *b, rb));
        EXPECT_EQ(a->fingerprintForPeer(b->peerID()), PeerIdentity::fingerprint(identityB->publicKey()));
        codes.push_back(a->verificationCodeForPeer(b->peerID()));
    }
    EXPECT_NE(codes[0], codes[1]);
}

// Nobody learns the code of a connection before a user acted on it: a peer that greets gets only a
// commitment; inviting gets it nothing either until the invited user asks to see the code; and the
// session's own value goes out only with its user's invitation. So every try at a code costs a
// user's action.
TEST(PeerSession, NoOneLearnsACodeBeforeAUserActedOnTheInvitation) {
    auto identity = PeerIdentity::generate();
    auto options = loopbackOptions();
    options.identity = identity;
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    const Bytes chosen(PeerIdentity::kValueLength, 0x42);

    // The peer connects in and invites.
    RawPeer mallory(a->port());
    const Bytes commitment = mallory.greet(kSessionID, "501", "Mallory", chosen);
    ASSERT_EQ(commitment.size(), PeerIdentity::kValueLength);
    ASSERT_TRUE(waitFor([&] { return ra.saw("501", PeerConnectionState::Available); }));
    mallory.write(inviteFrame(1, chosen));
    ASSERT_TRUE(waitFor([&] { return ra.requests.size() == 1; }));
    EXPECT_TRUE(mallory.heardNothing()) << "the session said more than its commitment before its user acted";
    EXPECT_TRUE(a->verificationCodeForPeer("501").empty());
    ASSERT_TRUE(a->revealCodeToPeer("501"));
    auto reveal = mallory.readFrame();
    ASSERT_TRUE(reveal && reveal->kind == FrameKind::Reveal);
    EXPECT_TRUE(PeerIdentity::opens(commitment, identity->publicKey(), valueOf(*reveal)));
    ASSERT_TRUE(waitFor([&] { return !ra.codesReady.empty(); }));
    EXPECT_EQ(a->verificationCodeForPeer("501"),
              PeerIdentity::verificationCode(mallory.identity().publicKey(), identity->publicKey(), chosen,
                                             valueOf(*reveal)));

    // The session reaches the peer, which answers and waits to be invited.
    RawPeer middle(RawPeer::Listening{});
    a->addPeer({"127.0.0.1", middle.port()});
    ASSERT_TRUE(middle.accept());
    const Bytes ours = middle.answer(kSessionID, "701", "Mallory", chosen);
    ASSERT_EQ(ours.size(), PeerIdentity::kValueLength);
    ASSERT_TRUE(waitFor([&] { return ra.saw("701", PeerConnectionState::Available); }));
    EXPECT_FALSE(
        MainLoop::main().runUntil([&] { return !middle.heardNothing(); }, std::chrono::milliseconds(300)))
        << "the session said more than its commitment before its user invited";
    a->connectToPeer("701", std::chrono::seconds(60));
    auto invitation = middle.readFrame();
    ASSERT_TRUE(invitation && invitation->kind == FrameKind::Invite);
    EXPECT_TRUE(PeerIdentity::opens(ours, identity->publicKey(), valueOf(*invitation)));
    EXPECT_TRUE(a->verificationCodeForPeer("701").empty());
    middle.write(revealFrame(1, chosen));
    ASSERT_TRUE(waitFor([&] { return ra.codesReady.size() == 2; }));
    EXPECT_EQ(a->verificationCodeForPeer("701"),
              PeerIdentity::verificationCode(identity->publicKey(), middle.identity().publicKey(),
                                             valueOf(*invitation), chosen));
}

// A man in the middle with a key and a value of his choosing, again and again: the code follows from
// values he could not pick together; revealing anything but what he committed to ends the
// connection unlisted.
TEST(PeerSession, APeerCannotSteerTheCode) {
    auto identity = PeerIdentity::generate();
    auto options = loopbackOptions();
    options.identity = identity;
    options.pairingLimits.allowed = 100; // each case leaves on purpose
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    const Bytes chosen(PeerIdentity::kValueLength, 0x42);

    std::vector<std::string> codes;
    for (const char* peer : {"501", "502"}) {
        RawPeer mallory(a->port());
        ASSERT_FALSE(mallory.greet(kSessionID, peer, "Mallory", chosen).empty());
        ASSERT_TRUE(waitFor([&] { return ra.saw(peer, PeerConnectionState::Available); }));
        mallory.write(inviteFrame(1, chosen));
        ASSERT_TRUE(waitFor([&] { return !ra.requests.empty() && ra.requests.back() == peer; }));
        ASSERT_TRUE(a->revealCodeToPeer(peer));
        ASSERT_TRUE(waitFor([&] { return !a->verificationCodeForPeer(peer).empty(); }));
        codes.push_back(a->verificationCodeForPeer(peer));
    }
    EXPECT_NE(codes[0], codes[1]) << "the same key and value gave the same code";

    const auto middleKey = PeerIdentity::generate();
    codes.clear();
    for (const char* peer : {"701", "702"}) {
        RawPeer middle(RawPeer::Listening{}, middleKey);
        a->addPeer({"127.0.0.1", middle.port()});
        ASSERT_TRUE(middle.accept());
        ASSERT_FALSE(middle.answer(kSessionID, peer, "Mallory", chosen).empty());
        ASSERT_TRUE(waitFor([&] { return ra.saw(peer, PeerConnectionState::Available); }));
        a->connectToPeer(peer, std::chrono::seconds(60));
        ASSERT_TRUE(middle.readFrame());
        middle.write(revealFrame(1, chosen));
        ASSERT_TRUE(waitFor([&] { return !a->verificationCodeForPeer(peer).empty(); }));
        codes.push_back(a->verificationCodeForPeer(peer));
    }
    EXPECT_NE(codes[0], codes[1]) << "the same answer gave the same code";

    const Bytes other(PeerIdentity::kValueLength, 0x43);
    struct Case {
        const char* name;
        std::function<void(RawPeer&)> speak;
    } cases[] = {
        {"invites with another value",
         [&](RawPeer& raw) {
             ASSERT_FALSE(raw.greet(kSessionID, "601", "x", chosen).empty());
             raw.write(inviteFrame(1, other));
         }},
        {"reveals another value",
         [&](RawPeer& raw) {
             ASSERT_FALSE(raw.greet(kSessionID, "601", "x", chosen).empty());
             raw.write(revealFrame(1, other));
         }},
        {"invites before greeting",
         [&](RawPeer& raw) { raw.write(inviteFrame(1, chosen)); }},
        {"greets without a commitment",
         [&](RawPeer& raw) {
             raw.write(PeerWire::encodeHello({PeerWire::kVersion, kSessionID, "601", "x", {}}));
         }},
        {"greets as an older version did",
         [&](RawPeer& raw) {
             raw.write(PeerWire::encodeHello(
                 {2, kSessionID, "601", "x", PeerIdentity::commitment(raw.identity().publicKey(), chosen)}));
         }},
        {"greets twice",
         [&](RawPeer& raw) {
             ASSERT_FALSE(raw.greet(kSessionID, "601", "x", chosen).empty());
             raw.commit(kSessionID, "601", chosen);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer raw(a->port());
        c.speak(raw);
        EXPECT_TRUE(raw.closedBySession());
    }
    EXPECT_TRUE(a->verificationCodeForPeer("601").empty());
}

TEST(PeerIdentity, IsMadeOnceAndKeptPrivately) {
    char folder[] = "/tmp/vx-identity-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::filesystem::path file = std::filesystem::path(folder) / "sub" / "identity.pem";
    auto first = PeerIdentity::loadOrCreate(file);
    ASSERT_TRUE(first);
    EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto again = PeerIdentity::loadOrCreate(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKey(), first->publicKey());
    EXPECT_NE(PeerIdentity::generate()->publicKey(), first->publicKey());
    // A damaged file is replaced by a new identity rather than leaving the device without one.
    { std::ofstream(file) << "not a key"; }
    auto replaced = PeerIdentity::loadOrCreate(file);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->publicKey(), first->publicKey());
    std::filesystem::remove_all(folder);
}

TEST(PeerSession, ExplicitPeersAreReachedWhileDNSSDIsOn) {
    auto options = loopbackOptions();
    options.useDNSSD = true;
    // An identifier of its own, so that sessions of other tests found through a daemon stay out.
    const std::string id = "com.qorvel.vantorilex.test." + std::to_string(::getpid());
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha", options, id);
    auto b = openSession(rb, "Bravo", options, id);
    ASSERT_TRUE(a->isAvailable());
    connectPair(*a, ra, *b, rb);
    ASSERT_TRUE(a->sendDataToAllPeers(pattern(9, 9), SendDataMode::Reliable));
    ASSERT_TRUE(waitFor([&] { return rb.packets.size() == 1; }));
}

// Nobody is there to ask: the screen that would ask went meanwhile (it refuses the request unasked),
// or the session has no screen at all. The inviting side reads that, never that anyone declined,
// and may invite again at once: no quiet is kept.
TEST(PeerSession, ARequestNobodyWasAskedIsNeverToldAsDeclined) {
    struct Unasking : Recorder {
        void sessionDidReceiveConnectionRequestFromPeer(PeerSession& session, const PeerPairingNews& news) override {
            Recorder::sessionDidReceiveConnectionRequestFromPeer(session, news);
            session.refuseUnasked(news.peerID);
        }
    };
    for (const bool screen : {true, false}) {
        SCOPED_TRACE(screen ? "the screen refused it unasked" : "no screen");
        Unasking ra;
        Recorder rb;
        auto a = openSession(ra, "Alpha");
        auto b = openSession(rb, "Bravo");
        ASSERT_NO_FATAL_FAILURE(findEachOther(*a, ra, *b, rb));
        if (!screen)
            a->setDelegate(nullptr);
        for (int round = 0; round < 2; ++round) {
            b->connectToPeer(a->peerID(), std::chrono::seconds(60));
            ASSERT_TRUE(waitFor([&] { return rb.failures.size() > static_cast<std::size_t>(round); }));
            EXPECT_NE(rb.failures.back().second, std::int64_t{PeerSession::Declined});
            EXPECT_NE(rb.failures.back().second, std::int64_t{PeerSession::Paused});
            EXPECT_EQ(rb.failureTexts.back(), "Nobody is there to answer on Alpha.");
        }
    }
}

TEST(PeerSession, DeclinedOrUnansweredInvitationsConnectNothing) {
    vx::tests::TestClock clock;
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo");
    a->addPeer({"127.0.0.1", b->port()});
    ASSERT_TRUE(
        waitFor([&] { return ra.saw(b->peerID(), PeerConnectionState::Available) && !rb.states.empty(); }));

    a->connectToPeer(b->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return rb.requests.size() == 1; }));
    b->denyConnectionFromPeer(a->peerID());
    ASSERT_TRUE(waitFor([&] { return ra.failures.size() == 1; }));
    EXPECT_EQ(ra.failures[0], std::make_pair(b->peerID(), std::int64_t{PeerSession::Declined}));

    // Declined: not asked again before the time to answer passed; told it pauses till then.
    a->connectToPeer(b->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return ra.failures.size() == 2; }));
    EXPECT_EQ(ra.failures[1].second, PeerSession::Paused);
    EXPECT_EQ(rb.requests.size(), 1u);
    clock.advance(loopbackOptions().answerTime);

    // Unanswered: the inviter gives up and withdraws, so a late acceptance connects nothing.
    a->connectToPeer(b->peerID(), std::chrono::seconds(5));
    ASSERT_TRUE(waitFor([&] { return rb.requests.size() == 2; }));
    clock.advance(std::chrono::seconds(6));
    ASSERT_TRUE(waitFor([&] { return ra.failures.size() == 3; }));
    EXPECT_EQ(ra.failures[2].second, PeerSession::TimedOut);
    ASSERT_TRUE(waitFor([&] {
        return std::count(rb.states.begin(), rb.states.end(),
                          std::make_pair(a->peerID(), PeerConnectionState::Available)) == 2;
    }));
    EXPECT_EQ(rb.requests.size(), 2u);
    EXPECT_FALSE(b->acceptConnectionFromPeer(a->peerID()));

    EXPECT_FALSE(ra.saw(b->peerID(), PeerConnectionState::Connected));
    EXPECT_FALSE(rb.saw(a->peerID(), PeerConnectionState::Connected));
    EXPECT_FALSE(b->sendDataToAllPeers(pattern(3, 0), SendDataMode::Reliable));
}

// A screen that answers one invitation at a time, as the app's do: while one is shown, any other
// device is answered busy; the one shown goes when it ends.
struct OneAtATime : Recorder {
    std::string shown;
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession& s, const PeerPairingNews& news) override {
        Recorder::sessionDidReceiveConnectionRequestFromPeer(s, news);
        if (!shown.empty()) {
            s.denyConnectionFromPeer(news.peerID, true);
            return;
        }
        shown = news.peerID;
    }
    void session(PeerSession& s, const std::string& peer, PeerConnectionState state) override {
        Recorder::session(s, peer, state);
        if (peer == shown && state != PeerConnectionState::Connecting)
            shown.clear();
    }
    void decline(PeerSession& s) {
        s.denyConnectionFromPeer(std::exchange(shown, {}));
    }
};

// A link that only invites, with no key anyone remembers and no code: its invitation is shown for
// the time an inviting side waits at most, and once declined or left unanswered it is declined
// unasked for as long again. Meanwhile other devices reach this one and this user invites them.
TEST(PeerSession, AStrangerThatOnlyInvitesHoldsTheDeviceOnlyForTheAnswerTime) {
    vx::tests::TestClock clock;
    OneAtATime ra;
    Recorder rc;
    auto a = openSession(ra, "Alpha");
    auto c = openSession(rc, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, rc, *a, ra));
    // Found here too, and invited by this user once, and the strangers on hosts of their own: a
    // quiet time after a no to a stranger keeps every stranger, and the stranger's host, unasked.
    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, ra, *c, rc));
    a->connectToPeer(c->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return rc.requests.size() == 1; }));
    c->denyConnectionFromPeer(a->peerID());
    ASSERT_TRUE(waitFor([&] { return ra.failures.size() == 1; }));
    const Bytes value(PeerIdentity::kValueLength, 0x42);
    const auto invites = [&](RawPeer& stranger, std::uint32_t invitation) {
        stranger.write(inviteFrame(invitation, value));
    };
    const auto declinedUnasked = [&](RawPeer& stranger, std::uint32_t invitation, const std::string& id) {
        const std::size_t asked = ra.requests.size();
        invites(stranger, invitation);
        const auto answer = stranger.readFrame();
        ASSERT_TRUE(answer && answer->kind == FrameKind::Decline);
        EXPECT_EQ(ra.requests.size(), asked) << id << " was asked about again at once";
    };

    // Left unanswered.
    RawPeer stranger(a->port(), true, "127.0.0.2");
    ASSERT_FALSE(stranger.greet(kSessionID, "901", "Stranger", value).empty());
    ASSERT_TRUE(waitFor([&] { return ra.saw("901", PeerConnectionState::Available); }));
    invites(stranger, 1);
    ASSERT_TRUE(waitFor([&] { return ra.shown == "901"; }));
    // The device this user invited is asked in place of the stranger's request this user has not
    // touched; the stranger is told so, and has the next turn.
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return ra.shown == c->peerID() || !rc.failures.empty(); }));
    ASSERT_EQ(ra.shown, c->peerID());
    const auto displaced = stranger.readFrame();
    ASSERT_TRUE(displaced && displaced->kind == FrameKind::Decline);
    ra.decline(*a);
    ASSERT_TRUE(waitFor([&] { return rc.failures.size() == 1; }));
    clock.advance(loopbackOptions().answerTime);
    invites(stranger, 3);
    ASSERT_TRUE(waitFor([&] { return ra.shown == "901"; }));
    clock.advance(loopbackOptions().answerTime);
    ASSERT_TRUE(waitFor([&] { return ra.shown.empty(); }));
    const auto ended = stranger.readFrame();
    ASSERT_TRUE(ended && ended->kind == FrameKind::Decline);
    ASSERT_NO_FATAL_FAILURE(declinedUnasked(stranger, 5, "901"));
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return ra.shown == c->peerID(); }));
    ra.decline(*a);
    ASSERT_TRUE(waitFor([&] { return rc.failures.size() == 2; }));

    // Declined: it invites again at once, and this user invites another device meanwhile. (Once the
    // strangers' quiet time after the first stranger passed.)
    clock.advance(loopbackOptions().answerTime);
    RawPeer again(a->port(), true, "127.0.0.3");
    ASSERT_FALSE(again.greet(kSessionID, "902", "Stranger", value).empty());
    ASSERT_TRUE(waitFor([&] { return ra.saw("902", PeerConnectionState::Available); }));
    invites(again, 1);
    ASSERT_TRUE(waitFor([&] { return ra.shown == "902"; }));
    ra.decline(*a);
    ASSERT_TRUE(again.readFrame());
    ASSERT_NO_FATAL_FAILURE(declinedUnasked(again, 3, "902"));
    a->connectToPeer(c->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return rc.requests.size() == 2; }));
    ASSERT_NO_FATAL_FAILURE(declinedUnasked(again, 5, "902"));
    // Asked again once the time to answer passed.
    clock.advance(loopbackOptions().answerTime);
    invites(again, 7);
    ASSERT_TRUE(waitFor([&] { return ra.requests.back() == "902"; }));
}

// A stranger that links again with a fresh key from a fresh address right after each no, or each
// invitation of its left unanswered, and invites at once: strangers are declined unasked for the
// answer time, so this user's next tap invites the device chosen, and a device this one found that
// invites while the user is away is asked.
TEST(PeerSession, AStrangerLinkingAgainWithFreshKeysNeverTakesTheScreenBack) {
    vx::tests::TestClock clock;
    OneAtATime ra;
    Recorder rc;
    auto a = openSession(ra, "Alpha");
    auto c = openSession(rc, "Charlie");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, ra, *c, rc));
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, rc, *a, ra));
    const Bytes value(PeerIdentity::kValueLength, 0x42);
    std::vector<std::unique_ptr<RawPeer>> strangers;
    // A fresh stranger greets and invites; its identifier.
    const auto linkAgain = [&] {
        const auto n = strangers.size() + 1;
        strangers.push_back(std::make_unique<RawPeer>(a->port(), true, "127.0.0." + std::to_string(10 + n)));
        const std::string id = std::to_string(900 + n);
        EXPECT_FALSE(strangers.back()->greet(kSessionID, id, "Stranger", value).empty());
        EXPECT_TRUE(waitFor([&] { return ra.saw(id, PeerConnectionState::Available); }));
        strangers.back()->write(inviteFrame(1, value));
        return id;
    };
    const auto declinedUnasked = [&] {
        const std::size_t asked = ra.requests.size();
        linkAgain();
        ASSERT_TRUE(waitFor([&] { return !strangers.back()->heardNothing() || ra.requests.size() > asked; }));
        ASSERT_EQ(ra.requests.size(), asked) << "the stranger was asked about at once";
        const auto answer = strangers.back()->readFrame();
        ASSERT_TRUE(answer && answer->kind == FrameKind::Decline);
        EXPECT_TRUE(ra.shown.empty());
    };

    // This user says no, and taps another device.
    const auto first = linkAgain();
    ASSERT_TRUE(waitFor([&] { return ra.shown == first; }));
    ra.decline(*a);
    ASSERT_TRUE(strangers.back()->readFrame());
    ASSERT_NO_FATAL_FAILURE(declinedUnasked());
    a->connectToPeer(c->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return rc.requests.size() == 1; })) << "the user's tap invited nobody";
    c->denyConnectionFromPeer(a->peerID());
    ASSERT_TRUE(waitFor([&] { return ra.failures.size() == 1; }));

    // This user is away: the stranger that waited its turn is on the screen, untouched; the device
    // this user invited, which invites now, is asked in its place, and the stranger told so.
    clock.advance(loopbackOptions().answerTime);
    const std::string unanswered = "902";
    strangers[1]->write(inviteFrame(3, value));
    ASSERT_TRUE(waitFor([&] { return ra.shown == unanswered; }));
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return ra.shown == c->peerID() || !rc.failures.empty(); }));
    EXPECT_EQ(ra.shown, c->peerID()) << "the device invited was not asked";
    const auto displaced = strangers[1]->readFrame();
    ASSERT_TRUE(displaced && displaced->kind == FrameKind::Decline);
}

// The inviting side is let in by no answer alone: a device that says yes without showing its code
// is dropped, and one that shows it waits for the inviting user, who compares it too.
TEST(PeerSession, TheInvitingSideConnectsOnlyOnceItsOwnUserAcceptedTheCode) {
    Recorder ra;
    auto a = openSession(ra, "Alpha");
    const Bytes value(PeerIdentity::kValueLength, 0x42);
    const auto reachAndInvite = [&](RawPeer& middle, const std::string& peer) {
        a->addPeer({"127.0.0.1", middle.port()});
        ASSERT_TRUE(middle.accept());
        ASSERT_FALSE(middle.answer(kSessionID, peer, "Bravo", value).empty());
        ASSERT_TRUE(waitFor([&] { return ra.saw(peer, PeerConnectionState::Available); }));
        a->connectToPeer(peer, std::chrono::seconds(60));
        const auto invitation = middle.readFrame();
        ASSERT_TRUE(invitation && invitation->kind == FrameKind::Invite);
    };

    RawPeer pretender(RawPeer::Listening{});
    ASSERT_NO_FATAL_FAILURE(reachAndInvite(pretender, "801"));
    pretender.write(pairingFrame(PairingMessage::Kind::Accept, 1));
    ASSERT_TRUE(waitFor([&] { return !ra.failures.empty(); }));
    EXPECT_EQ(ra.failures.back(), std::make_pair(std::string("801"), std::int64_t{PeerSession::Unavailable}));
    EXPECT_FALSE(ra.saw("801", PeerConnectionState::Connected));

    RawPeer shower(RawPeer::Listening{});
    ASSERT_NO_FATAL_FAILURE(reachAndInvite(shower, "802"));
    EXPECT_FALSE(a->acceptConnectionFromPeer("802")) << "accepted before the code was known";
    // The value and the yes in one record: both are handled before the code is told.
    Bytes revealAndYes = revealFrame(1, value);
    const Bytes yes = pairingFrame(PairingMessage::Kind::Accept, 1);
    revealAndYes.insert(revealAndYes.end(), yes.begin(), yes.end());
    shower.write(revealAndYes);
    ASSERT_TRUE(waitFor([&] { return !ra.codesReady.empty() && ra.codesReady.back() == "802"; }));
    EXPECT_FALSE(ra.saw("802", PeerConnectionState::Connected)) << "connected on the peer's word alone";
    EXPECT_TRUE(shower.heardNothing());
    ASSERT_TRUE(a->acceptConnectionFromPeer("802"));
    const auto ours = shower.readFrame();
    ASSERT_TRUE(ours && ours->kind == FrameKind::Accept);
    ASSERT_TRUE(waitFor([&] { return ra.saw("802", PeerConnectionState::Connected); }));
}

// Both users invite at once while this device's value is held back by its limiter: nothing of its
// invitation went, so it gives way, whichever side opened the link; its user is asked about the
// peer's, and the peer hears the answer rather than waiting for nothing or being dropped.
TEST(PeerSession, ACrossingInvitationIsPutToTheUserWhileItsOwnIsHeldBack) {
    for (const bool aOpened : {true, false}) {
        SCOPED_TRACE(aOpened ? "Alpha opened the link" : "the peer opened the link");
        auto options = loopbackOptions();
        options.pairingLimits.allowed = 0;
        options.pairingLimits.forgiven = std::chrono::hours(1);
        Recorder ra;
        auto a = openSession(ra, "Alpha", options);
        const Bytes value(PeerIdentity::kValueLength, 0x42);
        const std::string peer = aOpened ? "811" : "812";
        std::unique_ptr<RawPeer> raw;
        if (aOpened) {
            raw = std::make_unique<RawPeer>(RawPeer::Listening{});
            a->addPeer({"127.0.0.1", raw->port()});
            ASSERT_TRUE(raw->accept());
            ASSERT_FALSE(raw->answer(kSessionID, peer, "Bravo", value).empty());
        } else {
            raw = std::make_unique<RawPeer>(a->port());
            ASSERT_FALSE(raw->greet(kSessionID, peer, "Bravo", value).empty());
        }
        ASSERT_TRUE(waitFor([&] { return ra.saw(peer, PeerConnectionState::Available); }));
        a->connectToPeer(peer, std::chrono::seconds(60));
        ASSERT_TRUE(waitFor([&] { return !ra.slowed.empty(); }));
        const std::uint32_t theirs = aOpened ? 2 : 1;
        raw->write(inviteFrame(theirs, value));
        ASSERT_TRUE(waitFor([&] { return !ra.requests.empty() || ra.saw(peer, PeerConnectionState::Unavailable); }));
        EXPECT_FALSE(ra.saw(peer, PeerConnectionState::Unavailable)) << "dropped";
        ASSERT_EQ(ra.requests, std::vector<std::string>{peer});
        a->denyConnectionFromPeer(peer);
        const auto answer = raw->readFrame();
        ASSERT_TRUE(answer && answer->kind == FrameKind::Decline);
        const auto message = PairingMessage::parse(PairingMessage::Kind::Decline, answer->payload);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->invitation, theirs);
        EXPECT_EQ(message->why, PairingMessage::Why::Declined);
    }
}

// The invited device's code waits for its limiter longer than the time to answer: the invitation
// waits as long on both sides, both users are told how long, and the code then shows on both.
TEST(PeerSession, AnInvitationLastsAsLongAsTheWaitItAnnounces) {
    vx::tests::TestClock clock;
    auto optionsB = loopbackOptions();
    optionsB.pairingLimits.allowed = 1;
    optionsB.pairingLimits.forgiven = std::chrono::seconds(54);
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo", optionsB);
    // Bravo's user showed a code to a stranger that left: the next waits 54 s.
    const Bytes value(PeerIdentity::kValueLength, 0x42);
    RawPeer stranger(b->port());
    ASSERT_FALSE(stranger.greet(kSessionID, "851", "Stranger", value).empty());
    stranger.write(inviteFrame(1, value));
    ASSERT_TRUE(waitFor([&] { return !rb.requests.empty(); }));
    ASSERT_TRUE(b->revealCodeToPeer("851"));
    const auto revealed = stranger.readFrame();
    ASSERT_TRUE(revealed && revealed->kind == FrameKind::Reveal);
    stranger.hangUp();

    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, ra, *b, rb));
    a->connectToPeer(b->peerID(), std::chrono::seconds(30));
    ASSERT_TRUE(waitFor([&] { return rb.requests.back() == a->peerID(); }));
    ASSERT_TRUE(b->revealCodeToPeer(a->peerID()));
    ASSERT_TRUE(waitFor([&] { return !ra.slowed.empty() && !rb.slowed.empty(); }));
    EXPECT_EQ(rb.slowed.back().second, std::chrono::seconds(54));
    EXPECT_EQ(ra.slowed.back().second, std::chrono::seconds(54));
    clock.advance(std::chrono::seconds(31));
    clock.advance(std::chrono::seconds(24));
    ASSERT_TRUE(waitFor([&] { return !ra.codesReady.empty() && !rb.codesReady.empty(); }))
        << ra.failures.size() << " failures on the inviting side";
    EXPECT_TRUE(ra.failures.empty() && rb.failures.empty());
    EXPECT_EQ(a->verificationCodeForPeer(b->peerID()), b->verificationCodeForPeer(a->peerID()));
}

// Both users choose the other at once: each side learns the code from the other's invitation, and
// the two connect only once both users accepted it. One who accepted and then sees the other user
// decline is told.
TEST(PeerSession, InvitationsThatCrossAreComparedOnBothSides) {
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*a, ra, *b, rb));
    a->connectToPeer(b->peerID(), std::chrono::seconds(60));
    b->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] {
        return !a->verificationCodeForPeer(b->peerID()).empty() &&
               !b->verificationCodeForPeer(a->peerID()).empty();
    }));
    EXPECT_EQ(a->verificationCodeForPeer(b->peerID()), b->verificationCodeForPeer(a->peerID()));
    ASSERT_TRUE(a->acceptConnectionFromPeer(b->peerID()));
    // B's user has not answered: a packet B tries to send finds nobody connected.
    EXPECT_FALSE(b->sendDataToAllPeers(pattern(3, 0), SendDataMode::Reliable));
    EXPECT_FALSE(ra.saw(b->peerID(), PeerConnectionState::Connected));
    ASSERT_TRUE(b->acceptConnectionFromPeer(a->peerID()));
    ASSERT_TRUE(waitFor([&] {
        return ra.saw(b->peerID(), PeerConnectionState::Connected) &&
               rb.saw(a->peerID(), PeerConnectionState::Connected);
    }));
    EXPECT_TRUE(ra.requests.empty() && rb.requests.empty());

    // A's invitation, which B's user accepts and A's user then declines.
    Recorder rc, rd;
    auto c = openSession(rc, "Charlie");
    auto d = openSession(rd, "Delta");
    ASSERT_NO_FATAL_FAILURE(findEachOther(*c, rc, *d, rd));
    c->connectToPeer(d->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !rd.requests.empty(); }));
    ASSERT_TRUE(d->revealCodeToPeer(c->peerID()));
    ASSERT_TRUE(waitFor([&] { return !rc.codesReady.empty(); }));
    ASSERT_TRUE(d->acceptConnectionFromPeer(c->peerID()));
    c->denyConnectionFromPeer(d->peerID());
    ASSERT_TRUE(waitFor([&] { return !rd.failures.empty(); }));
    EXPECT_EQ(rd.failures[0], std::make_pair(c->peerID(), std::int64_t{PeerSession::Declined}));
    EXPECT_FALSE(rc.saw(d->peerID(), PeerConnectionState::Connected));
    EXPECT_FALSE(rd.saw(c->peerID(), PeerConnectionState::Connected));
}

TEST(PeerSession, LeavingIsHeardByTheOtherSide) {
    struct Case {
        const char* name;
        bool destroy;
    } cases[] = {{"disconnect", false}, {"session released", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder ra, rb;
        auto a = openSession(ra, "Alpha");
        auto b = openSession(rb, "Bravo");
        connectPair(*a, ra, *b, rb);
        const std::string aID = a->peerID();
        if (c.destroy) {
            a.reset();
        } else {
            a->disconnectFromAllPeers();
            ASSERT_TRUE(waitFor([&] { return ra.saw(b->peerID(), PeerConnectionState::Disconnected); }));
            EXPECT_FALSE(a->sendDataToAllPeers(pattern(3, 0), SendDataMode::Reliable));
        }
        ASSERT_TRUE(waitFor([&] { return rb.saw(aID, PeerConnectionState::Disconnected); }));
        EXPECT_TRUE(b->peersWithConnectionState(PeerConnectionState::Connected).empty());
        EXPECT_EQ(b->displayNameForPeer(aID), "Alpha"); // still known for the screens that name it
    }
}

TEST(PeerSession, PacketsOverTheBoundAreRefusedOrEndTheConnection) {
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo");
    connectPair(*a, ra, *b, rb);

    vx::platform::foundation::Error error;
    EXPECT_FALSE(a->sendDataToAllPeers(Bytes(a->maxPacketLength() + 1), SendDataMode::Reliable, &error));
    EXPECT_EQ(error.code, PeerSession::DataTooBig);

    // The receiver's own bound decides: a peer sending more than it allows is dropped unread.
    b->setMaxPacketLength(1000);
    ASSERT_TRUE(a->sendDataToAllPeers(pattern(1000, 1), SendDataMode::Reliable));
    ASSERT_TRUE(a->sendDataToAllPeers(pattern(1001, 2), SendDataMode::Reliable));
    ASSERT_TRUE(waitFor([&] {
        return rb.saw(a->peerID(), PeerConnectionState::Disconnected) &&
               ra.saw(b->peerID(), PeerConnectionState::Disconnected);
    }));
    ASSERT_EQ(rb.packets.size(), 1u);
    EXPECT_EQ(rb.packets[0].second.size(), 1000u);
}

TEST(PeerSession, AnotherSessionIdentifierIsNeverListed) {
    Recorder ra, rb, rc;
    auto a = openSession(ra, "Alpha");
    auto stranger = openSession(rb, "Stranger", loopbackOptions(), "com.example.other");
    auto c = openSession(rc, "Charlie");
    a->addPeer({"127.0.0.1", stranger->port()});
    a->addPeer({"127.0.0.1", c->port()});
    ASSERT_TRUE(waitFor([&] { return ra.saw(c->peerID(), PeerConnectionState::Available); }));
    EXPECT_EQ(a->peersWithConnectionState(PeerConnectionState::Available),
              std::vector<std::string>{c->peerID()});
    EXPECT_TRUE(rb.states.empty());

    RawPeer raw(a->port());
    raw.greet("com.example.other", "99");
    EXPECT_TRUE(raw.closedBySession());
    EXPECT_FALSE(ra.saw("99", PeerConnectionState::Available));
}

// What a hostile or broken peer may send: each ends its connection, nothing reaches the handler,
// and the session keeps serving well-behaved peers.
TEST(PeerSession, MisbehavingPeersAreDropped) {
    const Bytes data = PeerWire::encode(FrameKind::Data, Bytes{1, 2, 3});
    Bytes huge{0x7f, 0xff, 0xff, 0xff, static_cast<std::uint8_t>(FrameKind::Data)};
    struct Case {
        const char* name;
        bool greet;
        Bytes then;
        bool tls = true;
    } cases[] = {
        {"plain text where TLS is expected", false,
         PeerWire::encodeHello({PeerWire::kVersion, kSessionID, "777", "x", {}}), false},
        {"data before greeting", false, data},
        {"garbage before greeting", false,
         Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1'}},
        {"data without being accepted", true, data},
        {"acceptance never asked for", true, pairingFrame(PairingMessage::Kind::Accept, 1)},
        {"acceptance of no invitation", true, PeerWire::encode(FrameKind::Accept)},
        {"second greeting", true, PeerWire::encodeHello({PeerWire::kVersion, kSessionID, "8", "x", {}})},
        {"announces 2 GiB", true, huge},
        {"unknown frame kind", true, Bytes{0, 0, 0, 1, 77}},
        {"malformed greeting", false, PeerWire::encode(FrameKind::Hello, Bytes{1, 0, 9})},
    };
    auto options = loopbackOptions();
    options.pairingLimits.allowed = 100; // each case leaves on purpose
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer raw(a->port(), c.tls);
        if (c.greet)
            raw.greet(kSessionID, "777");
        raw.write(c.then);
        EXPECT_TRUE(raw.closedBySession());
    }
    EXPECT_TRUE(ra.packets.empty());
    EXPECT_FALSE(ra.saw("777", PeerConnectionState::Connected));

    Recorder rb;
    auto b = openSession(rb, "Bravo");
    connectPair(*b, rb, *a, ra);
    ASSERT_TRUE(b->sendDataToAllPeers(pattern(7, 7), SendDataMode::Reliable));
    ASSERT_TRUE(waitFor([&] { return ra.packets.size() == 1; }));
}

TEST(PeerSession, SilentConnectionsAreClosed) {
    auto options = loopbackOptions();
    options.greetingTimeout = std::chrono::milliseconds(50);
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    RawPeer raw(a->port());
    EXPECT_TRUE(raw.closedBySession());
    EXPECT_TRUE(ra.states.empty());
}

// Anyone on the network can open links and greet. A flood of them, idle TCP connections and greeted
// strangers from many addresses, never keeps out a peer that then comes, nor one the user accepted
// before.
TEST(PeerSession, AFloodOfStrangersNeverKeepsOutAPeer) {
    auto identityB = PeerIdentity::generate();
    const std::string knownB = PeerIdentity::fingerprint(identityB->publicKey());
    auto options = loopbackOptions();
    options.isKnownPeer = [&](const std::string& fingerprint) { return fingerprint == knownB; };
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);

    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        idle.back()->open(asio::ip::tcp::v4());
        idle.back()->bind({asio::ip::make_address("127.0.0.3"), 0});
        idle.back()->connect({asio::ip::make_address("127.0.0.1"), a->port()});
    }
    std::vector<std::unique_ptr<RawPeer>> strangers;
    const auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string from = "127.0.1." + std::to_string(strangers.size() + 1);
            strangers.push_back(std::make_unique<RawPeer>(a->port(), true, from));
            const std::string id = std::to_string(1000 + strangers.size());
            strangers.back()->greet(kSessionID, id, "Fake " + id);
        }
    };
    flood(32);

    auto optionsB = loopbackOptions();
    optionsB.identity = identityB;
    Recorder rb;
    auto b = openSession(rb, "Bravo", optionsB);
    ASSERT_NO_FATAL_FAILURE(connectPair(*b, rb, *a, ra));
    // Strangers only connected in: none is a device to offer.
    for (const auto& peer : a->peersWithConnectionState(PeerConnectionState::Available))
        EXPECT_FALSE(a->isFoundPeer(peer)) << a->displayNameForPeer(peer);

    // More strangers now: the known peer's link stays, and so does the connection.
    flood(16);
    ASSERT_TRUE(b->sendDataToAllPeers(pattern(100, 1), SendDataMode::Reliable));
    ASSERT_TRUE(waitFor([&] { return ra.packets.size() == 1; }));
    EXPECT_FALSE(ra.saw(b->peerID(), PeerConnectionState::Disconnected));

    // Known, but not connected: a flood does not push it out either.
    b->disconnectFromAllPeers();
    ASSERT_TRUE(waitFor([&] { return ra.saw(b->peerID(), PeerConnectionState::Disconnected); }));
    Recorder rc;
    auto c = openSession(rc, "Charlie", optionsB);
    c->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return ra.saw(c->peerID(), PeerConnectionState::Available); }));
    flood(16);
    EXPECT_TRUE(a->isFoundPeer(c->peerID()));
    const auto listed = a->peersWithConnectionState(PeerConnectionState::Available);
    EXPECT_NE(std::find(listed.begin(), listed.end(), c->peerID()), listed.end());
    EXPECT_FALSE(ra.saw(c->peerID(), PeerConnectionState::Unavailable));
}

// Anyone may open links from one address of the network, greet and then wait, or never greet at all.
// A genuine peer that greeted and waits for its user keeps its link however many come after it: its
// user's invitation still arrives.
TEST(PeerSession, AFloodFromOneAddressNeverPushesOutAPeerWaitingForItsUser) {
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha");
    auto b = openSession(rb, "Bravo");
    b->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] {
        return rb.saw(a->peerID(), PeerConnectionState::Available) &&
               ra.saw(b->peerID(), PeerConnectionState::Available);
    }));

    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        idle.back()->open(asio::ip::tcp::v4());
        idle.back()->bind({asio::ip::make_address("127.0.0.3"), 0});
        idle.back()->connect({asio::ip::make_address("127.0.0.1"), a->port()});
    }
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < 32; ++i) {
        strangers.push_back(std::make_unique<RawPeer>(a->port(), true, "127.0.0.2"));
        const std::string id = std::to_string(2000 + i);
        strangers.back()->greet(kSessionID, id, "Fake " + id);
    }
    EXPECT_FALSE(rb.saw(a->peerID(), PeerConnectionState::Unavailable)) << "the flood pushed B out";
    b->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !ra.requests.empty(); }));
    EXPECT_EQ(ra.requests.back(), b->peerID());
    ASSERT_TRUE(a->revealCodeToPeer(b->peerID()));
    ASSERT_TRUE(waitFor([&] { return !b->verificationCodeForPeer(a->peerID()).empty(); }));
    ASSERT_TRUE(a->acceptConnectionFromPeer(b->peerID()));
    ASSERT_TRUE(b->acceptConnectionFromPeer(a->peerID()));
    ASSERT_TRUE(waitFor([&] { return rb.saw(a->peerID(), PeerConnectionState::Connected); }));
}

// A named peer whose link drops before the greeting is done (it went away, restarted, or pushed the
// link out) is reached again, however it dropped, and listed once it answers.
TEST(PeerSession, ANamedPeerWhoseLinkDropsBeforeTheGreetingIsReachedAgain) {
    struct Case {
        const char* name;
        bool handshake;
        bool greetingRead;
    } cases[] = {
        {"closed before TLS", false, false},
        {"closed after the TLS handshake", true, false},
        {"closed once the greeting came", true, true},
    };
    auto options = loopbackOptions();
    options.reachAgainDelay = std::chrono::milliseconds(10);
    Recorder rb;
    auto b = openSession(rb, "Bravo", options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer device(RawPeer::Listening{});
        b->addPeer({"127.0.0.1", device.port()});
        ASSERT_TRUE(device.accept(c.handshake));
        if (c.greetingRead) {
            ASSERT_TRUE(device.readFrame());
        }
        device.hangUp();
        ASSERT_TRUE(device.accept()) << "not reached again";
        const std::string id = std::string("31") + std::to_string(&c - cases);
        ASSERT_FALSE(device.answer(kSessionID, id, "Device").empty());
        ASSERT_TRUE(waitFor([&] { return rb.saw(id, PeerConnectionState::Available); }));
    }
}

// A named device that was not up when reached waits for its next try, here an hour away. Once it
// runs and greets from the named host (it names this device too, or found it announced), it is
// reached again at once and listed; a device greeting from another host leaves the wait alone.
TEST(PeerSession, ANamedDeviceGreetingFromItsHostIsReachedAtOnce) {
    auto options = loopbackOptions();
    options.reachAgainDelay = std::chrono::hours(1);
    options.reachAgainLongestDelay = std::chrono::hours(1);
    Recorder rb;
    auto b = openSession(rb, "Bravo", options);
    // One device, one key, whichever way its links go.
    const auto key = PeerIdentity::generate();
    RawPeer device(RawPeer::Listening{}, key);
    b->addPeer({"127.0.0.1", device.port()});
    ASSERT_TRUE(device.accept(false));
    device.hangUp();

    RawPeer elsewhere(b->port(), true, "127.0.0.2");
    ASSERT_FALSE(elsewhere.greet(kSessionID, "702", "Elsewhere").empty());
    ASSERT_TRUE(waitFor([&] { return rb.saw("702", PeerConnectionState::Available); }));
    EXPECT_FALSE(MainLoop::main().runUntil([&] { return device.beingReached(); }, std::chrono::seconds(2)))
        << "a greeting from another host cut the wait short";
    EXPECT_FALSE(b->isFoundPeer("702"));

    RawPeer in(b->port(), true, "127.0.0.1", key);
    ASSERT_FALSE(in.greet(kSessionID, "701", "Device").empty());
    ASSERT_TRUE(device.accept()) << "not reached again before its delay ended";
    ASSERT_FALSE(device.answer(kSessionID, "701", "Device").empty());
    ASSERT_TRUE(waitFor([&] { return b->isFoundPeer("701"); }));
    EXPECT_EQ(b->peersWithConnectionState(PeerConnectionState::Available),
              (std::vector<std::string>{"702", "701"}));
}

// Greets from each of `addresses`, with keys of its own, and leaves at once, over and over, as fast
// as the session answers, on threads of its own, until it goes.
class GreetAndLeave {
public:
    GreetAndLeave(std::uint16_t port, const std::vector<std::string>& addresses, std::size_t threads = 4) {
        running_ = threads;
        for (std::size_t t = 0; t < threads; ++t)
            threads_.emplace_back([this, port, addresses, t, threads](std::stop_token stop) {
                std::vector<Key> keys(8);
                for (std::size_t i = t; !stop.stop_requested(); i += threads)
                    if (once(port, addresses[i % addresses.size()], i, keys[i % keys.size()]))
                        ++greeted_;
                --running_;
            });
    }
    // The session answers on the main loop: it turns until the last try ended.
    ~GreetAndLeave() {
        for (auto& thread : threads_)
            thread.request_stop();
        waitFor([&] { return running_ == 0; });
    }
    std::size_t greeted() const { return greeted_; }

private:
    struct Key {
        std::shared_ptr<const PeerIdentity> identity = PeerIdentity::generate();
        asio::ssl::context context{asio::ssl::context::tls};
        Key() {
            std::error_code ignored;
            context.use_certificate(asio::buffer(identity->pem()), asio::ssl::context::pem, ignored);
            context.use_private_key(asio::buffer(identity->pem()), asio::ssl::context::pem, ignored);
        }
    };

    static bool once(std::uint16_t port, const std::string& from, std::size_t n, Key& key) {
        const auto& identity = key.identity;
        asio::io_context io;
        std::error_code ec;
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, key.context);
        auto& socket = stream.next_layer();
        socket.open(asio::ip::tcp::v4(), ec);
        socket.bind({asio::ip::make_address(from), 0}, ec);
        socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
        timeval timeout{5, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        if (ec || (stream.handshake(asio::ssl::stream_base::client, ec), ec))
            return false;
        const Bytes hello = PeerWire::encodeHello(
            {PeerWire::kVersion, kSessionID, "9" + std::to_string(n), "Fake",
             PeerIdentity::commitment(identity->publicKey(), Bytes(PeerIdentity::kValueLength, 1))});
        asio::write(stream, asio::buffer(hello), ec);
        FrameReader reader(1024);
        std::array<std::uint8_t, 1024> buffer;
        while (!ec) {
            if (auto frame = reader.next())
                return frame->kind == FrameKind::Hello;
            reader.feed(buffer.data(), stream.read_some(asio::buffer(buffer), ec));
        }
        return false;
    }

    std::atomic<std::size_t> greeted_{0};
    std::atomic<std::size_t> running_{0};
    std::vector<std::jthread> threads_;
};

std::vector<std::string> floodAddresses(std::size_t count) {
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < count; ++i)
        addresses.push_back("127.0.0." + std::to_string(2 + i));
    return addresses;
}

// An attacker on 60 addresses greets with fresh keys and leaves, at any rate: nothing it does spends
// anything a genuine device needs. A new device, from an address the attacker never used, is listed
// and pairs within 10 s of its user's choice, and a device known before is listed at once.
TEST(PeerSession, GreetingsThatLeaveNeverKeepANewDeviceFromPairing) {
    StderrCapture log;
    auto identityK = PeerIdentity::generate();
    const std::string knownK = PeerIdentity::fingerprint(identityK->publicKey());
    auto options = loopbackOptions();
    options.isKnownPeer = [&](const std::string& fingerprint) { return fingerprint == knownK; };
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    GreetAndLeave attacker(a->port(), floodAddresses(60));
    // However slow the machine, as long as greetings keep coming.
    while (attacker.greeted() < 1000) {
        const std::size_t greeted = attacker.greeted();
        ASSERT_TRUE(waitFor([&] { return attacker.greeted() > greeted; })) << "the greetings stopped at " << greeted;
    }

    Recorder rg;
    auto g = openSession(rg, "Genuine");
    g->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return rg.saw(a->peerID(), PeerConnectionState::Available); }));
    const std::size_t before = attacker.greeted();
    // The user's choice, and what follows from it within 10 s: the request, the code on both
    // screens once the invited user asks for it, and the connection once accepted.
    const auto chosen = std::chrono::steady_clock::now();
    g->connectToPeer(a->peerID(), std::chrono::seconds(60));
    const auto tenSeconds = std::chrono::seconds(10);
    auto& loop = MainLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return !ra.requests.empty(); }, tenSeconds)) << log.text();
    ASSERT_TRUE(a->revealCodeToPeer(g->peerID()));
    ASSERT_TRUE(loop.runUntil([&] { return !g->verificationCodeForPeer(a->peerID()).empty(); }, tenSeconds));
    EXPECT_EQ(g->verificationCodeForPeer(a->peerID()), a->verificationCodeForPeer(g->peerID()));
    ASSERT_TRUE(a->acceptConnectionFromPeer(g->peerID()));
    ASSERT_TRUE(g->acceptConnectionFromPeer(a->peerID()));
    ASSERT_TRUE(
        loop.runUntil([&] { return rg.saw(a->peerID(), PeerConnectionState::Connected); }, tenSeconds));
    RecordProperty("pairing_us", static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::steady_clock::now() - chosen)
                                                      .count()));
    EXPECT_TRUE(rg.slowed.empty());
    EXPECT_TRUE(ra.slowed.empty());

    auto optionsK = loopbackOptions();
    optionsK.identity = identityK;
    Recorder rk;
    auto k = openSession(rk, "Known", optionsK);
    k->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(
        loop.runUntil([&] { return ra.saw(k->peerID(), PeerConnectionState::Available); }, tenSeconds));
    EXPECT_TRUE(a->isFoundPeer(k->peerID()));
    EXPECT_TRUE(waitFor([&] { return attacker.greeted() > before + 20; })) << "the attack did not go on";
    RecordProperty("attacker_greetings", static_cast<int>(attacker.greeted()));
}

// One device, known or not, that opens link after link from one address or many never holds more
// than a few: its oldest give way to its newest, and another known device and a new one still
// greet and pair.
TEST(PeerSession, OneDeviceHoldingManyLinksKeepsNobodyOut) {
    auto hog = PeerIdentity::generate();
    auto identityB = PeerIdentity::generate();
    const std::set<std::string> known{PeerIdentity::fingerprint(hog->publicKey()),
                                      PeerIdentity::fingerprint(identityB->publicKey())};
    auto options = loopbackOptions();
    options.isKnownPeer = [&](const std::string& fingerprint) { return known.count(fingerprint) > 0; };
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);

    std::vector<std::unique_ptr<RawPeer>> links;
    for (int i = 0; i < 64; ++i) {
        links.push_back(
            std::make_unique<RawPeer>(a->port(), true, "127.0.2." + std::to_string(1 + i % 16), hog));
        ASSERT_FALSE(links.back()->greet(kSessionID, "66" + std::to_string(i), "Hog").empty()) << i;
    }
    const auto open =
        std::count_if(links.begin(), links.end(), [](auto& link) { return link->heardNothing(); });
    EXPECT_LE(static_cast<std::size_t>(open), options.room.perKey) << "links the device still holds";

    auto optionsB = loopbackOptions();
    optionsB.identity = identityB;
    Recorder rb, rc;
    auto b = openSession(rb, "Bravo", optionsB);
    ASSERT_NO_FATAL_FAILURE(connectPair(*b, rb, *a, ra));
    b->disconnectFromAllPeers();
    auto c = openSession(rc, "Charlie");
    ASSERT_NO_FATAL_FAILURE(connectPair(*c, rc, *a, ra));
}

// Two devices not paired, each naming the other, restarted again and again in turn: each start
// lists both within 5 s. Restarts, duplicate links and links dropped by a side that went away are
// no failed pairings, so nothing makes the next greeting wait.
TEST(PeerSession, DevicesRestartedAgainAndAgainListEachOtherAtOnce) {
    const std::shared_ptr<const PeerIdentity> identities[] = {PeerIdentity::generate(),
                                                              PeerIdentity::generate()};
    const std::uint16_t ports[] = {static_cast<std::uint16_t>(vx::tests::freePort()),
                                   static_cast<std::uint16_t>(vx::tests::freePort())};
    Recorder recorders[2];
    std::shared_ptr<PeerSession> devices[2];
    const auto start = [&](int i) {
        auto options = loopbackOptions();
        options.identity = identities[i];
        options.listenPort = ports[i];
        options.explicitPeers = {{"127.0.0.1", ports[1 - i]}};
        recorders[i] = Recorder();
        devices[i] = openSession(recorders[i], i ? "Bravo" : "Alpha", options);
    };
    const auto lists = [&](int i) {
        const auto listed = devices[i]->peersWithConnectionState(PeerConnectionState::Available);
        const std::string other = devices[1 - i]->peerID();
        return std::find(listed.begin(), listed.end(), other) != listed.end() &&
               devices[i]->isFoundPeer(other);
    };
    start(0);
    start(1);
    std::chrono::steady_clock::duration longest{};
    for (int round = 0; round <= 10; ++round) {
        SCOPED_TRACE(round);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return lists(0) && lists(1); }, std::chrono::seconds(5)));
        longest = std::max(longest, std::chrono::steady_clock::now() - started);
        if (round == 10)
            break;
        const int restarted = round % 2;
        devices[restarted].reset();
        start(restarted);
    }
    RecordProperty("longest_listing_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
}

// Only this device's user can spend what bounds the tries at a code: its value goes out only on its
// user's action, and only such a reveal counts, given back when the pairing connects. Peers that
// greet and leave, or invite and leave before the code could be worked out, count nothing. Once
// many reveals ended unconfirmed, the next waits: the user is told how long in words, the log says
// so once a minute, and it goes on by itself.
TEST(PeerSession, OnlyCodesThisDeviceRevealedAndNoOneConfirmedSlowTheNext) {
    StderrCapture log;
    auto options = loopbackOptions();
    options.pairingLimits.allowed = 2;
    options.pairingLimits.forgiven = std::chrono::seconds(1);
    // Strangers that leave unanswered keep the others quiet that long.
    options.answerTime = std::chrono::seconds(1);
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    int next = 0;
    // A peer that invites this device, again while it is told busy; `reveal`: this device's user
    // asks to see the code.
    const auto invitation = [&](bool reveal) {
        auto raw = std::make_unique<RawPeer>(a->port());
        const std::string id = "8" + std::to_string(next++);
        EXPECT_FALSE(raw->greet(kSessionID, id, "Asker", Bytes(PeerIdentity::kValueLength, 8)).empty());
        for (std::uint32_t number = 1; !HasFailure(); number += 2) {
            const auto asked = ra.requests.size();
            raw->write(inviteFrame(number, Bytes(PeerIdentity::kValueLength, 8)));
            EXPECT_TRUE(waitFor([&] { return ra.requests.size() > asked || raw->moreCame(); }));
            if (ra.requests.size() > asked)
                break;
            const auto busy = raw->readFrame();
            EXPECT_TRUE(busy && busy->kind == FrameKind::Decline);
        }
        EXPECT_TRUE(!ra.requests.empty() && ra.requests.back() == id);
        if (reveal) {
            EXPECT_TRUE(a->revealCodeToPeer(id));
        }
        return std::make_pair(std::move(raw), id);
    };

    for (int i = 0; i < 5; ++i) {
        RawPeer raw(a->port());
        ASSERT_FALSE(raw.greet(kSessionID, "7" + std::to_string(i), "Leaver").empty());
    }
    for (int i = 0; i < 5; ++i)
        invitation(false).first->hangUp();
    // Two codes worked out and left unconfirmed: the allowance is spent, by this user's actions.
    for (int i = 0; i < 2; ++i) {
        auto [raw, id] = invitation(true);
        auto reveal = raw->readFrame();
        ASSERT_TRUE(reveal && reveal->kind == FrameKind::Reveal) << "held back by what counts nothing";
    }
    EXPECT_TRUE(ra.slowed.empty());
    EXPECT_EQ(log.count("pairing is slowed"), 0u);

    for (int i = 0; i < 2; ++i) {
        auto asked = invitation(true);
        auto& raw = asked.first;
        const std::string id = asked.second;
        ASSERT_TRUE(waitFor([&] { return ra.slowed.size() == static_cast<std::size_t>(i + 1); }));
        EXPECT_EQ(ra.slowed.back().first, id);
        EXPECT_GE(ra.slowed.back().second.count(), 1);
        // How long, so that the invitation waits as long; the value itself not yet.
        const auto hold = raw->readFrame();
        ASSERT_TRUE(hold && hold->kind == FrameKind::Hold);
        EXPECT_EQ(PairingMessage::parse(PairingMessage::Kind::Hold, hold->payload)->seconds,
                  static_cast<std::uint32_t>(ra.slowed.back().second.count()));
        EXPECT_TRUE(raw->heardNothing());
        auto reveal = raw->readFrame();
        ASSERT_TRUE(reveal && reveal->kind == FrameKind::Reveal) << "the code never came";
        ASSERT_TRUE(waitFor([&] { return !ra.codesReady.empty() && ra.codesReady.back() == id; }));
    }
    EXPECT_EQ(log.count("pairing is slowed"), 1u) << log.text();
}

// Two devices that each found the other keep the one link between them while their users wait:
// it is not dropped as an idle stranger's, found again, and dropped again.
TEST(PeerSession, PeersThatFoundEachOtherStayListed) {
    // The idle timeout runs on the test's clock: on a busy machine a greeting takes longer than the
    // short one here, and a link that came in before its own device was reached went idle meanwhile.
    vx::tests::TestClock clock;
    auto options = loopbackOptions();
    options.idleTimeout = std::chrono::milliseconds(100);
    Recorder ra, rb;
    auto a = openSession(ra, "Alpha", options);
    auto b = openSession(rb, "Bravo", options);
    a->addPeer({"127.0.0.1", b->port()});
    b->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return a->isFoundPeer(b->peerID()) && b->isFoundPeer(a->peerID()); }));
    // Several idle timeouts later, a stranger's link from the same place is gone by then.
    RawPeer stranger(a->port());
    ASSERT_FALSE(stranger.greet(kSessionID, "903", "Stranger").empty());
    ASSERT_TRUE(waitFor([&] { return ra.saw("903", PeerConnectionState::Available); }));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(stranger.closedBySession());
    EXPECT_FALSE(ra.saw(b->peerID(), PeerConnectionState::Unavailable));
    EXPECT_FALSE(rb.saw(a->peerID(), PeerConnectionState::Unavailable));
    a->connectToPeer(b->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !rb.requests.empty(); }));
}

// A peer that connected in and greeted is dropped when no one invites it for a while, known or not:
// nobody holds links for nothing. The side that found the other reaches it again, so it stays
// offered there.
TEST(PeerSession, IdleLinksThatCameInAreDropped) {
    auto identityKnown = PeerIdentity::generate();
    const std::string known = PeerIdentity::fingerprint(identityKnown->publicKey());
    auto options = loopbackOptions();
    options.idleTimeout = std::chrono::milliseconds(300);
    options.isKnownPeer = [&](const std::string& fingerprint) { return fingerprint == known; };
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);

    auto optionsK = loopbackOptions();
    optionsK.identity = identityKnown;
    optionsK.reachAgainDelay = std::chrono::milliseconds(10);
    Recorder rk;
    auto k = openSession(rk, "Known", optionsK);
    k->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return ra.saw(k->peerID(), PeerConnectionState::Available); }));
    ASSERT_TRUE(waitFor([&] { return ra.saw(k->peerID(), PeerConnectionState::Unavailable); }));
    ASSERT_TRUE(waitFor([&] {
        return std::count(ra.states.begin(), ra.states.end(),
                          std::make_pair(k->peerID(), PeerConnectionState::Available)) >= 2;
    })) << "the known peer that found this device did not come back";

    RawPeer stranger(a->port());
    ASSERT_FALSE(stranger.greet(kSessionID, "901", "Stranger").empty());
    EXPECT_TRUE(stranger.closedBySession());
    ASSERT_TRUE(waitFor([&] { return ra.saw("901", PeerConnectionState::Unavailable); }));

    auto optionsB = loopbackOptions();
    optionsB.reachAgainDelay = std::chrono::milliseconds(10);
    Recorder rb;
    auto b = openSession(rb, "Bravo", optionsB);
    b->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return rb.saw(a->peerID(), PeerConnectionState::Unavailable); }));
    ASSERT_TRUE(waitFor([&] {
        return std::count(rb.states.begin(), rb.states.end(),
                          std::make_pair(a->peerID(), PeerConnectionState::Available)) >= 2;
    }));
    EXPECT_TRUE(b->isFoundPeer(a->peerID()));
}

// What a session says of a port it cannot listen on, and what it keeps.
struct Told : Recorder {
    std::vector<std::string> notices;
    int reachable = 0;
    void session(PeerSession&, const vx::platform::foundation::Error& error) override {
        notices.push_back(error.localizedDescription());
    }
    void sessionReachable(PeerSession&) override { ++reachable; }
    using Recorder::session;
};

// A port that was asked for and is taken: said once in words, however often the session is made
// available again; the session asks for it again until it has it, says so, and is reached there.
TEST(PeerSession, APortInUseIsReportedAndTakenOnceFree) {
    Recorder ra;
    auto a = openSession(ra, "Alpha");
    auto options = loopbackOptions();
    options.listenPort = a->port();
    Told rf;
    auto b = PeerSession::create(kSessionID, "Bravo", PeerSessionMode::Peer, options);
    b->setDelegate(&rf);
    b->setAvailable(true);
    ASSERT_TRUE(waitFor([&] { return rf.notices.size() == 1; }));
    EXPECT_NE(rf.notices[0].find("Port " + std::to_string(a->port()) + " is in use by another program"),
              std::string::npos)
        << rf.notices[0];
    // It still finds others meanwhile; only its port is missing.
    EXPECT_TRUE(b->isAvailable());
    EXPECT_EQ(b->port(), 0);
    b->setAvailable(true);
    b->setAvailable(true);
    // Anything told after the retries would be on its way by the time a fresh session reports in.
    Recorder rc;
    auto c = openSession(rc, "Charlie");
    c->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return rc.saw(a->peerID(), PeerConnectionState::Available); }));
    EXPECT_EQ(rf.notices.size(), 1u);
    EXPECT_EQ(rf.reachable, 0);

    // Whoever held the port lets it go: the session takes it by itself, says so, and is reached there.
    const std::uint16_t wanted = options.listenPort;
    c->setAvailable(false);
    a->setAvailable(false);
    ASSERT_TRUE(waitFor([&] { return b->port() == wanted && rf.reachable == 1; }));
    EXPECT_EQ(rf.notices.size(), 1u);
    Recorder rd;
    auto d = openSession(rd, "Delta");
    d->addPeer({"127.0.0.1", wanted});
    ASSERT_TRUE(waitFor([&] { return rd.saw(b->peerID(), PeerConnectionState::Available); }));
}

// No port was asked for and the one used before is taken when the session is made available again:
// it listens on another free port and says which.
TEST(PeerSession, AnotherFreePortIsTakenWhenNoneWasAskedFor) {
    Told ra;
    auto a = PeerSession::create(kSessionID, "Alpha", PeerSessionMode::Peer, loopbackOptions());
    a->setDelegate(&ra);
    a->setAvailable(true);
    const std::uint16_t first = a->port();
    ASSERT_NE(first, 0);
    a->setAvailable(false);
    asio::io_context io;
    asio::ip::tcp::acceptor squatter(io, {asio::ip::make_address("127.0.0.1"), first});
    a->setAvailable(true);
    ASSERT_TRUE(a->isAvailable());
    const std::uint16_t second = a->port();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(waitFor([&] { return ra.notices.size() == 1; }));
    EXPECT_EQ(ra.notices[0],
              "Port " + std::to_string(first) +
                  " is in use by another program: this device now waits for transfers on port " +
                  std::to_string(second) + ".");
    // Reached on the new port.
    Recorder rb;
    auto b = openSession(rb, "Bravo");
    b->addPeer({"127.0.0.1", second});
    ASSERT_TRUE(waitFor([&] { return ra.saw(b->peerID(), PeerConnectionState::Available); }));
}

} // namespace
