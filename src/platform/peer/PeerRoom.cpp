#include "platform/peer/PeerRoom.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace vx::platform::peer {

namespace {

using Occupant = PeerRoom::Occupant;

bool yields(const Occupant& occupant) {
    return occupant.inbound && (occupant.greeting || occupant.idle);
}

bool stranger(const Occupant& occupant) {
    return yields(occupant) && !occupant.known;
}

std::uint64_t waitingSince(const Occupant& occupant);

// What a source gives up first among its own links: one still greeting, then a stranger's, then a
// known peer's; the one waiting longest of each.
bool givesUpBefore(const Occupant& a, const Occupant& b) {
    if (a.greeting != b.greeting)
        return a.greeting;
    if (a.known != b.known)
        return !a.known;
    return waitingSince(a) < waitingSince(b);
}

template <class Pick> const Occupant* first(const std::vector<Occupant>& occupants, Pick pick) {
    const Occupant* chosen = nullptr;
    for (const auto& occupant : occupants)
        if (pick(occupant) && (!chosen || givesUpBefore(occupant, *chosen)))
            chosen = &occupant;
    return chosen;
}

std::uint64_t waitingSince(const Occupant& occupant) {
    return occupant.since ? occupant.since : occupant.id;
}

// Among the candidates, one of the address that holds the most of them; between such addresses one
// whose links gave way lately, then a stranger's, then the one that waited longest. The newest is
// never taken for being the newest: a device that just came, and invites once its user chose, stays
// until those that came before it went.
template <class Pick> const Occupant* fairest(const std::vector<Occupant>& occupants, Pick pick) {
    std::map<std::string, std::size_t> held;
    for (const auto& occupant : occupants)
        if (pick(occupant))
            ++held[occupant.address];
    const auto before = [&](const Occupant& a, const Occupant& b) {
        const std::size_t heldA = held[a.address], heldB = held[b.address];
        if (heldA != heldB)
            return heldA > heldB;
        if (a.address == b.address)
            return givesUpBefore(a, b);
        if (a.madeRoom != b.madeRoom)
            return a.madeRoom > b.madeRoom;
        if (a.known != b.known)
            return !a.known;
        return waitingSince(a) < waitingSince(b);
    };
    const Occupant* chosen = nullptr;
    for (const auto& occupant : occupants)
        if (pick(occupant) && (!chosen || before(occupant, *chosen)))
            chosen = &occupant;
    return chosen;
}

} // namespace

PeerRoom::Decision PeerRoom::arrive(const std::vector<Occupant>& occupants,
                                    const std::string& address) const {
    Decision decision;
    std::set<std::uint64_t> gone;
    const auto present = [&](const Occupant& occupant) { return !gone.count(occupant.id); };
    const auto giveWay = [&](const Occupant* victim) {
        if (!victim) {
            decision.admitted = false;
            return false;
        }
        gone.insert(victim->id);
        decision.giveWay.push_back(victim->id);
        return true;
    };
    const auto fromHere = [&](const Occupant& occupant) {
        return occupant.inbound && occupant.address == address;
    };
    if (static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), fromHere)) >=
            limits_.perAddress &&
        !giveWay(first(occupants, [&](const Occupant& o) { return fromHere(o) && yields(o); })))
        return decision;
    if (static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), present)) >= limits_.links)
        giveWay(fairest(occupants, [&](const Occupant& o) { return present(o) && yields(o); }));
    return decision;
}

PeerRoom::Decision PeerRoom::keyed(const std::vector<Occupant>& occupants, std::uint64_t id) const {
    Decision decision;
    const auto newcomer = std::find_if(occupants.begin(), occupants.end(),
                                       [&](const Occupant& occupant) { return occupant.id == id; });
    if (newcomer == occupants.end())
        return decision;
    std::set<std::uint64_t> gone;
    const auto present = [&](const Occupant& occupant) { return !gone.count(occupant.id); };
    // One key: the device's oldest links give way to its newest (it restarted, or hoards them).
    const auto sameKey = [&](const Occupant& o) { return o.id != id && o.key == newcomer->key; };
    if (static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), sameKey)) >=
        limits_.perKey) {
        const Occupant* victim = first(occupants, [&](const Occupant& o) { return sameKey(o) && yields(o); });
        if (!victim) {
            decision.admitted = false;
            return decision;
        }
        gone.insert(victim->id);
        decision.giveWay.push_back(victim->id);
    }
    if (!stranger(*newcomer))
        return decision;
    const auto strangers = [&](const Occupant& o) { return present(o) && stranger(o); };
    if (static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), strangers)) <=
        limits_.strangers)
        return decision;
    // Another gives way: never the newcomer for being the newest.
    const Occupant* victim =
        fairest(occupants, [&](const Occupant& o) { return o.id != id && strangers(o); });
    if (victim)
        decision.giveWay.push_back(victim->id);
    return decision;
}

} // namespace vx::platform::peer
