#include "platform/peer/PeerRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using vx::platform::peer::PeerRoom;
using Occupant = PeerRoom::Occupant;

// The port as the session keeps it: links come, and go when the room says so.
struct Port {
    PeerRoom room;
    std::vector<Occupant> links;
    std::uint64_t next = 1;

    // A link from `address` with `key` connects in and finishes its TLS handshake; its id, or 0 when
    // it was refused.
    std::uint64_t connect(const std::string& address, const std::string& key, bool known = false) {
        if (!apply(room.arrive(links, address)))
            return 0;
        const std::uint64_t id = next++;
        links.push_back({id, address, key, true, true, false, known, 0, madeRoom[address]});
        if (!apply(room.keyed(links, id))) {
            leave(id);
            return 0;
        }
        return id;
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
        for (auto id : decision.giveWay) {
            // As the session does: an address whose link gave way is taken first next time.
            for (const auto& link : links)
                if (link.id == id)
                    ++madeRoom[link.address];
            leave(id);
        }
        for (auto& link : links)
            link.madeRoom = madeRoom[link.address];
        return decision.admitted;
    }
    std::map<std::string, std::size_t> madeRoom;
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

} // namespace
