#include "platform/peer/RoomWorld.hpp"
#include "support/SearchDepth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Named, and its names taken one by one: a unity build compiles it with the pairing's search.
namespace roomworlds {

using roomtest::PeerPairing;
using roomtest::World;

bool genuineAt(const World& w, World::Stage stage) {
    const auto* genuine = w.actor('Y');
    return genuine && genuine->stage == stage;
}

// What an event needs of the world before it can happen, asked before the world is copied: most
// events cannot happen in most worlds, and a copy of a world costs more than anything else a step does.
bool inPhase(const World::Link* link, PeerPairing::Phase phase) {
    return link && link->pairing.phase() == phase;
}
bool anyLink(const World& w, bool World::Link::*flag) {
    return std::any_of(w.links.begin(), w.links.end(), [&](const auto& entry) { return entry.second.*flag; });
}

// Which actors come beside the hostile strangers, the genuine device, this user's answers and the
// clock: the found and the remembered device with the rest of this user's doings; a flood of names
// and the genuine and the remembered device leaving and coming back; or a crowd from the genuine device's
// address that never finishes its links. Each cast is searched in full on its own: together they would take
// many times as long.
enum class Cast { Invitations, Names, Port };

// Every order of what the cast does, and of the clock, up to a depth: in every world reached, what
// World::broken() names never holds.
struct Search {
    int depth;
    Cast cast;
    std::string failure;
    std::vector<std::string> path;
    long worlds = 0;
    // One world per level, each next one copied into it: a copy assigned over a world keeps the
    // memory it had, and the search copies worlds by the million.
    std::vector<World> levels = std::vector<World>(static_cast<std::size_t>(depth) + 1);

    void explore(const World& world, int left) {
        ++worlds;
        if (!failure.empty())
            return;
        if (std::string broken = world.broken(); !broken.empty()) {
            failure = std::move(broken);
            return;
        }
        if (left == 0)
            return;
        // `can`, when given, rules out cheaply, before the world is copied, an event that cannot happen.
        const auto next = [&](std::string_view name, const std::function<bool(World&)>& event,
                              const std::function<bool(const World&)>& can = {}) {
            if (!failure.empty() || (can && !can(world)))
                return;
            World& after = levels[static_cast<std::size_t>(left)];
            after = world;
            if (!event(after))
                return;
            path.emplace_back(name);
            explore(after, left - 1);
            if (failure.empty())
                path.pop_back();
        };
        const bool invitations = cast == Cast::Invitations;
        // Each actor's moves on its latest link.
        for (const char who : {'H', 'Y', 'F', 'R'}) {
            if (!invitations && (who == 'F' || who == 'R'))
                continue;
            const std::string name(1, who);
            next(
                name + " invites",
                [who](World& w) {
                    auto* link = w.actor(who);
                    return link && (who != 'Y' || !w.y.due || w.now >= *w.y.due) && w.invite(*link);
                },
                [who](const World& w) {
                    const auto* link = w.actor(who);
                    return inPhase(link, PeerPairing::Phase::Available) && !link->invitedAt;
                });
            next(
                name + " withdraws",
                [who](World& w) {
                    auto* link = w.actor(who);
                    return link && w.withdraw(*link);
                },
                [who](const World& w) {
                    const auto* link = w.actor(who);
                    return inPhase(link, PeerPairing::Phase::Invited) && link->invitation;
                });
        }
        next(
            "H hangs up",
            [](World& w) {
                auto* link = w.actor('H');
                return link && w.hangUp(*link);
            },
            [](const World& w) { return w.actor('H') != nullptr; });
        // From R's address greeting with R's identifier, from another with Y's, or a fresh one.
        const auto relinks = [](const World& w) { return w.freshKeys < 4 && w.portTakes(); };
        next(
            "H links again from address 0 greeting with 'r'", [](World& w) { return w.relink(0, "r"); },
            relinks);
        next(
            "H links again from address 1 greeting with 'y'", [](World& w) { return w.relink(1, "y"); },
            relinks);
        next(
            "H links again from address 2 greeting with a fresh identifier",
            [](World& w) { return w.relink(2); }, relinks);
        if (cast == Cast::Names) {
            next(
                "H floods the names with fresh identifiers", [](World& w) { return w.flood(); },
                [](const World& w) { return w.floods == 0 && w.claimsLeft; });
            next(
                "Y leaves", [](World& w) { return w.leave(); }, [](const World& w) { return !w.y.left; });
            next(
                "R leaves", [](World& w) { return w.rememberedLeaves(); },
                [](const World& w) { return !w.rememberedLeft; });
            next(
                "R comes back", [](World& w) { return w.rememberedComesBack(); },
                [](const World& w) { return w.rememberedLeft && !w.actor('R'); });
        }
        if (cast == Cast::Port) {
            const auto crowds = [](const World& w) { return w.crowd < 2 && w.portTakes(); };
            next(
                "C links from Y's address, half open", [](World& w) { return w.crowdLinks(false); }, crowds);
            next(
                "C links from Y's address, idle past its TLS handshake",
                [](World& w) { return w.crowdLinks(true); }, crowds);
        }
        // Back after it left, or sent away by the room.
        next(
            "Y links again", [](World& w) { return w.genuineLinks(); },
            [](const World& w) { return (w.y.out || w.y.left) && !w.actor('Y') && w.portTakes(); });
        next(
            "Y finishes its TLS handshake", [](World& w) { return w.genuineHandshake(); },
            [](const World& w) { return genuineAt(w, World::Stage::Handshake); });
        next(
            "Y greets", [](World& w) { return w.genuineGreets(); },
            [](const World& w) { return genuineAt(w, World::Stage::Keyed); });
        const auto asked = [](const World& w) { return anyLink(w, &World::Link::onScreen); };
        next(
            "U says no", [](World& w) { return w.answer("no"); }, asked);
        next(
            "U says yes", [](World& w) { return w.answer("yes"); }, asked);
        next(
            "U disconnects", [](World& w) { return w.disconnect(); },
            [](const World& w) { return anyLink(w, &World::Link::connected); });
        if (invitations) {
            next(
                "U taps F", [](World& w) { return w.actor('F') && w.tap(*w.actor('F')); },
                [](const World& w) {
                    const auto* found = w.actor('F');
                    return inPhase(found, PeerPairing::Phase::Available) && !found->tapped &&
                           !anyLink(w, &World::Link::onScreen);
                });
            next(
                "F says no", [](World& w) { return w.actor('F') && w.declineTap(*w.actor('F')); },
                [](const World& w) {
                    const auto* found = w.actor('F');
                    return inPhase(found, PeerPairing::Phase::Inviting) && found->invitedAt;
                });
            for (const std::uint32_t wait : {0u, 600u})
                next(
                    "F holds " + std::to_string(wait),
                    [wait](World& w) { return w.actor('F') && w.hold(*w.actor('F'), wait); },
                    [](const World& w) {
                        const auto* found = w.actor('F');
                        return inPhase(found, PeerPairing::Phase::Inviting) && found->invitedAt;
                    });
        }
        next(
            "time passes",
            [](World& w) {
                const auto at = w.next();
                return at && w.pass(*at);
            },
            [](const World& w) {
                const auto* genuine = w.actor('Y');
                return w.next() && (!genuine || genuine->stage == World::Stage::Greeted);
            });
    }
};

// Deep enough for the faults of before. At 8 events, optimised, the invitations' cast takes over a
// minute (every link goes through the port and the names), the port's and the names' half a minute
// each; under the sanitizers, where each step costs tens of times more, 5 events take seconds.
const int kDepth = vx::test::searchDepth(8, 5);
constexpr int kFaultsDepth = 8;

std::string search(const World& world, Cast cast, int deep, std::string* path = nullptr) {
    Search search{deep, cast, {}, {}};
    search.explore(world, search.depth);
    if (path)
        for (const auto& step : search.path)
            *path += step + "; ";
    return search.failure;
}

TEST(PeerRoomWorlds, NoCrowdKeepsAGenuineInvitationFromItsUser) {
    std::string path;
    EXPECT_EQ(search(World{}, Cast::Invitations, kDepth, &path), "") << "after: " << path;
}

// No flood of names lets a key not remembered take an identifier another key claimed, nor lists a
// remembered device apart.
TEST(PeerRoomWorlds, NoFloodOfIdentifiersTakesADevicesName) {
    std::string path;
    EXPECT_EQ(search(World{}, Cast::Names, kDepth, &path), "") << "after: " << path;
}

// Links from the genuine device's own address that never finish their handshake or greeting give
// way before it, and never keep it from coming in.
TEST(PeerRoomWorlds, LinksThatNeverFinishKeepNoDeviceOut) {
    std::string path;
    EXPECT_EQ(search(World{}, Cast::Port, kDepth, &path), "") << "after: " << path;
}

// Each fault of before, planted back, is found.
TEST(PeerRoomWorlds, TheSearchFindsTheFaultsOfBefore) {
    // It checks the search, not memory: the sanitized build leaves it to the optimised one.
    if (vx::test::kSanitized)
        GTEST_SKIP() << "searched in the optimised build";
    struct Case {
        Cast cast;
        const char* what;
        void (*plant)(World::Plant&);
        const char* found;
    };
    const Case cases[] = {
        {Cast::Invitations, "the first stranger after a quiet wins",
         [](World::Plant& p) { p.firstInvitationWins = true; },
         "a stranger that came after the genuine device was asked before it"},
        {Cast::Invitations, "an announced device skips the quiet",
         [](World::Plant& p) { p.foundSkipsTheQuiet = true; },
         "a stranger was put to the user within a quiet time of the last"},
        {Cast::Invitations, "a remembered device is taken for a stranger",
         [](World::Plant& p) { p.rememberedAsStranger = true; },
         "a remembered device was answered busy while the screen was not taken by choice"},
        {Cast::Invitations, "a turned-away device is told it was declined",
         [](World::Plant& p) { p.toldAsDeclined = true; },
         "a device turned away was told it was declined or not answered"},
        {Cast::Invitations, "a link that went stays connected",
         [](World::Plant& p) { p.closedEndsNothing = true; },
         "a device was told busy while nobody was on the screen"},
        {Cast::Invitations, "a device this user tapped is taken for a stranger",
         [](World::Plant& p) { p.tappedAsStranger = true; },
         "a device this user tapped was turned away for a request this user has not touched"},
        {Cast::Names, "a flood lets go of contested identifiers",
         [](World::Plant& p) { p.contestedForgotten = true; },
         "a key not remembered was listed under an identifier another key claimed"},
        {Cast::Names, "a key that lost its identifier keeps its listing",
         [](World::Plant& p) { p.displacedKeepsItsName = true; },
         "a key not remembered was listed under an identifier another key claimed"},
        {Cast::Port, "a link past its TLS handshake counts as greeted",
         [](World::Plant& p) { p.keyedCountsAsGreeted = true; },
         "the genuine device was sent away while links from its address that never finished stayed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        c.plant(world.plant);
        std::string path;
        EXPECT_EQ(search(world, c.cast, kFaultsDepth, &path), c.found) << "after: " << path;
    }
}

} // namespace roomworlds
