#include "platform/peer/room/PeerRoom.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace vx::platform::peer {

namespace {

using Occupant = PeerRoom::Occupant;

// Stands for the link arriving among those that may give way: the newest of all.
constexpr std::uint64_t kNewcomer = std::numeric_limits<std::uint64_t>::max();

bool yields(const Occupant& occupant) {
    return occupant.inbound && (occupant.greeting || occupant.idle);
}

bool stranger(const Occupant& occupant) {
    return yields(occupant) && !occupant.known;
}

std::uint64_t waitingSince(const Occupant& occupant) {
    return occupant.since ? occupant.since : occupant.id;
}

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

} // namespace

const PeerRoom::Arrivals* PeerRoom::lately(const std::string& address, TimePoint now) const {
    const auto found = arrivals_.find(address);
    return found == arrivals_.end() || now - found->second.last > kMemory ? nullptr : &found->second;
}

std::size_t PeerRoom::arrivals(const std::string& address, TimePoint now) const {
    const Arrivals* seen = lately(address, now);
    return seen ? seen->count : 0;
}

std::size_t PeerRoom::crowding(const std::string& address, TimePoint now) const {
    const Arrivals* seen = lately(address, now);
    return seen && crowded_ && seen->crowd == crowd_ ? seen->crowded : 0;
}

bool PeerRoom::knownLately(const std::string& address, TimePoint now) const {
    const Arrivals* seen = lately(address, now);
    return seen && seen->sawKnown && now - seen->knownDevice <= kMemory;
}

PeerRoom::Arrivals& PeerRoom::remember(const std::string& address, TimePoint now) {
    if (arrivals_.size() >= kAddressesKept && !arrivals_.count(address)) {
        std::erase_if(arrivals_, [&](const auto& entry) { return now - entry.second.last > kMemory; });
        if (arrivals_.size() >= kAddressesKept)
            arrivals_.clear();
    }
    auto& seen = arrivals_[address];
    if (now - seen.last > kMemory)
        seen = {};
    seen.last = now;
    return seen;
}

// Among the candidates, one of the address that holds the most of them; between such addresses one
// of the address that opened the most links lately, then a stranger's, then the one that waited
// longest. The newest is never taken for being the newest: a device that just came, and invites
// once its user chose, stays until those that came before it went, unless its own address brought
// the crowd.
template <class Pick>
const Occupant* PeerRoom::fairest(const std::vector<Occupant>& occupants, TimePoint now, Pick pick) const {
    std::map<std::string, std::size_t> held;
    std::map<std::pair<std::string, std::string>, std::size_t> keys; // per address and key
    for (const auto& occupant : occupants)
        if (pick(occupant)) {
            ++held[occupant.address];
            if (!occupant.key.empty())
                ++keys[{occupant.address, occupant.key}];
        }
    const auto keyHeld = [&](const Occupant& o) {
        return o.key.empty() ? std::size_t(0) : keys[{o.address, o.key}];
    };
    const auto before = [&](const Occupant& a, const Occupant& b) {
        const std::size_t heldA = held[a.address], heldB = held[b.address];
        if (heldA != heldB)
            return heldA > heldB;
        // Within an address, after those still greeting, the key holding the most there first.
        if (a.address == b.address && a.greeting == b.greeting && keyHeld(a) != keyHeld(b))
            return keyHeld(a) > keyHeld(b);
        if (a.address == b.address)
            return givesUpBefore(a, b);
        const std::size_t openedA = crowding(a.address, now), openedB = crowding(b.address, now);
        if (openedA != openedB)
            return openedA > openedB;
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

PeerRoom::Decision PeerRoom::arrive(const std::vector<Occupant>& occupants, const std::string& address,
                                    TimePoint now) {
    const bool knownHere = knownLately(address, now) ||
                           std::any_of(occupants.begin(), occupants.end(),
                                       [&](const Occupant& o) { return o.known && o.address == address; });
    const auto strangers =
        static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), stranger));
    const bool crowded = strangers * 2 >= limits_.strangers;
    if (crowded && !crowded_)
        ++crowd_;
    crowded_ = crowded;
    Decision decision = place(occupants, address, knownHere, now);
    Arrivals& opened = remember(address, now);
    ++opened.count;
    // Counted once decided: the newcomer is ranked by the links it opened before only.
    if (crowded) {
        if (opened.crowd != crowd_)
            opened.crowded = 0;
        opened.crowd = crowd_;
        ++opened.crowded;
    }
    if (knownHere) {
        opened.sawKnown = true;
        opened.knownDevice = now;
    }
    if (decision.admitted)
        for (auto& waiting : line_)
            if (waiting.address == address)
                waiting.linked = true;
    return decision;
}

PeerRoom::Decision PeerRoom::place(const std::vector<Occupant>& occupants, const std::string& address,
                                   bool knownHere, TimePoint now) const {
    Decision decision;
    std::vector<Occupant> candidates = occupants;
    candidates.push_back({kNewcomer, address, {}, true, true, false, false, kNewcomer});
    std::set<std::uint64_t> gone;
    const auto present = [&](const Occupant& o) { return o.id != kNewcomer && !gone.count(o.id); };
    // A newcomer from where a known device was lately may be that device: it is not refused for a
    // stranger's sake.
    const auto newcomer = [&](const Occupant& o) { return o.id == kNewcomer && !knownHere; };
    const auto giveWay = [&](const Occupant* victim) {
        if (!victim || victim->id == kNewcomer) {
            decision.admitted = false;
            return false;
        }
        gone.insert(victim->id);
        decision.giveWay.push_back(victim->id);
        return true;
    };
    const auto counted = [&](auto pick) {
        return static_cast<std::size_t>(std::count_if(
            candidates.begin(), candidates.end(), [&](const Occupant& o) { return present(o) && pick(o); }));
    };
    // The newcomer is a stranger until its key is known; so is every link still in its handshake.
    if (counted(stranger) >= limits_.strangers && !giveWay(fairest(candidates, now, [&](const Occupant& o) {
            return newcomer(o) || (present(o) && stranger(o));
        })))
        return decision;
    if (counted([](const Occupant&) { return true; }) >= limits_.links)
        giveWay(fairest(candidates, now,
                        [&](const Occupant& o) { return newcomer(o) || (present(o) && yields(o)); }));
    return decision;
}

PeerRoom::Decision PeerRoom::keyed(const std::vector<Occupant>& occupants, std::uint64_t id, TimePoint now) {
    Decision decision;
    const auto newcomer = std::find_if(occupants.begin(), occupants.end(),
                                       [&](const Occupant& occupant) { return occupant.id == id; });
    if (newcomer == occupants.end())
        return decision;
    if (newcomer->known) {
        Arrivals& seen = remember(newcomer->address, now);
        seen.sawKnown = true;
        seen.knownDevice = now;
    }
    const auto given = [&](const Occupant& o) {
        return std::find(decision.giveWay.begin(), decision.giveWay.end(), o.id) != decision.giveWay.end();
    };
    // One key: the device's oldest links give way to its newest (it restarted, or hoards them).
    if (static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), [&](const Occupant& o) {
            return o.id != id && o.key == newcomer->key;
        })) >= limits_.perKey) {
        if (const Occupant* victim = first(occupants, [&](const Occupant& o) {
                return o.id != id && o.key == newcomer->key && yields(o);
            }))
            decision.giveWay.push_back(victim->id);
        else
            decision.admitted = false;
    }
    // One address: counted once they are past their handshake, so that links there that never get
    // that far keep no device from it out. The key holding the most links there gives way first, so
    // that a host sharing a device's address (the same machine, a NAT) closes its own links, never
    // the device's one for its many.
    const auto here = [&](const Occupant& o) {
        return o.id != id && o.inbound && !o.key.empty() && o.address == newcomer->address && !given(o);
    };
    if (decision.admitted && newcomer->inbound &&
        static_cast<std::size_t>(std::count_if(occupants.begin(), occupants.end(), here)) >=
            limits_.perAddress) {
        std::map<std::string, std::size_t> held;
        ++held[newcomer->key];
        for (const auto& o : occupants)
            if (here(o))
                ++held[o.key];
        const Occupant* victim = nullptr;
        for (const auto& o : occupants)
            if (here(o) && yields(o) &&
                (!victim || held[o.key] > held[victim->key] ||
                 (held[o.key] == held[victim->key] && givesUpBefore(o, *victim))))
                victim = &o;
        // A key is not closed for one that holds more there: the newcomer is refused instead.
        if (victim && held[victim->key] >= held[newcomer->key])
            decision.giveWay.push_back(victim->id);
        else
            decision.admitted = false;
    }
    if (!decision.admitted)
        decision.giveWay.clear();
    return decision;
}

// ---- invitations ----

namespace {

std::chrono::seconds wholeSeconds(PeerRoom::TimePoint::duration duration) {
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(duration));
}

} // namespace

void PeerRoom::keep(std::map<std::string, TimePoint>& until, const std::string& what, TimePoint at,
                    TimePoint now) {
    if (what.empty())
        return;
    // Anyone can bring fresh keys and addresses: those whose time is over are let go of.
    if (until.size() >= kAddressesKept && !until.count(what)) {
        std::erase_if(until, [&](const auto& entry) { return entry.second <= now; });
        if (until.size() >= kAddressesKept)
            until.clear();
    }
    TimePoint& entry = until[what];
    entry = std::max(entry, at);
}

bool PeerRoom::within(const std::map<std::string, TimePoint>& until, const std::string& what, TimePoint now) {
    const auto found = until.find(what);
    return found != until.end() && now < found->second;
}

void PeerRoom::moveLine(TimePoint now) {
    // An address that left keeps its place only until a while after the time it was told.
    std::erase_if(line_, [&](const Waiting& w) { return !w.linked && now >= w.told + quietTime_; });
    // The turn runs only while the screen is free; one not taken passes to the next in line.
    // It lasts until a while after the time the head was told, too: its turn may come sooner.
    // Places of addresses with no link left have no turn: they cost those behind them nothing.
    for (;;) {
        const auto head = std::find_if(line_.begin(), line_.end(), [](const Waiting& w) { return w.linked; });
        if (head == line_.end() || holder_.link || !connected_.empty() || !inviting_.empty())
            return;
        const TimePoint over = std::max(turnBegan() + turnTime(), head->told + quietTime_);
        if (now < over)
            return;
        line_.erase(head);
        headSince_ = over;
    }
}

PeerRoom::TimePoint PeerRoom::turnOf(const std::string& address, TimePoint from) const {
    TimePoint at = std::max(from, turnBegan());
    for (const auto& waiting : line_) {
        if (waiting.address == address)
            break;
        if (waiting.linked)
            at = std::max(at + turnTime(), waiting.told + quietTime_);
    }
    return at;
}

void PeerRoom::leaveLine(const std::string& address) {
    const auto at =
        std::find_if(line_.begin(), line_.end(), [&](const Waiting& w) { return w.address == address; });
    if (at != line_.end())
        line_.erase(at);
}

void PeerRoom::wait(const std::string& address, TimePoint now, bool first, TimePoint told) {
    const auto at =
        std::find_if(line_.begin(), line_.end(), [&](const Waiting& w) { return w.address == address; });
    if (at != line_.end() && !first) {
        at->told = std::max(at->told, told);
        at->linked = true;
        return;
    }
    if (at != line_.end())
        line_.erase(at);
    if (line_.empty() || first)
        headSince_ = now;
    if (first)
        line_.push_front({address, now, told});
    else if (line_.size() < kAddressesKept)
        line_.push_back({address, now, told});
}

void PeerRoom::vacated(const std::string& address) {
    for (auto& waiting : line_)
        if (waiting.address == address)
            waiting.linked = false;
}

PeerRoom::TimePoint PeerRoom::slow(const std::string& key, TimePoint now) {
    keep(answers_, key, now, now);
    TimePoint& next = answers_[key];
    next = std::max(next, now) + kRefusalSpacing;
    const auto free = kRefusalSpacing * static_cast<int>(kFreeRefusals);
    return next - now > free ? next - free : now;
}

PeerRoom::Answer PeerRoom::invitation(const Caller& caller, TimePoint now) {
    const bool stranger = caller.standing == Standing::Stranger;
    // Inviting, it is linked: a place it kept while away is its own again.
    if (stranger)
        for (auto& waiting : line_)
            if (waiting.address == caller.address)
                waiting.linked = true;
    moveLine(now);
    Answer answer;
    // `until` of `now`: when to try again is not known (the user chose another device).
    const auto refuse = [&](Refusal why, TimePoint until) {
        answer.why = why;
        answer.retry = until <= now ? std::chrono::seconds(0) : wholeSeconds(until - now);
        if (stranger) {
            answer.readOn = slow(caller.key, now);
            if (why != Refusal::Away && !within(quietKeys_, caller.key, now) &&
                !within(quietAddresses_, caller.address, now))
                wait(caller.address, now, false, now + answer.retry);
        }
        return answer;
    };
    const auto later = [&](TimePoint at) { return std::max(at, now + std::chrono::seconds(1)); };
    // Connected, or acting on another invitation: this user's own choice holds the screen.
    const auto other = [&](std::uint64_t link) { return link != caller.link; };
    const bool otherConnected = std::any_of(connected_.begin(), connected_.end(), other) ||
                                std::any_of(inviting_.begin(), inviting_.end(), other);
    const bool taken = holder_.link && holder_.link != caller.link;
    if (otherConnected || (taken && (holder_.chosen || holder_.caller.standing == Standing::Tapped)))
        return refuse(Refusal::Busy, now);
    if (!asking_)
        return refuse(Refusal::Away, now);
    if (taken) {
        // Its request ends within the time to answer; a stranger's is followed by the quiet.
        TimePoint free = holder_.since + quietTime_;
        if (holder_.caller.standing == Standing::Stranger)
            free += quietTime_;
        if (stranger)
            return refuse(Refusal::Busy, later(turnOf(caller.address, free)));
        // An unasked stranger gives way to a device this user tapped or remembers, and has the next
        // turn. Another remembered device's unasked request keeps the screen from a remembered one,
        // which waits until it ends, and gives way, told busy, only to a device this user tapped.
        if (holder_.caller.standing != Standing::Stranger && caller.standing != Standing::Tapped)
            return refuse(Refusal::Busy, later(free));
        answer.displaced = holder_.link;
        answer.displacedRetry = wholeSeconds(quietTime_);
        if (holder_.caller.standing == Standing::Stranger) {
            wait(holder_.caller.address, now, true, now + quietTime_);
            strangersUntil_ = std::max(strangersUntil_, now + quietTime_);
        }
        holder_ = {};
    }
    if (caller.standing != Standing::Remembered && within(quietKeys_, caller.key, now)) {
        TimePoint until = quietKeys_[caller.key];
        if (stranger)
            until = std::max(until, turnOf(caller.address, strangersUntil_));
        return refuse(Refusal::Paused, until);
    }
    if (!stranger) {
        answer.ask = true;
        return answer;
    }
    TimePoint until = strangersUntil_;
    if (within(quietAddresses_, caller.address, now))
        until = std::max(until, quietAddresses_[caller.address]);
    // Not before the turn of those waiting longer is over (they may take it, or let it pass).
    const auto head = std::find_if(line_.begin(), line_.end(), [](const Waiting& w) { return w.linked; });
    if (now < until || (head != line_.end() && head->address != caller.address))
        return refuse(Refusal::Paused, later(std::max(until, turnOf(caller.address, strangersUntil_))));
    answer.ask = true;
    return answer;
}

void PeerRoom::asked(const Caller& caller, TimePoint now) {
    holder_ = {caller.link, caller, false, false, now};
    if (caller.standing == Standing::Stranger) {
        leaveLine(caller.address);
        headSince_ = std::max(headSince_, now);
    }
}

void PeerRoom::chose(std::uint64_t link) {
    if (holder_.link == link)
        holder_.chosen = true;
}

void PeerRoom::declined(std::uint64_t link) {
    if (holder_.link == link)
        holder_.declined = true;
}

void PeerRoom::unasked(std::uint64_t link, TimePoint now) {
    if (!link || holder_.link != link)
        return;
    holder_ = {};
    headSince_ = std::max(headSince_, now);
}

void PeerRoom::ended(std::uint64_t link, TimePoint now) {
    if (!link || holder_.link != link)
        return;
    const Caller caller = holder_.caller;
    const bool unasked = !holder_.chosen || holder_.declined;
    const bool declined = holder_.declined;
    holder_ = {};
    // The next in line has its turn once the screen is free again (after the quiet, for strangers).
    headSince_ = std::max(headSince_, now);
    const TimePoint until = now + quietTime_;
    if (!unasked)
        return;
    // A device this user tapped pauses only after this user's no, not after a request of its that
    // nobody answered (it withdrew, or the time ran out).
    if (caller.standing == Standing::Stranger || (caller.standing == Standing::Tapped && declined))
        keep(quietKeys_, caller.key, until, now);
    if (caller.standing != Standing::Stranger)
        return;
    keep(quietAddresses_, caller.address, until, now);
    strangersUntil_ = std::max(strangersUntil_, until);
    leaveLine(caller.address);
}

void PeerRoom::connected(std::uint64_t link) {
    if (holder_.link == link)
        holder_ = {};
    connected_.insert(link);
}

void PeerRoom::disconnected(std::uint64_t link, TimePoint now) {
    if (connected_.erase(link) + inviting_.erase(link))
        headSince_ = std::max(headSince_, now);
}

void PeerRoom::inviting(std::uint64_t link, bool waiting, TimePoint now) {
    if (waiting)
        inviting_.insert(link);
    else if (inviting_.erase(link))
        headSince_ = std::max(headSince_, now); // the next in line has its turn from now
}

std::vector<std::string> PeerRoom::line() const {
    std::vector<std::string> addresses;
    for (const auto& waiting : line_)
        addresses.push_back(waiting.address);
    return addresses;
}

PeerRoom::Decision PeerRoom::reach(const std::vector<Occupant>& occupants, TimePoint now) const {
    Decision decision;
    if (occupants.size() < limits_.links)
        return decision;
    if (const Occupant* victim = fairest(occupants, now, yields))
        decision.giveWay.push_back(victim->id);
    else
        decision.admitted = false;
    return decision;
}

} // namespace vx::platform::peer
