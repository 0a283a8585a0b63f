#include "PairingWorld.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pairingtest;

// Every order of what the two users do (invite, cancel, show code, accept, decline, busy, forget),
// of the messages' arrivals and of the time running out, up to a depth, from each way the two
// devices may remember each other: in every world reached, what World::broken() names never holds.
struct Search {
    int depth;
    std::string failure;
    std::vector<std::string> path;

    void explore(const World& world, int left) {
        if (!failure.empty())
            return;
        if (const std::string broken = world.broken(); !broken.empty()) {
            failure = broken;
            return;
        }
        if (left == 0 || world.closed())
            return;
        const auto next = [&](const std::string& name, const std::function<bool(World&)>& event) {
            if (!failure.empty())
                return;
            World after = world;
            if (!event(after))
                return; // refused, or nothing to do: the same world
            path.push_back(name);
            explore(after, left - 1);
            if (failure.empty())
                path.pop_back();
        };
        for (const char who : {'A', 'B'}) {
            const std::string side(1, who);
            for (const char* what : {"invite", "cancel", "reveal", "accept", "decline", "busy"})
                next(side + " " + what, [&](World& w) { return w.act(w.side(who), what); });
            if (world.a.remembers && who == 'A')
                next("A forgets", [](World& w) { return w.act(w.a, "forget"); });
            if (world.b.remembers && who == 'B')
                next("B forgets", [](World& w) { return w.act(w.b, "forget"); });
            next("to " + side, [&](World& w) { return w.deliverTo(w.side(who)); });
        }
        if (world.a.wake || world.b.wake)
            next("time runs out", [](World& w) {
                w.wait(kAnswerTime + std::chrono::seconds(1));
                return true;
            });
    }
};

// Each level multiplies the worlds about sevenfold: an unoptimised, sanitized build takes some
// hundred times as long per world, so it searches two levels less to stay within seconds.
#if defined(__OPTIMIZE__)
constexpr int kDepth = 8;
#else
constexpr int kDepth = 6;
#endif

TEST(PeerPairingWorlds, NoOrderOfEventsConnectsOneSideAloneOrWithoutTheRule) {
    for (const bool aRemembers : {false, true})
        for (const bool bRemembers : {false, true}) {
            SCOPED_TRACE(std::string("A remembers B: ") + (aRemembers ? "yes" : "no") +
                         ", B remembers A: " + (bRemembers ? "yes" : "no"));
            World world;
            world.a.remembers = aRemembers;
            world.b.remembers = bRemembers;
            // Deep enough to run in seconds; VX_PAIRING_DEPTH searches deeper by hand.
            const char* deeper = std::getenv("VX_PAIRING_DEPTH");
            Search search{deeper ? std::atoi(deeper) : kDepth, {}, {}};
            search.explore(world, search.depth);
            std::string path;
            for (const auto& step : search.path)
                path += step + "; ";
            EXPECT_EQ(search.failure, "") << "after: " << path;
        }
}

} // namespace
