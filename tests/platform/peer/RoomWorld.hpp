#pragma once

#include "platform/peer/pairing/PeerPairing.hpp"
#include "platform/peer/room/PeerNames.hpp"
#include "platform/peer/room/PeerRoom.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace roomtest {

using vx::platform::peer::Bytes;
using vx::platform::peer::PairingLimiter;
using vx::platform::peer::PairingMessage;
using vx::platform::peer::PeerNames;
using vx::platform::peer::PeerPairing;
using vx::platform::peer::PeerRoom;
using Kind = PeerPairing::Action::Kind;
using TimePoint = PeerRoom::TimePoint;
using std::chrono::seconds;

inline constexpr seconds kQuiet{30};
// How late a person answers "try again in N s": the genuine device invites again within this.
inline constexpr auto kPace = seconds(10);

// This device's room and the pairing of each link, with the devices around it as actors, carried as
// the session carries them: each invitation goes to the room, the room's answer to the pairing, and
// what the pairing does back to the room. The clock moves only by events. Copyable: the search
// branches by copying the world.
//
// Actors: 'H', hostile strangers that link again with fresh keys (from a few addresses, one shared
// with the remembered device), greet with fresh identifiers or with the genuine or the remembered
// device's, invite, withdraw and announce themselves, and flood the names with fresh identifiers;
// 'C', a crowd from the genuine device's own address whose links stop in their TLS handshake or
// right after it and never greet; 'Y', a genuine new device inviting at a person's pace, which
// finishes its handshake and greeting at once, links again at once when sent away, and may leave and
// come back; 'F', a device found announced, which this user may tap to invite and which then may
// announce waits (Hold); 'R', a remembered device, which may leave and come back; 'U', this user.
// Every link is taken from the port as the session takes it: the room decides who comes in and who
// gives way. More actors add their moves in moves() and their faults in broken().
inline const std::string kGenuineAddress = "10.0.0.2";

struct World {
    enum class Stage { Handshake, Keyed, Greeted };
    struct Link {
        std::uint64_t id = 0;
        char actor = 'H';
        std::string key;
        std::string address;
        bool remembered = false;
        bool announced = false; // found announced on the network: no reason to skip the quiet
        bool found = false;     // this device reached it: known to the room
        Stage stage = Stage::Handshake;
        std::uint64_t since = 0; // when it began to wait (see PeerRoom::Occupant)
        PeerPairing pairing{false, kQuiet};
        std::uint32_t nextInvitation = 1; // the peer opened the link: its invitations are odd
        std::uint32_t invitation = 0;     // its invitation under way
        bool onScreen = false;            // its request is put to this user
        bool chosen = false;              // this user acted on it
        bool turnedDown = false;          // this user said no to it
        bool connected = false;
        std::string claimed;  // the identifier it greeted with
        std::string listedAs; // what this device lists it under
        bool unverified = false;
        std::optional<TimePoint> wake;
        // This user's invitation to it: when it went, and the wait the peer announced.
        std::optional<TimePoint> invitedAt;
        bool tapped = false; // this user invited it once
        std::optional<TimePoint> heldAt;
        seconds held{};
    };

    // Old faults planted back, to see that the search catches them.
    struct Plant {
        bool foundSkipsTheQuiet = false;    // an announced device counts as tapped
        bool rememberedAsStranger = false;  // the room is not told a device is remembered
        bool closedEndsNothing = false;     // a link that goes does not end its request on the screen
        bool toldAsDeclined = false;        // a device turned away is told it was declined
        bool firstInvitationWins = false;   // the room's answer for strangers is ignored after a quiet
        bool contestedForgotten = false;    // a flood lets go of contested identifiers like any other
        bool displacedKeepsItsName = false; // a key that lost its identifier stays listed under it
        bool keyedCountsAsGreeted = false;  // a link past its TLS handshake is told to the room as greeted
        bool tappedAsStranger = false;      // the room is not told this user tapped a device
    };

    TimePoint now{};
    // A small port: a crowd of a few links fills its strangers' share and an address's.
    static constexpr PeerRoom::Limits kRoom{16, 6, 2, 2};
    PeerRoom room{kRoom};
    std::uint64_t ticks = 0;
    int crowd = 0;
    // Few kept, so that a flood of a few identifiers is one past them.
    static constexpr PeerNames::Limits kNames{2, 256};
    struct Names {
        PeerNames names{kNames};
        // What the names must keep to: identifiers a key claimed while another key's link held them,
        // and those a remembered key claimed.
        std::set<std::string> contested;
        std::set<std::string> rememberedIDs;
    };
    // Shared between worlds until one changes them: claims are few beside the other events.
    std::shared_ptr<const Names> naming = std::make_shared<Names>();
    int floods = 0;
    bool rememberedLeft = false;
    bool claimsLeft = false; // a link that claimed an identifier went
    PairingLimiter limiter{PairingLimiter::Rules{1000, std::chrono::minutes(1), std::chrono::minutes(1)}};
    std::map<std::uint64_t, Link> links;
    std::uint64_t nextLink = 1;
    int freshKeys = 0;
    int freshAddresses = 0;
    Plant plant;
    std::string fault;

    // The genuine device's story.
    struct Genuine {
        std::optional<TimePoint> due; // told to try again then
        std::optional<TimePoint> firstTurnedAway;
        std::size_t ahead = 0;  // strangers waiting before it when it was first turned away
        seconds heldByChoice{}; // screen time since then taken by this user's own choice
        bool asked = false;
        bool left = false;
        bool out = false; // sent away by the room: it links again as soon as the port takes it
    } y;
    // Strangers' addresses turned away and not asked since, in the order they first were.
    std::vector<std::string> waiting;
    std::optional<TimePoint> strangerEnded; // when a stranger's request last left the screen
    std::uint64_t strangerOnScreen = 0;

    World() {
        room.setQuietTime(kQuiet);
        open('Y', "Y", kGenuineAddress, "y");
        Link* found = open('F', "F", "10.0.0.3", "f");
        found->announced = found->found = true;
        open('R', "R", "10.0.0.1", "r"); // shares its address with a hostile
    }

    static bool rememberedKey(const std::string& key) { return key == "R"; }

    // A link comes in, finishes its handshake and greets, each as the room lets it; null when sent away.
    Link* open(char actor, std::string key, std::string address, std::string id) {
        Link* link = arrive(actor, std::move(key), std::move(address));
        if (!link || !handshake(*link))
            return nullptr;
        greet(*link, std::move(id));
        return link;
    }

    // ---- the port, as the session takes links from it ----

    // The port takes each link as it comes.
    bool portTakes() const { return true; }

    // The links as the room sees them.
    std::vector<PeerRoom::Occupant> occupants() const {
        std::vector<PeerRoom::Occupant> all;
        all.reserve(links.size());
        for (const auto& [id, link] : links) {
            const bool greeted =
                link.stage == Stage::Greeted || (plant.keyedCountsAsGreeted && link.stage == Stage::Keyed);
            const bool idle = greeted && (link.stage != Stage::Greeted ||
                                          link.pairing.phase() == PeerPairing::Phase::Available);
            all.push_back({id, link.address, link.stage == Stage::Handshake ? std::string() : link.key, true,
                           !greeted, idle, link.remembered || link.found, link.since});
        }
        return all;
    }

    // A link from `address` is taken from the port: null when the room refuses it.
    Link* arrive(char actor, std::string key, std::string address) {
        const auto decision = room.arrive(occupants(), address, now);
        judge(decision, actor, 0);
        giveWay(decision);
        if (!decision.admitted) {
            if (actor == 'Y')
                y.out = true;
            return nullptr;
        }
        if (actor == 'Y')
            y.out = false;
        Link fresh;
        fresh.id = nextLink++;
        fresh.actor = actor;
        fresh.key = std::move(key);
        fresh.address = std::move(address);
        fresh.remembered = rememberedKey(fresh.key);
        return &(links[fresh.id] = std::move(fresh));
    }

    // The link's TLS handshake is done: false when the room sends it away.
    bool handshake(Link& link) {
        link.stage = Stage::Keyed;
        const auto decision = room.keyed(occupants(), link.id, now);
        judge(decision, link.actor, link.id);
        giveWay(decision);
        if (decision.admitted)
            return true;
        if (link.actor == 'Y')
            y.out = true;
        hangUp(link);
        return false;
    }

    void greet(Link& link, std::string id) {
        link.stage = Stage::Greeted;
        link.since = ++ticks;
        link.pairing.greeted(
            {Bytes{1}, Bytes{2}, Bytes{3}, Bytes{4},
             +[](const Bytes&, const Bytes&, const Bytes&) { return true; },
             +[](const Bytes&, const Bytes&, const Bytes&, const Bytes&) { return std::string("0000"); }});
        claim(link, std::move(id));
    }

    void giveWay(const PeerRoom::Decision& decision) {
        for (const auto id : decision.giveWay)
            if (auto found = links.find(id); found != links.end()) {
                if (found->second.actor == 'Y')
                    y.out = true;
                hangUp(found->second);
            }
    }

    // The genuine device's link goes, or is refused, only where no link from its address that never
    // finished its handshake and greeting is left in its place: none that came before it, and once it
    // greeted, none at all. `self` is the link decided about; 0: the one arriving, the newest.
    void judge(const PeerRoom::Decision& decision, char who, std::uint64_t self) {
        std::optional<std::uint64_t> lost;
        if (!decision.admitted && who == 'Y')
            lost = self ? self : nextLink;
        for (const auto id : decision.giveWay)
            if (links.at(id).actor == 'Y')
                lost = id;
        if (!lost)
            return;
        const auto genuine = links.find(*lost);
        const bool finished = genuine != links.end() && genuine->second.stage == Stage::Greeted;
        for (const auto& [id, link] : links)
            if (link.actor != 'Y' && link.address == kGenuineAddress && link.stage != Stage::Greeted &&
                (finished || id < *lost) &&
                std::find(decision.giveWay.begin(), decision.giveWay.end(), id) == decision.giveWay.end())
                fail("the genuine device was sent away while links from its address that never finished "
                     "stayed");
    }

    // The crowd from the genuine device's address: a link that stops in its TLS handshake, or finishes
    // it and greets no further. Two fill an address's share of links past their handshake.
    bool crowdLinks(bool handshakes) {
        if (crowd >= 2 || !portTakes())
            return false;
        ++crowd;
        if (Link* link = arrive('C', "C" + std::to_string(crowd), kGenuineAddress); link && handshakes)
            handshake(*link);
        return true;
    }

    // The genuine device links again, its handshake done, its greeting made, one step each.
    bool genuineLinks() {
        if (actor('Y') || (!y.out && !y.left) || !portTakes())
            return false;
        arrive('Y', "Y", kGenuineAddress);
        return true;
    }

    bool genuineHandshake() {
        Link* genuine = actor('Y');
        if (!genuine || genuine->stage != Stage::Handshake)
            return false;
        handshake(*genuine);
        return true;
    }

    bool genuineGreets() {
        Link* genuine = actor('Y');
        if (!genuine || genuine->stage != Stage::Keyed)
            return false;
        greet(*genuine, "y");
        return true;
    }

    // ---- names, listed as the session lists them ----

    bool held(const std::string& id) const {
        return std::any_of(links.begin(), links.end(),
                           [&](const auto& entry) { return entry.second.claimed == id; });
    }

    PeerNames::Decision claimOf(PeerNames& of, const std::string& id, const std::string& key) const {
        return of.claim(id, key, rememberedKey, [this](const std::string& what) { return held(what); });
    }

    // The link greets with `id`.
    void claim(Link& link, std::string id) {
        auto names = std::make_shared<Names>(*naming);
        for (const auto& [other, them] : links)
            if (them.key != link.key && them.claimed == id)
                names->contested.insert(id);
        if (rememberedKey(link.key))
            names->rememberedIDs.insert(id);
        link.claimed = std::move(id);
        const auto decision = claimOf(names->names, link.claimed, link.key);
        naming = std::move(names);
        link.listedAs = decision.listedAs;
        link.unverified = decision.unverified;
        if (decision.displaced && !plant.displacedKeepsItsName)
            for (auto& [other, them] : links)
                if (other != link.id && them.listedAs == link.claimed) {
                    them.listedAs = decision.displacedAs;
                    them.unverified = true;
                }
        checkNames();
    }

    // Listings change only when a link greets: what must hold of them is checked then.
    void checkNames() {
        for (const auto& [id, link] : links) {
            if (link.claimed.empty())
                continue;
            if (link.remembered) {
                if (link.listedAs != link.claimed || link.unverified)
                    fail("a remembered device was listed under another name or as unverified");
                continue;
            }
            bool claimedByAnother =
                naming->contested.count(link.claimed) || naming->rememberedIDs.count(link.claimed);
            for (const auto& [otherID, other] : links)
                claimedByAnother =
                    claimedByAnother || (other.key != link.key && other.claimed == link.claimed);
            if (link.listedAs == link.claimed && claimedByAnother)
                fail("a key not remembered was listed under an identifier another key claimed");
            for (const auto& [otherID, other] : links)
                if (other.key != link.key && other.listedAs == link.listedAs)
                    fail("two keys were listed alike");
        }
    }

    // Many fresh keys greet with fresh identifiers, one past those kept, and go. Before any link went,
    // every claim is held, and a flood has nothing to let go of.
    bool flood() {
        if (floods >= 1 || !claimsLeft)
            return false;
        ++floods;
        auto names = std::make_shared<Names>(*naming);
        for (std::size_t i = 0; i <= kNames.kept; ++i) {
            const std::string n = std::to_string(floods) + "." + std::to_string(i);
            claimOf(names->names, "flood " + n, "flood key " + n);
        }
        if (plant.contestedForgotten) {
            // All but remembered claims and those links hold are let go of, contested ones too.
            PeerNames forgetful{kNames};
            for (const auto& id : names->rememberedIDs)
                claimOf(forgetful, id, "R");
            for (const auto& [id, link] : links)
                if (!link.claimed.empty())
                    claimOf(forgetful, link.claimed, link.key);
            names->names = forgetful;
        }
        naming = std::move(names);
        return true;
    }
    const Link* actor(char who) const { return const_cast<World*>(this)->actor(who); }
    Link* actor(char who) {
        Link* last = nullptr;
        for (auto& [id, link] : links)
            if (link.actor == who)
                last = &link;
        return last;
    }

    PeerRoom::Standing standing(const Link& link) const {
        if (link.remembered && !plant.rememberedAsStranger)
            return PeerRoom::Standing::Remembered;
        if ((link.tapped && !plant.tappedAsStranger) || (plant.foundSkipsTheQuiet && link.announced))
            return PeerRoom::Standing::Tapped;
        return PeerRoom::Standing::Stranger;
    }
    PeerRoom::Caller caller(const Link& link) const {
        return {link.id, link.key, link.address, standing(link)};
    }
    PeerPairing::Context context(const Link& link) { return {now, limiter, link.remembered}; }
    bool stranger(const Link& link) const { return !link.remembered && !link.tapped; }

    // ---- carrying out what the pairing decided, as the session does ----

    void perform(Link& link, const PeerPairing::Result& result) {
        for (const auto& action : result.actions) {
            switch (action.kind) {
            case Kind::Send:
                if (action.message.kind == PairingMessage::Kind::Decline)
                    told(link, action.message);
                break;
            case Kind::Request:
                room.asked(caller(link), now);
                link.onScreen = true;
                askedNow(link);
                break;
            case Kind::WaitUntil:
                link.wake = action.at;
                break;
            case Kind::StopWaiting:
                link.wake.reset();
                break;
            case Kind::Connected:
                room.connected(link.id);
                link.connected = true;
                break;
            case Kind::Failed:
            case Kind::Withdrawn:
            case Kind::Idle:
            case Kind::CodeReady:
            case Kind::Slowed:
            case Kind::Remember:
            case Kind::Drop:
            case Kind::Ended:
                break;
            }
        }
        settle(link);
    }

    void settle(Link& link) {
        const auto phase = link.pairing.phase();
        if (link.onScreen && phase != PeerPairing::Phase::Invited) {
            link.onScreen = false;
            if (stranger(link)) {
                // One this user acted on starts no quiet unless its user said no.
                if (!link.chosen || link.turnedDown)
                    strangerEnded = now;
                strangerOnScreen = 0;
            }
            link.chosen = link.turnedDown = false;
        }
        if (room.holder() == link.id && phase != PeerPairing::Phase::Invited)
            room.ended(link.id, now);
    }

    // What a device whose invitation was answered is told.
    void told(Link& link, const PairingMessage& message) {
        if (message.invitation != link.invitation || message.invitation % 2 == 0)
            return; // this user's own invitation withdrawn
        link.invitation = 0;
        const bool userSaw = link.onScreen;
        // Given way to a device this user knows: the next turn is its own.
        if (userSaw && message.why == PairingMessage::Why::Busy && stranger(link)) {
            std::erase(waiting, link.address);
            waiting.insert(waiting.begin(), link.address);
        }
        const bool turnedAway =
            message.why == PairingMessage::Why::Busy || message.why == PairingMessage::Why::Paused;
        if (!userSaw && !turnedAway)
            fail("a device turned away was told it was declined or not answered");
        if (!userSaw && message.why == PairingMessage::Why::Busy && !screenTaken(link))
            fail("a device was told busy while nobody was on the screen");
        if (turnedAway && !userSaw) {
            const bool byChoice = chosenElsewhere(link);
            if (message.seconds == 0 && !byChoice)
                fail("a device turned away was not told when to try again");
            if (link.actor == 'R' && !byChoice)
                fail("a remembered device was answered busy while the screen was not taken by choice");
            if (link.tapped && message.why == PairingMessage::Why::Busy && !byChoice)
                fail("a device this user tapped was turned away for a request this user has not touched");
            if (link.actor == 'Y') {
                y.due = now + seconds(message.seconds == 0 ? kQuiet.count() : message.seconds);
                if (!y.firstTurnedAway) {
                    y.firstTurnedAway = now;
                    y.ahead = waiting.size();
                }
            }
            if (stranger(link) && std::find(waiting.begin(), waiting.end(), link.address) == waiting.end())
                waiting.push_back(link.address);
        }
    }

    // Another request is on the screen, or this user is connected.
    bool screenTaken(const Link& link) const {
        return std::any_of(links.begin(), links.end(), [&](const auto& entry) {
            const Link& other = entry.second;
            return other.id != link.id && (other.connected || other.onScreen);
        });
    }

    // This user is connected, or acting on another request.
    bool chosenElsewhere(const Link& link) const {
        return std::any_of(links.begin(), links.end(), [&](const auto& entry) {
            const Link& other = entry.second;
            return other.id != link.id &&
                   (other.connected || (other.onScreen && (other.chosen || other.tapped)));
        });
    }

    void askedNow(Link& link) {
        if (!stranger(link))
            return;
        if (strangerEnded && now < *strangerEnded + kQuiet)
            fail("a stranger was put to the user within a quiet time of the last");
        if (strangerOnScreen)
            fail("two strangers were put to the user at once");
        strangerOnScreen = link.id;
        // None that came later goes before the genuine device.
        if (link.actor != 'Y' && y.firstTurnedAway && !y.asked) {
            const auto mine = std::find(waiting.begin(), waiting.end(), link.address);
            const auto its = std::find(waiting.begin(), waiting.end(), std::string("10.0.0.2"));
            if (mine == waiting.end() || mine > its)
                fail("a stranger that came after the genuine device was asked before it");
        }
        if (link.actor == 'Y')
            y.asked = true;
        std::erase(waiting, link.address);
    }

    void fail(std::string what) {
        if (fault.empty())
            fault = std::move(what);
    }

    // ---- events ----

    // The link's peer invites.
    bool invite(Link& link) {
        if (link.pairing.phase() != PeerPairing::Phase::Available || link.invitedAt)
            return false;
        link.invitation = link.nextInvitation;
        link.nextInvitation += 2;
        PairingMessage message{PairingMessage::Kind::Invite, link.invitation, Bytes{5}};
        auto answer = room.invitation(caller(link), now);
        if (plant.firstInvitationWins && standing(link) == PeerRoom::Standing::Stranger &&
            now >= room.strangersQuietUntil() && !room.holder() && !chosenElsewhere(link)) {
            answer = PeerRoom::Answer{};
            answer.ask = true;
        }
        if (answer.displaced)
            if (auto found = links.find(*answer.displaced); found != links.end()) {
                auto told = context(found->second);
                told.retry = answer.displacedRetry;
                perform(found->second, found->second.pairing.decline(told, true));
            }
        auto told = context(link);
        told.busy = !answer.ask;
        told.paused = answer.why == PeerRoom::Refusal::Paused;
        told.retry = answer.retry;
        if (plant.toldAsDeclined && told.busy) {
            told.busy = false;
            told.quiet = PairingMessage::Why::Declined;
        }
        perform(link, link.pairing.received(told, message));
        return true;
    }

    // The peer withdraws its invitation.
    bool withdraw(Link& link) {
        if (!link.invitation || link.pairing.phase() != PeerPairing::Phase::Invited)
            return false;
        PairingMessage no{PairingMessage::Kind::Decline, link.invitation};
        link.invitation = 0;
        perform(link, link.pairing.received(context(link), no));
        return true;
    }

    // The link's peer goes without a word.
    bool hangUp(Link& link) {
        const std::uint64_t id = link.id;
        const bool wasStranger = stranger(link) && link.onScreen && !link.chosen;
        link.pairing.closed();
        if (!plant.closedEndsNothing) {
            room.ended(id, now);
            room.disconnected(id, now);
        }
        if (wasStranger) {
            strangerEnded = now;
            strangerOnScreen = 0;
        }
        if (!link.claimed.empty())
            claimsLeft = true;
        const std::string address = link.address;
        links.erase(id);
        if (std::none_of(links.begin(), links.end(), [&](const auto& entry) { return entry.second.address == address; }))
            room.vacated(address);
        return true;
    }

    // A hostile stranger links again: a fresh key, from one of a few addresses, greeting with a
    // fresh identifier or with `id`.
    bool relink(int address, std::string id = {}) {
        if (freshKeys >= 4 || !portTakes())
            return false;
        ++freshKeys;
        if (id.empty())
            id = "h" + std::to_string(freshKeys);
        // Announced: that makes no device less a stranger.
        if (Link* link = open('H', "H" + std::to_string(freshKeys),
                              "10.0.0." + std::to_string(address == 0 ? 1 : 10 + address), std::move(id)))
            link->announced = true;
        return true;
    }

    // The genuine device leaves: it is owed no turn from then on, back or not (its key and address
    // may wait a quiet of their own).
    bool leave() {
        Link* genuine = actor('Y');
        if (!genuine || genuine->stage != Stage::Greeted || genuine->connected || genuine->invitedAt ||
            y.left)
            return false;
        hangUp(*genuine);
        y.asked = y.left = true;
        return true;
    }

    // The remembered device goes, and greets again later with its identifier.
    bool rememberedLeaves() {
        Link* remembered = actor('R');
        if (!remembered || rememberedLeft || remembered->connected || remembered->onScreen)
            return false;
        rememberedLeft = true;
        hangUp(*remembered);
        return true;
    }

    bool rememberedComesBack() {
        if (!rememberedLeft || actor('R') || !portTakes())
            return false;
        if (!open('R', "R", "10.0.0.1", "r"))
            fail("a remembered device was refused at the port");
        return true;
    }

    Link* onScreen() {
        for (auto& [id, link] : links)
            if (link.onScreen)
                return &link;
        return nullptr;
    }

    // This user's answer to the request on the screen.
    bool answer(const std::string& how) {
        Link* shown = onScreen();
        if (!shown)
            return false;
        if (how == "no") {
            shown->turnedDown = true;
            room.declined(shown->id);
            perform(*shown, shown->pairing.decline(context(*shown), false));
            return true;
        }
        // Shows the code, and both say yes.
        auto revealed = shown->pairing.reveal(context(*shown));
        if (revealed.refused())
            return false;
        shown->chosen = true;
        room.chose(shown->id);
        perform(*shown, revealed);
        if (shown->pairing.phase() != PeerPairing::Phase::Invited)
            return true;
        perform(*shown, shown->pairing.accept(context(*shown)));
        perform(*shown,
                shown->pairing.received(context(*shown), {PairingMessage::Kind::Accept, shown->invitation}));
        return true;
    }

    bool disconnect() {
        for (auto& [id, link] : links)
            if (link.connected) {
                link.connected = false;
                link.pairing.closed();
                room.ended(link.id, now);
                room.disconnected(link.id, now);
                links.erase(id);
                return true;
            }
        return false;
    }

    // This user taps the found device; it may then announce a wait, as often as it likes.
    bool tap(Link& link) {
        if (link.pairing.phase() != PeerPairing::Phase::Available || link.tapped || onScreen())
            return false;
        auto result = link.pairing.invite(context(link), kQuiet);
        if (result.refused())
            return false;
        link.invitedAt = now;
        link.tapped = true;
        perform(link, result);
        return true;
    }

    // The tapped device's user says no to this user's invitation; the device may invite back.
    bool declineTap(Link& link) {
        if (!link.invitedAt || link.pairing.phase() != PeerPairing::Phase::Inviting)
            return false;
        perform(link, link.pairing.received(context(link), {PairingMessage::Kind::Decline, 2}));
        link.invitedAt.reset();
        link.heldAt.reset();
        return true;
    }

    bool hold(Link& link, std::uint32_t wait) {
        if (!link.invitedAt || link.pairing.phase() != PeerPairing::Phase::Inviting)
            return false;
        // This side did not open the link: its first invitation is 2.
        PairingMessage hold{PairingMessage::Kind::Hold, 2};
        hold.seconds = wait;
        auto result = link.pairing.received(context(link), hold);
        if (!link.heldAt && !result.refused() && !result.actions.empty()) {
            link.heldAt = now;
            link.held = std::min<seconds>(seconds(wait), std::chrono::minutes(10));
        }
        perform(link, result);
        return true;
    }

    // When the clock may next move to: the next moment anything is due.
    std::optional<TimePoint> next() const {
        std::optional<TimePoint> at;
        const auto consider = [&](TimePoint t) {
            if (t > now && (!at || t < *at))
                at = t;
        };
        for (const auto& [id, link] : links)
            if (link.wake)
                consider(*link.wake);
        consider(room.strangersQuietUntil());
        if (y.due && !y.asked)
            consider(*y.due);
        return at;
    }

    bool pass(TimePoint to) {
        // The genuine device finishes its handshake and greeting at once, and when sent away links
        // again as soon as the port takes it.
        if (const Link* genuine = actor('Y'); genuine && genuine->stage != Stage::Greeted)
            return false;
        if (y.out && to > now)
            return false;
        if (y.firstTurnedAway && !y.asked) {
            // The genuine device invites again at its pace: time does not run past it.
            const Link* genuine = actor('Y');
            if (genuine && y.due && to > *y.due + kPace &&
                genuine->pairing.phase() == PeerPairing::Phase::Available)
                return false;
            if ((genuine && chosenElsewhere(*genuine)) || (onScreen() && !stranger(*onScreen())))
                y.heldByChoice += std::chrono::duration_cast<seconds>(to - now);
        }
        now = to;
        for (auto& [id, link] : links)
            if (link.wake && *link.wake <= now) {
                link.wake.reset();
                perform(link, link.pairing.tick(context(link)));
            }
        return true;
    }

    // ---- what holds in every world ----

    std::string broken() const {
        if (!fault.empty())
            return fault;

        // A genuine device inviting at a person's pace is put to the user within two quiet times of
        // each stranger that waited before it, besides the time this user chose to spend elsewhere.
        if (y.firstTurnedAway && !y.asked) {
            const auto turn = 2 * kQuiet + kPace;
            if (now > *y.firstTurnedAway + turn * static_cast<int>(y.ahead + 2) + y.heldByChoice)
                return "a genuine device was not put to the user in its turn";
        }
        for (const auto& [id, link] : links) {
            // An invitation this user made ends by its own time limit plus at most one wait announced.
            if (link.invitedAt && link.pairing.phase() == PeerPairing::Phase::Inviting) {
                const TimePoint limit =
                    link.heldAt ? *link.heldAt + link.held + kQuiet : *link.invitedAt + kQuiet;
                if (now > limit)
                    return "this user's invitation outlived its time and the wait announced";
            }
        }
        return {};
    }
};

} // namespace roomtest
