#include "platform/peer/PairingWorld.hpp"
#include "support/SearchDepth.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pairingtest;

// Every order of what the two users do (invite, cancel, show code, accept, decline, busy, forget),
// of the messages' arrivals and of each side's own timer, up to a depth, from each way the two
// devices may remember each other and each side's limiter holding its value or not: in every world
// reached, what World::broken() names never holds.
struct Search {
    int depth;
    std::string failure;
    std::vector<std::string> path;
    // One world per level, each next one copied into it: a copy assigned over a world keeps the
    // memory it had.
    std::vector<World> levels = std::vector<World>(static_cast<std::size_t>(depth) + 1);

    void explore(const World& world, int left) {
        if (!failure.empty())
            return;
        if (const std::string broken = world.broken(); !broken.empty()) {
            failure = broken;
            return;
        }
        if (left == 0)
            return;
        const auto next = [&](const std::string& name, const std::function<bool(World&)>& event) {
            if (!failure.empty())
                return;
            World& after = levels[static_cast<std::size_t>(left)];
            after = world;
            if (!event(after))
                return; // refused, or nothing to do: the same world
            path.push_back(name);
            explore(after, left - 1);
            if (failure.empty())
                path.pop_back();
        };
        for (const char who : {'A', 'B'}) {
            const std::string side(1, who);
            const World::Side& one = who == 'A' ? world.a : world.b;
            for (const char* what : {"invite", "cancel", "reveal", "accept", "decline", "busy"})
                if (world.takes(one, what))
                    next(side + " " + what, [&](World& w) { return w.act(w.side(who), what); });
            if (world.a.remembers && who == 'A')
                next("A forgets", [](World& w) { return w.act(w.a, "forget"); });
            if (world.b.remembers && who == 'B')
                next("B forgets", [](World& w) { return w.act(w.b, "forget"); });
            if (!(who == 'A' ? world.toA : world.toB).empty())
                next("to " + side, [&](World& w) { return w.deliverTo(w.side(who)); });
            if (one.wake)
                next(side + "'s timer", [&](World& w) { return w.fire(w.side(who)); });
        }
    }
};

// Deep enough for the orders that failed before (eight events and more); under the sanitizers one
// event less.
const int kDepth = vx::test::searchDepth(8, 7);

// From each way the two devices may remember each other, with `held`'s limiter holding its next
// value (none: '-').
void searchFrom(char held) {
    for (const bool aRemembers : {false, true})
        for (const bool bRemembers : {false, true}) {
            // A value to a device remembered never waits: a held limiter shows only where its side
            // does not remember the other.
            if ((held == 'A' && aRemembers) || (held == 'B' && bRemembers))
                continue;
            SCOPED_TRACE(std::string("A remembers B: ") + (aRemembers ? "yes" : "no") +
                         ", B remembers A: " + (bRemembers ? "yes" : "no"));
            World world;
            world.honest = true;
            world.a.remembers = aRemembers;
            world.b.remembers = bRemembers;
            // Ten went unconfirmed just now: that side's next value waits a minute.
            if (held != '-')
                for (int i = 0; i < 10; ++i)
                    world.side(held).limiter.revealed(world.now);
            Search search{kDepth, {}, {}};
            search.explore(world, search.depth);
            std::string path;
            for (const auto& step : search.path)
                path += step + "; ";
            EXPECT_EQ(search.failure, "") << "after: " << path;
        }
}

// Each a case of its own, so that each stays well within a case's time in a sanitized build.
TEST(PeerPairingWorlds, NoOrderOfEventsBreaksThePairingRules) {
    searchFrom('-');
}

TEST(PeerPairingWorlds, NorWhileTheLimiterHoldsTheOpeningSidesValue) {
    searchFrom('A');
}

TEST(PeerPairingWorlds, NorWhileTheLimiterHoldsTheAcceptingSidesValue) {
    searchFrom('B');
}

} // namespace
