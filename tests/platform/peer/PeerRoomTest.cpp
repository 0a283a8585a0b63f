#include "platform/peer/room/PeerRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using vx::platform::peer::PeerRoom;
using Occupant = PeerRoom::Occupant;

// The port as the session keeps it: links come, and go when the room says so. Each arrival is a
// millisecond after the one before.
struct Port {
    PeerRoom room;
    std::vector<Occupant> links;
    std::uint64_t next = 1;
    PeerRoom::TimePoint now{};
    PeerRoom::Decision arrived; // what the room decided of the last link to connect in

    // A link from `address` connects in; its id, or 0 when it was refused. It stays in its TLS
    // handshake.
    std::uint64_t open(const std::string& address) {
        now += std::chrono::milliseconds(1);
        arrived = room.arrive(links, address, now);
        if (!apply(arrived))
            return 0;
        links.push_back({next, address, {}, true, true, false, false, 0});
        return next++;
    }
    // A link from `address` with `key` connects in and finishes its TLS handshake; its id, or 0 when
    // it was refused.
    std::uint64_t connect(const std::string& address, const std::string& key, bool known = false) {
        const std::uint64_t id = open(address);
        if (!id)
            return 0;
        links.back().key = key;
        links.back().known = known;
        if (!apply(room.keyed(links, id, now))) {
            leave(id);
            return 0;
        }
        return id;
    }
    // This device reaches a device it was told to reach; false when no room was made.
    bool reach() {
        if (!apply(room.reach(links, now)))
            return false;
        links.push_back({next++, "10.9.9.9", "named", false, false, true, true, 0});
        return true;
    }
    void greet(std::uint64_t id) {
        for (auto& link : links)
            if (link.id == id) {
                link.greeting = false;
                link.idle = true;
            }
    }
    void invite(std::uint64_t id) {
        for (auto& link : links)
            if (link.id == id)
                link.idle = false;
    }
    void leave(std::uint64_t id) {
        links.erase(std::remove_if(links.begin(), links.end(), [&](const Occupant& o) { return o.id == id; }),
                    links.end());
    }
    bool holds(std::uint64_t id) const {
        return std::any_of(links.begin(), links.end(), [&](const Occupant& o) { return o.id == id; });
    }
    std::size_t count(const std::string& address) const {
        return std::count_if(links.begin(), links.end(),
                             [&](const Occupant& o) { return o.address == address; });
    }
    bool apply(const PeerRoom::Decision& decision) {
        for (auto id : decision.giveWay)
            leave(id);
        return decision.admitted;
    }
};

std::vector<std::string> addresses(const std::string& prefix, int count) {
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i)
        all.push_back(prefix + std::to_string(100 + i));
    return all;
}

// Links from 60 addresses of one network, each with a fresh key, greeting and waiting, leaving, and
// coming again as fast as they may: a device of the same network that came before stays, and one
// that comes in the middle of it gets in and stays, on IPv4 as on IPv6 where every address of a /64
// is its own.
TEST(PeerRoom, AFloodFromManyAddressesNeverPushesOutAnotherDevice) {
    const std::string prefixes[] = {"10.0.0.", "fd00::"};
    for (const auto& prefix : prefixes) {
        SCOPED_TRACE(prefix);
        Port port;
        const auto early = port.connect(prefix + "1", "genuine early");
        ASSERT_NE(early, 0u);
        port.greet(early);
        const auto flood = addresses(prefix, 60);
        std::uint64_t late = 0;
        int key = 0;
        for (int round = 0; round < 2000; ++round) {
            const auto id = port.connect(flood[round % flood.size()], "key " + std::to_string(key++));
            if (id && round % 3)
                port.greet(id);
            if (round == 1000) {
                late = port.connect(prefix + "2", "genuine late");
                ASSERT_NE(late, 0u) << "a device coming during the flood was refused";
                port.greet(late);
            }
            EXPECT_TRUE(port.holds(early)) << round;
            if (late) {
                EXPECT_TRUE(port.holds(late)) << round;
            }
            for (const auto& address : flood)
                ASSERT_LE(port.count(address), port.room.limits().perAddress);
        }
        EXPECT_LE(port.links.size(), port.room.limits().links);
    }
}

// One device, by its key, holds a few links wherever it connects from; its oldest give way to its
// newest. Links in an invitation or connected never give way: a newcomer is refused rather.
TEST(PeerRoom, OneKeyOrAddressHoldsAFewLinksAndNoneInUseGiveWay) {
    Port port;
    std::vector<std::uint64_t> hog;
    for (int i = 0; i < 40; ++i) {
        hog.push_back(port.connect("10.0.1." + std::to_string(i), "hog", true));
        ASSERT_NE(hog.back(), 0u);
        port.greet(hog.back());
    }
    EXPECT_EQ(port.links.size(), port.room.limits().perKey);
    EXPECT_TRUE(port.holds(hog.back()));
    EXPECT_FALSE(port.holds(hog.front()));

    const std::string busy = "10.0.2.1";
    for (int i = 0; i < 4; ++i) {
        const auto id = port.connect(busy, "device " + std::to_string(i));
        port.greet(id);
        port.invite(id);
    }
    EXPECT_EQ(port.connect(busy, "another"), 0u) << "a link in an invitation gave way";
    EXPECT_EQ(port.count(busy), 4u);
    EXPECT_NE(port.connect("10.0.2.2", "another"), 0u);
}

// A host sharing a device's address (the same machine, a NAT) floods it with links of one key, or a
// few: at the address's limit the key holding the most links there gives way, never the device's one
// link, whether the device came before the flood, in the middle of it, or is remembered.
TEST(PeerRoom, AtAnAddressLimitTheKeyHoldingTheMostGivesWay) {
    struct Case {
        const char* name;
        int before;         // flood links before the device comes
        int keys;           // keys the flood's links take turns with
        bool known;         // the device is remembered
    };
    const Case cases[] = {
        {"one hostile key, device first", 0, 1, false},
        {"one hostile key, device in the middle", 6, 1, false},
        {"two hostile keys, device in the middle", 9, 2, false},
        {"one hostile key, remembered device", 3, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Port port;
        const std::string shared = "127.0.0.1";
        int sent = 0;
        const auto flood = [&](int links) {
            for (int i = 0; i < links; ++i, ++sent)
                if (const auto id = port.connect(shared, "hostile " + std::to_string(sent % c.keys)))
                    port.greet(id);
        };
        flood(c.before);
        const auto device = port.connect(shared, "genuine", c.known);
        ASSERT_NE(device, 0u) << "the device was refused";
        port.greet(device);
        for (int round = 0; round < 50; ++round) {
            flood(1);
            ASSERT_TRUE(port.holds(device)) << "closed at the flood's link " << sent;
            ASSERT_LE(port.count(shared), port.room.limits().perAddress);
        }
    }
}

// A key with one link at an address is not closed for a key with more there; the newcomer is
// refused when only such links could give way for it.
TEST(PeerRoom, AKeyWithOneLinkIsNeverClosedForOneWithMany) {
    Port port;
    const std::string shared = "10.0.3.1";
    const auto device = port.connect(shared, "genuine");
    port.greet(device);
    for (int i = 0; i < 3; ++i) {
        const auto id = port.connect(shared, "hostile");
        ASSERT_NE(id, 0u);
        port.greet(id);
        port.invite(id); // in use: never gives way
    }
    EXPECT_EQ(port.connect(shared, "hostile"), 0u) << "the hostile key's fourth link was admitted";
    EXPECT_TRUE(port.holds(device));
}

// Every address holds one greeted, idle link and all keep coming back as soon as theirs is dropped:
// a newcomer is never the one refused or pushed out for being the newest. It stays until every link
// that waited longer than it went, and its invitation right after its greeting keeps it for good;
// the addresses that came back for more give way before it.
TEST(PeerRoom, NoLinkGivesWayForBeingTheNewest) {
    Port port;
    std::map<std::string, std::uint64_t> held;
    const auto crowd = addresses("10.0.3.", 200);
    const auto comeBack = [&] {
        for (const auto& address : crowd)
            if (!held.count(address) || !port.holds(held[address])) {
                if (const auto id = port.connect(address, "key " + address + std::to_string(port.next))) {
                    port.greet(id);
                    held[address] = id;
                }
            }
    };
    comeBack();
    const auto newcomer = port.connect("10.0.4.1", "newcomer");
    ASSERT_NE(newcomer, 0u) << "refused for being the newest";
    port.greet(newcomer);
    comeBack();
    EXPECT_TRUE(port.holds(newcomer)) << "pushed out by the crowd coming back";
    port.invite(newcomer);
    for (int round = 0; round < 20; ++round)
        comeBack();
    EXPECT_TRUE(port.holds(newcomer));
}

// An attacker holds an idle link from each of 96 addresses and one from a 97th, closing and
// re-opening each in turn so that none is ever the one waiting longest. A device that comes in the
// middle of it is never the one pushed out: the addresses that keep opening links give way.
TEST(PeerRoom, TheAddressesThatBringTheCrowdGiveWayNotANewDevice) {
    Port port;
    std::map<std::string, std::uint64_t> held;
    const auto crowd = addresses("10.0.5.", 97);
    const auto reopenAll = [&](const std::function<void()>& check) {
        for (const auto& address : crowd) {
            if (held.count(address))
                port.leave(held[address]);
            held[address] = port.connect(address, "key " + address + std::to_string(port.next));
            port.greet(held[address]);
            check();
        }
    };
    reopenAll([] {});
    const auto device = port.connect("10.0.6.1", "device");
    ASSERT_NE(device, 0u) << "refused for being the newest";
    port.greet(device);
    for (int round = 0; round < 5; ++round)
        reopenAll([&] { ASSERT_TRUE(port.holds(device)) << "round " << round; });
}

// A crowd of 96 addresses, each greeted once and idle, fills the strangers' share; more keep
// coming. A device whose address linked before is let in and stays, new, idle or remembered,
// however many links it opened: before the crowd came, amid an earlier crowd that has gone, or,
// remembered, in the middle of it.
TEST(PeerRoom, ADeviceThatLinkedBeforeIsNotShutOutByAnIdleCrowd) {
    struct Case {
        const char* what;
        int before;  // links the device opened and closed before the crowd came
        int earlier; // amid an earlier crowd, gone before this one came
        int amid;    // and after this one came
        bool known;
        bool idle; // it greets and waits
    };
    const Case cases[] = {
        {"new, once before", 1, 0, 0, false, false},
        {"idle new, five times before", 5, 0, 0, false, true},
        {"new, twice amid an earlier crowd", 0, 2, 0, false, false},
        {"idle new, once amid an earlier crowd", 0, 1, 0, false, true},
        {"remembered, twenty times before", 20, 0, 0, true, true},
        {"remembered, twenty times amid the crowd", 0, 0, 20, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Port port;
        const std::string device = "10.1.9.1";
        const auto linkOnce = [&] {
            const auto id = port.connect(device, "device", c.known);
            ASSERT_NE(id, 0u);
            port.leave(id);
        };
        for (int i = 0; i < c.before; ++i)
            linkOnce();
        if (c.earlier) {
            for (const auto& address : addresses("10.1.2.", 96))
                port.greet(port.connect(address, "key " + address));
            for (int i = 0; i < c.earlier; ++i)
                linkOnce();
            while (!port.links.empty())
                port.leave(port.links.front().id);
        }
        for (const auto& address : addresses("10.1.0.", 96))
            port.greet(port.connect(address, "key " + address));
        for (int i = 0; i < c.amid; ++i)
            linkOnce();
        const auto id = port.connect(device, "device", c.known);
        ASSERT_NE(id, 0u) << "refused to keep the idle crowd";
        if (c.idle)
            port.greet(id);
        for (const auto& address : addresses("10.1.1.", 40)) {
            port.greet(port.connect(address, "key " + address));
            ASSERT_TRUE(port.holds(id)) << "pushed out by " << address;
        }
    }
}

// Links from one address that never finish their handshake fill the strangers' share and keep
// coming: a device from the same address that finished its handshake and greeting is let in and never
// gives way to them.
TEST(PeerRoom, LinksThatNeverFinishTheirHandshakeKeepNoDeviceFromTheirAddressOut) {
    Port port;
    const std::string shared = "10.3.0.1";
    for (std::size_t i = 0; i <= port.room.limits().strangers; ++i)
        port.open(shared);

    const auto device = port.connect(shared, "device");
    ASSERT_NE(device, 0u) << "refused for the links its address holds";
    port.greet(device);
    for (int i = 0; i < 500; ++i) {
        port.open(shared);
        ASSERT_TRUE(port.holds(device)) << "pushed out by a link that never finished its handshake, " << i;
    }
    for (int i = 0; i < 3; ++i)
        port.greet(port.connect(shared, "greeter " + std::to_string(i)));
    EXPECT_TRUE(port.holds(device));
}

// After a stranger's request left the screen, for the quiet time: that key, wherever it links from,
// that address, whatever key it brings, and every stranger are turned away, told to try again once
// it is over; a device this user invited, or remembers, is asked, also from that address.
TEST(PeerRoom, AStrangersRequestKeepsStrangersQuietButNotTheDevicesThisUserKnows) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    struct Case {
        const char* what;
        std::string key, address;
        Standing standing;
        bool asked;
    };
    const Case cases[] = {
        {"the same key from a fresh address", "stranger", "10.2.0.9", Standing::Stranger, false},
        {"a fresh key from the same address", "fresh", "10.2.0.1", Standing::Stranger, false},
        {"a stranger's fresh key and address", "fresh", "10.2.0.2", Standing::Stranger, false},
        {"a device this user invited, from the same address", "tapped", "10.2.0.1", Standing::Tapped, true},
        {"a remembered device, from the same address", "known", "10.2.0.1", Standing::Remembered, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeerRoom room;
        room.setQuietTime(seconds(30));
        const PeerRoom::Caller shown{1, "stranger", "10.2.0.1", Standing::Stranger};
        ASSERT_TRUE(room.invitation(shown, now).ask);
        room.asked(shown, now);
        room.ended(1, now + seconds(5));
        const auto answer = room.invitation({2, c.key, c.address, c.standing}, now + seconds(6));
        EXPECT_EQ(answer.ask, c.asked);
        if (!c.asked) {
            EXPECT_EQ(answer.retry, seconds(29)) << "not told when the quiet ends";
        }
    }
}

// While a stranger's request is on the screen, a device this user knows is asked in its place (the
// stranger, told busy, has the next turn); while this user is connected, or acting on a request,
// nobody is, and those turned away are told busy without a time.
TEST(PeerRoom, TheScreenIsTakenOnlyByThisUsersChoice) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    PeerRoom room;
    room.setQuietTime(seconds(30));
    const PeerRoom::Caller stranger{1, "s", "10.3.0.1", Standing::Stranger};
    const PeerRoom::Caller known{2, "k", "10.3.0.2", Standing::Remembered};
    room.asked(stranger, now);
    const auto displacing = room.invitation(known, now + seconds(1));
    ASSERT_TRUE(displacing.ask);
    EXPECT_EQ(displacing.displaced, std::optional<std::uint64_t>(1));
    EXPECT_EQ(room.line(), std::vector<std::string>{"10.3.0.1"});
    room.asked(known, now + seconds(1));
    room.chose(2);
    const auto chosen = room.invitation({3, "t", "10.3.0.3", Standing::Tapped}, now + seconds(2));
    EXPECT_FALSE(chosen.ask);
    EXPECT_EQ(chosen.retry, seconds(0));
    room.connected(2);
    EXPECT_FALSE(room.invitation({4, "r", "10.3.0.4", Standing::Remembered}, now + seconds(3)).ask);
    room.disconnected(2, now + seconds(40));
    EXPECT_TRUE(room.invitation({4, "r", "10.3.0.4", Standing::Remembered}, now + seconds(41)).ask);
}

// One request is on the screen at a time: while a remembered device's request waits for this user,
// another remembered device is not asked over it; told busy until the first one's time to answer
// ends, it is asked once that request left the screen. A device this user tapped takes the screen
// from it, the remembered device told busy.
TEST(PeerRoom, ARememberedDevicesRequestIsNotReplacedByAnother) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    PeerRoom room;
    room.setQuietTime(seconds(30));
    const PeerRoom::Caller first{1, "b", "10.5.0.1", Standing::Remembered};
    const PeerRoom::Caller second{2, "d", "10.5.0.2", Standing::Remembered};
    ASSERT_TRUE(room.invitation(first, now).ask);
    room.asked(first, now);
    const auto answer = room.invitation(second, now + seconds(1));
    EXPECT_FALSE(answer.ask) << "asked over another remembered device's request";
    EXPECT_EQ(answer.why, PeerRoom::Refusal::Busy);
    EXPECT_EQ(answer.retry, seconds(29));
    EXPECT_EQ(room.holder(), 1u) << "the room forgot the request on the screen";
    room.ended(1, now + seconds(10));
    ASSERT_TRUE(room.invitation(second, now + seconds(11)).ask);
    room.asked(second, now + seconds(11));

    const auto tapped = room.invitation({3, "t", "10.5.0.3", Standing::Tapped}, now + seconds(12));
    EXPECT_TRUE(tapped.ask);
    EXPECT_EQ(tapped.displaced, std::optional<std::uint64_t>(2));
    EXPECT_TRUE(room.line().empty()) << "a remembered device was put in the strangers' line";
}

// This user's own invitation takes the screen: while it waits, whoever else invites is told busy
// (a stranger keeps its place in line), and the invited device's own invitation is answered; once
// it is over, the screen is free again.
TEST(PeerRoom, ThisUsersOwnInvitationTakesTheScreen) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    PeerRoom room;
    room.setQuietTime(seconds(30));
    room.inviting(9, true, now);
    for (const auto& caller : {PeerRoom::Caller{1, "s", "10.6.0.1", Standing::Stranger},
                               PeerRoom::Caller{2, "r", "10.6.0.2", Standing::Remembered}}) {
        const auto answer = room.invitation(caller, now + seconds(1));
        EXPECT_FALSE(answer.ask) << caller.key << " was asked over this user's invitation";
        EXPECT_EQ(answer.why, PeerRoom::Refusal::Busy) << caller.key;
    }
    EXPECT_EQ(room.line(), std::vector<std::string>{"10.6.0.1"});
    EXPECT_TRUE(room.invitation({9, "invited", "10.6.0.9", Standing::Tapped}, now + seconds(2)).ask);
    room.inviting(9, false, now + seconds(3));
    EXPECT_TRUE(room.invitation({1, "s", "10.6.0.1", Standing::Stranger}, now + seconds(4)).ask);
}

// A device this user tapped pauses only after this user's no: a request of its that nobody answered
// (withdrawn, or run out) keeps no quiet on it, while a stranger's does.
TEST(PeerRoom, ATappedDeviceIsPausedOnlyByThisUsersNo) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    struct Case {
        const char* what;
        Standing standing;
        bool declined;
        bool askedAgain;
    };
    const Case cases[] = {
        {"tapped, withdrawn", Standing::Tapped, false, true},
        {"tapped, declined", Standing::Tapped, true, false},
        {"stranger, withdrawn", Standing::Stranger, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeerRoom room;
        room.setQuietTime(seconds(30));
        const PeerRoom::Caller caller{1, "t", "10.7.0.1", c.standing};
        ASSERT_TRUE(room.invitation(caller, now).ask);
        room.asked(caller, now);
        if (c.declined)
            room.declined(1);
        room.ended(1, now + seconds(5));
        const auto again = room.invitation(caller, now + seconds(6));
        EXPECT_EQ(again.ask, c.askedAgain);
        if (!again.ask) {
            EXPECT_EQ(again.why, PeerRoom::Refusal::Paused);
        }
    }
}

// Strangers turned away wait in the order they first came, one place per address, each told when
// its turn comes if those before it take theirs; a turn not taken within its time passes to the
// next, and one coming back when told is asked.
TEST(PeerRoom, StrangersTakeTurnsInTheOrderTheyCame) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    PeerRoom room;
    room.setQuietTime(seconds(30));
    const auto stranger = [](std::uint64_t link, const std::string& address) {
        return PeerRoom::Caller{link, "key " + std::to_string(link), address, Standing::Stranger};
    };
    room.asked(stranger(1, "10.4.0.1"), now);
    std::map<std::uint64_t, PeerRoom::Answer> told;
    for (const auto& [link, address] : std::vector<std::pair<std::uint64_t, std::string>>{
             {2, "10.4.0.2"}, {3, "10.4.0.3"}, {4, "10.4.0.2"}, {5, "10.4.0.4"}}) {
        told[link] = room.invitation(stranger(link, address), now + seconds(1));
        EXPECT_FALSE(told[link].ask);
        EXPECT_EQ(told[link].why, PeerRoom::Refusal::Busy) << "a request is on the screen";
    }
    EXPECT_EQ(room.line(), (std::vector<std::string>{"10.4.0.2", "10.4.0.3", "10.4.0.4"}));
    // Its request and the pause after it, then a turn for each before it.
    EXPECT_EQ(told[2].retry, seconds(59));
    EXPECT_EQ(told[3].retry, seconds(119));
    EXPECT_EQ(told[5].retry, seconds(179));
    room.ended(1, now + seconds(10));
    const auto after = now + seconds(40);
    EXPECT_FALSE(room.invitation(stranger(6, "10.4.0.4"), after).ask) << "a later one went first";
    EXPECT_TRUE(room.invitation(stranger(7, "10.4.0.2"), after).ask);
    room.asked(stranger(7, "10.4.0.2"), after);
    room.ended(7, after + seconds(1));
    // 10.4.0.3 lets its turn pass: 10.4.0.4's comes after it, when it was told.
    const auto back = now + seconds(1) + told[5].retry;
    EXPECT_FALSE(room.invitation(stranger(8, "10.4.0.4"), back - seconds(40)).ask);
    EXPECT_TRUE(room.invitation(stranger(9, "10.4.0.4"), back).ask);
}

// An address that waits in line and leaves keeps its place only until the time it was told, and
// costs those behind it nothing meanwhile: they are told, and have, their turn as if it were not
// there. Back in time, it has its place again.
TEST(PeerRoom, AnAddressThatLeftTheLineCostsThoseBehindItNothing) {
    using std::chrono::seconds;
    using Standing = PeerRoom::Standing;
    const PeerRoom::TimePoint now{};
    const auto stranger = [](std::uint64_t link, const std::string& address) {
        return PeerRoom::Caller{link, "key " + std::to_string(link), address, Standing::Stranger};
    };
    for (const bool comesBack : {false, true}) {
        SCOPED_TRACE(comesBack ? "it comes back in time" : "it stays away");
        PeerRoom room;
        room.setQuietTime(seconds(30));
        room.asked(stranger(1, "10.6.0.1"), now);
        room.ended(1, now);
        for (std::uint64_t link = 2; link < 6; ++link)
            EXPECT_FALSE(room.invitation(stranger(link, "10.6.0." + std::to_string(link)), now).ask);
        for (std::uint64_t link = 3; link < 6; ++link)
            room.vacated("10.6.0." + std::to_string(link));
        const auto answer = room.invitation(stranger(9, "10.6.0.9"), now + seconds(1));
        EXPECT_EQ(answer.why, PeerRoom::Refusal::Paused);
        EXPECT_EQ(answer.retry, seconds(89)) << "told to wait for addresses that left";
        if (comesBack) {
            EXPECT_FALSE(room.invitation(stranger(10, "10.6.0.3"), now + seconds(60)).ask);
        }
        const auto back = now + seconds(1) + answer.retry;
        EXPECT_EQ(room.invitation(stranger(11, "10.6.0.9"), back).ask, !comesBack);
    }
}

// Refusals to one key go a few at once, then one a second; another key of its address is not slowed.
TEST(PeerRoom, AKeyRefusedAgainAndAgainIsSlowed) {
    using std::chrono::seconds;
    const PeerRoom::TimePoint now{};
    PeerRoom room;
    room.asked({1, "shown", "10.5.0.1", PeerRoom::Standing::Stranger}, now);
    std::vector<PeerRoom::TimePoint> readOn;
    for (std::uint64_t i = 0; i < PeerRoom::kFreeRefusals + 3; ++i)
        readOn.push_back(room.invitation({2, "k", "10.5.0.2", PeerRoom::Standing::Stranger}, now).readOn);
    for (std::size_t i = 0; i < PeerRoom::kFreeRefusals; ++i)
        EXPECT_LE(readOn[i], now);
    EXPECT_EQ(readOn[PeerRoom::kFreeRefusals], now + PeerRoom::kRefusalSpacing);
    EXPECT_EQ(readOn.back(), now + 3 * PeerRoom::kRefusalSpacing);
    EXPECT_LE(room.invitation({3, "k3", "10.5.0.3", PeerRoom::Standing::Stranger}, now).readOn, now)
        << "another address was slowed";
    EXPECT_LE(room.invitation({4, "k4", "10.5.0.2", PeerRoom::Standing::Stranger}, now).readOn, now)
        << "a neighbour behind the same address was slowed";
}

// What an address opened counts against it for ten minutes: a device that restarted often once is
// not the first to give way for ever after.
TEST(PeerRoom, WhatAnAddressOpenedCountsForTenMinutes) {
    Port port;
    for (int i = 0; i < 20; ++i)
        port.leave(port.connect("10.0.9.1", "restarting"));
    EXPECT_EQ(port.room.arrivals("10.0.9.1", port.now), 20u);
    port.now += PeerRoom::kMemory + std::chrono::seconds(1);
    EXPECT_EQ(port.room.arrivals("10.0.9.1", port.now), 0u);
    port.connect("10.0.9.1", "restarting");
    EXPECT_EQ(port.room.arrivals("10.0.9.1", port.now), 1u);
}

// Links that never finish their TLS handshake, four from each of 32 addresses and opened again
// whenever one is closed, hold no more than the strangers' share: a device this one was told to
// reach finds room. Once known devices fill the rest, one of the links waiting gives way to it; when
// every link is in use, none is closed for it.
TEST(PeerRoom, HalfOpenLinksLeaveRoomForADeviceThisOneWasToldToReach) {
    Port port;
    const auto crowd = addresses("10.0.7.", 32);
    for (int round = 0; round < 10; ++round)
        for (const auto& address : crowd)
            for (auto n = port.count(address); n < port.room.limits().perAddress; ++n)
                port.open(address);
    EXPECT_LE(port.links.size(), port.room.limits().strangers);
    ASSERT_TRUE(port.reach());

    for (int i = 0; port.links.size() < port.room.limits().links; ++i)
        port.greet(port.connect("10.0.8." + std::to_string(i), "known " + std::to_string(i), true));
    ASSERT_TRUE(port.reach()) << "no room made for a device this one was told to reach";
    EXPECT_EQ(port.links.size(), port.room.limits().links);

    for (auto& link : port.links)
        link.idle = link.greeting = false;
    EXPECT_FALSE(port.reach());
    EXPECT_EQ(port.links.size(), port.room.limits().links);
}

} // namespace
