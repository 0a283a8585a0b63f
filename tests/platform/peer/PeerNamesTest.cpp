#include "platform/peer/room/PeerNames.hpp"
#include "platform/peer/PeerTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace peertest;

// Claims in order, each with the keys remembered at the time: who is listed under what.
TEST(PeerNames, OnlyARememberedOrUncontestedKeyIsListedUnderItsIdentifier) {
    PeerNames names;
    std::set<std::string> remembered;
    const auto isRemembered = [&](const std::string& key) { return remembered.count(key) > 0; };
    const auto held = [](const std::string&) { return true; };
    const auto claim = [&](const std::string& id, const std::string& key) {
        return names.claim(id, key, isRemembered, held);
    };

    EXPECT_EQ(claim("5", "first").listedAs, "5");
    EXPECT_EQ(claim("5", "first").listedAs, "5") << "the one claimant again";
    // A second key not remembered: neither can be told for the device, both are listed apart.
    const auto other = claim("5", "other");
    EXPECT_EQ(other.listedAs, PeerNames::keyed("5", "other"));
    EXPECT_TRUE(other.unverified);
    EXPECT_EQ(other.displaced, "first") << "the key that greeted first kept the plain listing";
    EXPECT_EQ(other.displacedAs, PeerNames::keyed("5", "first"));
    EXPECT_FALSE(PeerNames::claimable(other.listedAs)) << "a greeting could claim a key's listing";
    EXPECT_NE(PeerNames::keyed("5", "first"), other.listedAs);
    EXPECT_EQ(claim("5", "first").listedAs, PeerNames::keyed("5", "first"));
    EXPECT_TRUE(claim("5", "third").unverified);

    // A remembered key is listed under it, whoever greeted first, and keeps it.
    remembered.insert("other");
    const auto taken = claim("5", "other");
    EXPECT_EQ(taken.listedAs, "5");
    EXPECT_FALSE(taken.unverified);
    EXPECT_EQ(claim("5", "first").listedAs, PeerNames::keyed("5", "first"));
    remembered.insert("first");
    EXPECT_EQ(claim("5", "first").listedAs, PeerNames::keyed("5", "first"))
        << "a remembered owner lost its identifier to another remembered key";

    // A squatter greets first with a remembered device's next identifier: the device takes it.
    EXPECT_EQ(claim("6", "squatter").listedAs, "6");
    const auto device = claim("6", "other");
    EXPECT_EQ(device.listedAs, "6");
    EXPECT_EQ(device.displaced, "squatter");
    EXPECT_EQ(claim("6", "squatter").listedAs, PeerNames::keyed("6", "squatter"));

    for (const char* bad : {"", "5#first", "#"})
        EXPECT_FALSE(PeerNames::claimable(bad)) << bad;
    EXPECT_FALSE(PeerNames::claimable(std::string(PeerNames::kLongestIdentifier + 1, '7')));
    EXPECT_TRUE(PeerNames::claimable("4294967295"));
}

// Anyone can greet with fresh identifiers: once many are kept, those no link holds are let go of,
// and an identifier a link holds keeps its owner.
TEST(PeerNames, IdentifiersNoLinkHoldsAreLetGoOfOnceManyAreKept) {
    PeerNames names;
    const auto never = [](const std::string&) { return false; };
    const auto heldID = [](const std::string& id) { return id == "held"; };
    names.claim("held", "owner", never, heldID);
    names.claim("gone", "owner", never, heldID);
    for (std::size_t i = 0; i < PeerNames::kKept; ++i)
        names.claim(std::to_string(i), "fresh", never, heldID);
    EXPECT_TRUE(names.claim("held", "another", never, heldID).unverified);
    EXPECT_FALSE(names.claim("gone", "another", never, heldID).unverified);
}

// However many identifiers fresh keys greet with while a remembered device is away, a key that
// claims its identifier then is listed apart, and the device under its own when it comes back.
TEST(PeerNames, NoFloodOfIdentifiersForgetsARememberedKeysIdentifier) {
    PeerNames names;
    const auto isRemembered = [](const std::string& key) { return key == "device"; };
    const auto nothingHeld = [](const std::string&) { return false; };
    ASSERT_EQ(names.claim("g", "device", isRemembered, nothingHeld).listedAs, "g");
    for (std::size_t i = 0; i < PeerNames::kKept + 324; ++i)
        names.claim("fresh " + std::to_string(i), "key " + std::to_string(i), isRemembered, nothingHeld);
    const auto squatter = names.claim("g", "squatter", isRemembered, nothingHeld);
    EXPECT_TRUE(squatter.unverified);
    EXPECT_EQ(squatter.listedAs, PeerNames::keyed("g", "squatter"));
    EXPECT_EQ(names.claim("g", "device", isRemembered, nothingHeld).listedAs, "g");
}

// Two keys claimed G's identifier while G was there, and G left. Whatever floods of identifiers
// follow, fresh ones or contested ones themselves (more than are kept as they are), a fresh key
// claiming it is listed apart, and so is G when it is back: neither ever gets the plain name again.
TEST(PeerNames, NoFloodMakesAContestedIdentifierPlainAgain) {
    struct Case {
        const char* what;
        int claimsPerIdentifier;
    };
    const Case cases[] = {{"fresh identifiers", 1}, {"contested identifiers", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeerNames names;
        const auto never = [](const std::string&) { return false; };
        bool gHeld = true;
        const auto held = [&](const std::string& id) { return id == "g" && gHeld; };
        ASSERT_EQ(names.claim("g", "genuine", never, held).listedAs, "g");
        ASSERT_TRUE(names.claim("g", "squatter", never, held).unverified);
        gHeld = false;
        for (std::size_t i = 0; i < PeerNames::kKept + 100; ++i)
            for (int k = 0; k < c.claimsPerIdentifier; ++k)
                names.claim("fresh " + std::to_string(i),
                            "key " + std::to_string(i) + "/" + std::to_string(k), never, held);
        const auto fresh = names.claim("g", "fresh", never, held);
        EXPECT_EQ(fresh.listedAs, PeerNames::keyed("g", "fresh"));
        EXPECT_TRUE(fresh.unverified);
        EXPECT_FALSE(fresh.displaced);
        const auto back = names.claim("g", "genuine", never, held);
        EXPECT_EQ(back.listedAs, PeerNames::keyed("g", "genuine"));
        EXPECT_FALSE(names.claim("uncontested", "one", never, held).unverified);
    }
}

// A device not remembered is listed apart when another key greeted first with its identifier; anyone
// can work out what it is listed under then. A link greeting with that is refused: it never closes
// the device's link as reached already, nor is listed or invited in its place. Run with the
// device's identifier on either side of this one's (which of two links to one identifier survives
// depends on it).
TEST(PeerListing, NoGreetingTakesTheListingOfAnotherKey) {
    for (const bool deviceSortsFirst : {true, false}) {
        SCOPED_TRACE(deviceSortsFirst ? "device's identifier sorts first" : "device's identifier sorts last");
        Recorder ra, rb;
        std::shared_ptr<PeerSession> a, b;
        auto optionsB = loopbackOptions();
        optionsB.identity = PeerIdentity::generate();
        const std::string fingerprintB = PeerIdentity::fingerprint(optionsB.identity->publicKey());
        do {
            a = openSession(ra, "Alpha");
            b = openSession(rb, "Bravo", optionsB);
        } while ((b->peerID() < a->peerID()) != deviceSortsFirst);

        RawPeer first(a->port(), true, "127.0.0.2");
        ASSERT_FALSE(first.greet(kSessionID, b->peerID(), "Bravo").empty());
        ASSERT_TRUE(waitFor([&] { return ra.saw(b->peerID(), PeerConnectionState::Available); }));
        a->addPeer({"127.0.0.1", b->port()});
        std::string listed;
        ASSERT_TRUE(waitFor([&] {
            for (const auto& [id, state] : ra.states)
                if (state == PeerConnectionState::Available && a->fingerprintForPeer(id) == fingerprintB)
                    listed = id;
            return !listed.empty() && rb.saw(a->peerID(), PeerConnectionState::Available);
        }));
        ASSERT_NE(listed, b->peerID());

        RawPeer claimant(a->port(), true, "127.0.0.3");
        ASSERT_TRUE(claimant.greet(kSessionID, listed, "Bravo").empty())
            << "a greeting claimed a key's listing";
        EXPECT_EQ(a->fingerprintForPeer(listed), fingerprintB);
        EXPECT_EQ(a->displayNameForPeer(listed), "Unverified: Bravo");
        EXPECT_FALSE(ra.saw(listed, PeerConnectionState::Unavailable));

        a->connectToPeer(listed, std::chrono::seconds(60));
        ASSERT_TRUE(waitFor([&] { return !rb.requests.empty() || !ra.failures.empty(); }));
        EXPECT_EQ(rb.requests, std::vector<std::string>{a->peerID()}) << "the device's link was closed";
        EXPECT_FALSE(rb.saw(a->peerID(), PeerConnectionState::Unavailable));
    }
}

} // namespace
