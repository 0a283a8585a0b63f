#include "platform/peer/PeerTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace peertest;

// A device with a key of its own and the keys its user remembers, answering as the screens do: an
// invitation from a device both remember each other with is accepted at once, any other is left to
// the test (its user).
struct Device : Recorder {
    std::shared_ptr<const PeerIdentity> identity = PeerIdentity::generate();
    std::set<std::string> remembered;
    std::shared_ptr<PeerSession> session;
    std::size_t silentAccepts = 0;

    explicit Device(const std::string& name) {
        auto options = loopbackOptions();
        options.identity = identity;
        options.isKnownPeer = [this](const std::string& fingerprint) {
            return remembered.count(fingerprint) > 0;
        };
        session = openSession(*this, name, options);
    }
    std::string fingerprint() const { return PeerIdentity::fingerprint(identity->publicKey()); }
    void sessionDidReceiveConnectionRequestFromPeer(PeerSession& s, const PeerPairingNews& news) override {
        Recorder::sessionDidReceiveConnectionRequestFromPeer(s, news);
        if (!news.codeNeeded) {
            ++silentAccepts;
            s.acceptConnectionFromPeer(news.peerID);
        }
    }
    void forget() {
        remembered.clear();
        PeerSession::trustChanged();
    }
    bool connectedTo(const Device& other) const {
        return saw(other.session->peerID(), PeerConnectionState::Connected);
    }
    const std::string& id() const { return session->peerID(); }
};

// One side invites, the other is asked: the code is compared on both screens unless both remember
// each other, and nothing connects on one user's yes. Run over who remembers whom, who invites, and
// a forget on either side while the links stay open (the keys were remembered when they opened).
TEST(PeerTrust, TheCodeIsComparedOnBothSidesUnlessBothRememberEachOther) {
    struct Case {
        const char* name;
        bool aRemembersB, bRemembersA;
        bool aForgetsWhileOpen, bForgetsWhileOpen;
        bool bInvites;
        bool compared;
    };
    const Case cases[] = {
        {"both remember, A invites", true, true, false, false, false, false},
        {"both remember, B invites", true, true, false, false, true, false},
        {"neither", false, false, false, false, false, true},
        {"only B remembers (A restarted forgotten), A invites", false, true, false, false, false, true},
        {"only B remembers, B invites", false, true, false, false, true, true},
        {"only A remembers, A invites", true, false, false, false, false, true},
        {"only A remembers, B invites", true, false, false, false, true, true},
        {"A forgets with links open, A invites", true, true, true, false, false, true},
        {"A forgets with links open, B invites", true, true, true, false, true, true},
        {"B forgets with links open, A invites", true, true, false, true, false, true},
        {"B forgets with links open, B invites", true, true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device a("Alpha"), b("Bravo");
        if (c.aRemembersB)
            a.remembered.insert(b.fingerprint());
        if (c.bRemembersA)
            b.remembered.insert(a.fingerprint());
        ASSERT_NO_FATAL_FAILURE(findEachOther(*a.session, a, *b.session, b));
        if (c.aForgetsWhileOpen)
            a.forget();
        if (c.bForgetsWhileOpen)
            b.forget();
        Device& inviter = c.bInvites ? b : a;
        Device& invited = c.bInvites ? a : b;
        inviter.session->connectToPeer(invited.id(), std::chrono::seconds(60));
        ASSERT_TRUE(waitFor([&] { return !invited.requests.empty(); }));
        if (!c.compared) {
            ASSERT_TRUE(waitFor([&] { return a.connectedTo(b) && b.connectedTo(a); }));
            EXPECT_EQ(invited.silentAccepts, 1u);
            continue;
        }
        EXPECT_EQ(invited.silentAccepts, 0u) << "accepted without its user";
        ASSERT_TRUE(invited.session->codeNeededWithPeer(inviter.id()));
        ASSERT_TRUE(invited.session->revealCodeToPeer(inviter.id()));
        ASSERT_TRUE(waitFor([&] { return !inviter.codesReady.empty() && !invited.codesReady.empty(); }));
        EXPECT_TRUE(inviter.session->codeNeededWithPeer(invited.id())) << "the inviting screen would not ask";
        EXPECT_EQ(inviter.session->verificationCodeForPeer(invited.id()),
                  invited.session->verificationCodeForPeer(inviter.id()));
        // The invited user's yes alone connects nothing: a yes that came with the invitation
        // stood for remembering, and counts no more once a code is compared.
        ASSERT_TRUE(invited.session->acceptConnectionFromPeer(inviter.id()));
        EXPECT_TRUE(invited.session->peersWithConnectionState(PeerConnectionState::Connected).empty());
        ASSERT_TRUE(inviter.session->acceptConnectionFromPeer(invited.id()));
        ASSERT_TRUE(waitFor([&] { return a.connectedTo(b) && b.connectedTo(a); }));
    }
}

// The identifier this device lists for a link of another key than `genuine`'s, once listed.
std::string otherListedUnder(const Recorder& recorder, const std::string& genuine) {
    for (const auto& [id, state] : recorder.states)
        if (state == PeerConnectionState::Available && id != genuine && id.rfind(genuine, 0) == 0)
            return id;
    return {};
}

// Another key greets with the identifier and name of a device this one lists (anyone learns them
// by greeting that device): it is listed apart, its name marked, and never closes the genuine link,
// takes its place or is invited in its stead. Run with the genuine identifier on either side of this
// device's (which of two links to one identifier survives depends on it), and with the other key
// greeting first while this device remembers the genuine one.
TEST(PeerTrust, AnotherKeyUnderAListedIdentifierIsAnotherDevice) {
    struct Case {
        const char* name;
        bool genuineSortsFirst;
        bool otherFirst;
    };
    const Case cases[] = {
        {"genuine identifier sorts first", true, false},
        {"genuine identifier sorts last", false, false},
        {"the other key greets first, genuine remembered", true, true},
        {"the other key greets first, genuine remembered, sorts last", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Device> a, b;
        do {
            a = std::make_unique<Device>("Alpha");
            b = std::make_unique<Device>("Bravo");
        } while ((b->id() < a->id()) != c.genuineSortsFirst);
        a->remembered.insert(b->fingerprint());
        b->remembered.insert(a->fingerprint());
        std::optional<RawPeer> other;
        const auto otherGreets = [&] {
            other.emplace(a->session->port(), true, "127.0.0.2");
            ASSERT_FALSE(other->greet(kSessionID, b->id(), "Bravo").empty());
        };
        if (c.otherFirst) {
            ASSERT_NO_FATAL_FAILURE(otherGreets());
            ASSERT_TRUE(waitFor([&] { return a->saw(b->id(), PeerConnectionState::Available); }));
        }
        ASSERT_NO_FATAL_FAILURE(findEachOther(*a->session, *a, *b->session, *b));
        if (!c.otherFirst) {
            ASSERT_NO_FATAL_FAILURE(otherGreets());
        }
        ASSERT_TRUE(waitFor([&] { return !otherListedUnder(*a, b->id()).empty(); }));
        const std::string alias = otherListedUnder(*a, b->id());

        EXPECT_EQ(a->session->fingerprintForPeer(b->id()), b->fingerprint());
        EXPECT_EQ(a->session->displayNameForPeer(b->id()), "Bravo");
        EXPECT_EQ(a->session->displayNameForPeer(alias), "Unverified: Bravo");
        EXPECT_TRUE(a->session->isKnownPeer(b->id()));
        EXPECT_FALSE(a->session->isKnownPeer(alias));
        EXPECT_FALSE(b->saw(a->id(), PeerConnectionState::Unavailable)) << "the genuine link was closed";

        // The invitation to the genuine identifier reaches the genuine device, which both remember.
        a->session->connectToPeer(b->id(), std::chrono::seconds(60));
        ASSERT_TRUE(waitFor([&] { return a->connectedTo(*b) && b->connectedTo(*a); }));
        EXPECT_TRUE(other->heardNothing()) << "the other key was invited in the genuine device's stead";
    }
}

// Every address holds one greeted, idle link and the room for strangers is full: a new device is
// not refused for being the newest, and its invitation right after its greeting is asked.
TEST(PeerTrust, ANewDeviceGetsInPastACrowdOfIdleLinks) {
    auto options = loopbackOptions();
    options.room.links = 16;
    options.room.strangers = 8;
    Recorder ra;
    auto a = openSession(ra, "Alpha", options);
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < 12; ++i) {
        crowd.push_back(std::make_unique<RawPeer>(a->port(), true, "127.0.0." + std::to_string(10 + i)));
        crowd.back()->greet(kSessionID, std::to_string(900 + i), "idle");
    }
    ASSERT_TRUE(
        waitFor([&] { return a->peersWithConnectionState(PeerConnectionState::Available).size() >= 8; }));

    auto newcomerOptions = loopbackOptions();
    newcomerOptions.listenAddress = "127.0.0.50";
    Recorder rc;
    auto c = openSession(rc, "Charlie", newcomerOptions);
    c->addPeer({"127.0.0.1", a->port()});
    ASSERT_TRUE(waitFor([&] { return rc.saw(a->peerID(), PeerConnectionState::Available); }));
    c->connectToPeer(a->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !ra.requests.empty() || !rc.failures.empty(); }));
    ASSERT_EQ(ra.requests, std::vector<std::string>{c->peerID()});
}

} // namespace
