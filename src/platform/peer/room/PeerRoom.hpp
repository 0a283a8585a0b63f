#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx::platform::peer {

// Who gives way when the peer port is full. Anyone on the network can open links to it, so room is
// shared so that neither many addresses nor one device, however many links it opens, keeps the
// others out: one address, and one key, hold a few links past their TLS handshake at most; links
// that came in from peers not known, whether greeting, idle or still in their TLS handshake, hold
// only part of the room, so that a device this one was told to reach always finds some; beyond
// that, a link that connected in and is greeting or idle gives way, taken from the address that
// holds the most of them, then from the address that opened the most links lately (it brought the
// crowd), then a stranger's before a known device's, the one idle longest first. Only links opened
// while the port is crowded, in this crowd, count against an address, and a newcomer's own arrival
// counts only once it is in: a device's links from before a crowd came, or from an earlier crowd,
// never rank it below the crowd. None is refused for being the newest, and none from an address
// where a known device was lately is refused to keep a stranger. A link whose peer was invited or
// invites, or is connected, never gives way. At one address's limit the key holding the most links
// there gives way first, so that a host sharing a device's address closes its own links, never the
// device's one for its many.
// Links still in their handshake or greeting give way before any that finished theirs, so a
// device sharing its address with links that never finish is not held back by them. Links are taken
// from the port as fast as they come, however full it is: one waiting in the system's queue behind a
// flood would give up at its greeting limit, so the flood's links give way instead.
class PeerRoom {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Occupant {
        std::uint64_t id = 0;  // newer links have greater ones
        std::string address;   // the peer's whole address: each IPv6 address of a network for itself
        std::string key;       // fingerprint of the peer's key; empty before the TLS handshake
        bool inbound = false;  // it connected in
        bool greeting = false; // in its TLS handshake or greeting
        bool idle = false;     // greeted, and neither inviting, invited nor connected
        bool known = false;    // its key was accepted before, or this device found it
        // When it began to wait: it connected, or it became idle (greater is later; 0: its id).
        std::uint64_t since = 0;
    };
    struct Limits {
        std::size_t links = 128;
        // Links that connected in from peers not known, in the handshake, greeting or idle. More than
        // the addresses a flood is expected from, so that a flood that fills it holds more than one
        // link at some address, and gives way there before anywhere else.
        std::size_t strangers = 96;
        std::size_t perAddress = 4; // of links that connected in and finished their TLS handshake
        std::size_t perKey = 4;
    };
    struct Decision {
        bool admitted = true;
        std::vector<std::uint64_t> giveWay; // links to close first
    };
    // How long an address's links count against it, and how many addresses are kept in mind.
    static constexpr auto kMemory = std::chrono::minutes(10);
    static constexpr std::size_t kAddressesKept = 4096;

    PeerRoom() = default;
    explicit PeerRoom(Limits limits) : limits_(limits) {}
    const Limits& limits() const { return limits_; }

    // A link from `address` connected in at `now`; its key is not known yet.
    Decision arrive(const std::vector<Occupant>& occupants, const std::string& address, TimePoint now);
    // The link `id` (among the occupants) finished its TLS handshake: its key is known now.
    Decision keyed(const std::vector<Occupant>& occupants, std::uint64_t id, TimePoint now);
    // This device reaches out to a device it was told to reach: room is made for it.
    Decision reach(const std::vector<Occupant>& occupants, TimePoint now) const;

    // ---- invitations ----
    //
    // Whose invitation is put to this user, and when. One request is on the screen at a time. A
    // remembered device, and one this user tapped to invite, are asked whenever the screen is not
    // taken by this user's own choice (connected, inviting another device, or acting on another
    // invitation, or on one of a device it tapped); an unasked stranger's request on the screen
    // gives way to them, and another remembered device's unasked request has a remembered one wait
    // until it ends, told so, and gives way only to a device this user tapped. A quiet follows only a stranger's request, or a no this user said: a device this
    // user tapped is never paused by a request of its that nobody answered. Strangers take turns: after a stranger's request
    // ends (no, no answer, withdrawn), no stranger is asked for the quiet time; those turned away
    // meanwhile wait in the order they first came, one place per address, and the one that waited
    // longest has the next turn, for a quiet time, before the next in line. A place lasts while its
    // address has a link, or, once none is left, until a quiet time past the time it was told to
    // come back; meanwhile it has no turn, so an address that left costs those behind it nothing. The key and address just turned down wait a
    // quiet time of their own. A device turned away is told why (busy only while the screen is
    // taken; else it is a pause between requests, or nobody is there to ask) and when its turn is,
    // as far as those before it in line may take theirs; a key that goes on inviting while refused is
    // answered no faster than once a second, its own links only.
    enum class Standing { Stranger, Tapped, Remembered };
    // Why an invitation is not put to this user.
    enum class Refusal {
        Busy,   // the screen is taken
        Paused, // the pause after a request, or others' turns
        Away,   // nobody is there to ask (not listening, or no screen to ask on)
    };
    struct Caller {
        std::uint64_t link = 0;
        std::string key;
        std::string address;
        Standing standing = Standing::Stranger;
    };
    struct Answer {
        bool ask = false;
        Refusal why = Refusal::Busy;
        std::chrono::seconds retry{}; // not asked: when to try again (0: not known)
        // An unasked request that gives way to this one: declined as busy.
        std::optional<std::uint64_t> displaced;
        std::chrono::seconds displacedRetry{};
        TimePoint readOn{}; // the key is slowed: its links are read again no sooner
    };
    static constexpr auto kRefusalSpacing = std::chrono::seconds(1);
    static constexpr std::size_t kFreeRefusals = 5;

    void setQuietTime(std::chrono::milliseconds quiet) { quietTime_ = quiet; }
    std::chrono::milliseconds quietTime() const { return quietTime_; }
    // The peer of `caller.link` invites: whether its user is asked. Whoever is refused is
    // remembered for its turn.
    Answer invitation(const Caller& caller, TimePoint now);
    // The invitation of the link is on this user's screen.
    void asked(const Caller& caller, TimePoint now);
    // This user acted on it (asked to see the code, said yes): the screen is taken by choice, and
    // once it ends the next stranger is asked at once, unless this user said no to it.
    void chose(std::uint64_t link);
    void declined(std::uint64_t link);
    // The link's request reached no screen that could ask (it went meanwhile): it leaves the screen
    // as if nobody had been asked, keeping no quiet.
    void unasked(std::uint64_t link, TimePoint now);
    // The link's request left the screen (answered, unanswered, withdrawn, or the link went).
    void ended(std::uint64_t link, TimePoint now);
    // This user's own invitation of the link's device goes out, or is over (answered, withdrawn,
    // run out): while it waits, the screen is taken by this user's choice.
    void inviting(std::uint64_t link, bool waiting, TimePoint now);
    // The link connected, or its connection ended.
    void connected(std::uint64_t link);
    void disconnected(std::uint64_t link, TimePoint now);
    // The last link from `address` went: its place in line has no turn until it links again.
    void vacated(const std::string& address);
    // Whether anyone is there to ask: while not, every invitation is answered so, unasked.
    void setAsking(bool asking) { asking_ = asking; }
    // The link holding the screen with an unasked or chosen request; 0 when none.
    std::uint64_t holder() const { return holder_.link; }
    // When strangers are asked again; past while they are.
    TimePoint strangersQuietUntil() const { return strangersUntil_; }
    // The addresses waiting for their turn, first first (as of the last event).
    std::vector<std::string> line() const;

    // How many links `address` opened within kMemory of `now`, and how many of them while the port
    // is crowded (strangers hold half their share or more), since this crowd came.
    std::size_t arrivals(const std::string& address, TimePoint now) const;
    std::size_t crowding(const std::string& address, TimePoint now) const;

private:
    struct Arrivals {
        std::size_t count = 0;
        std::size_t crowded = 0;
        std::uint64_t crowd = 0; // the crowd `crowded` counts in
        TimePoint last{};
        TimePoint knownDevice{}; // when a known device's link was last seen from there
        bool sawKnown = false;
    };
    const Arrivals* lately(const std::string& address, TimePoint now) const;
    bool knownLately(const std::string& address, TimePoint now) const;
    Arrivals& remember(const std::string& address, TimePoint now);
    Decision place(const std::vector<Occupant>& occupants, const std::string& address, bool knownHere,
                   TimePoint now) const;
    template <class Pick>
    const Occupant* fairest(const std::vector<Occupant>& occupants, TimePoint now, Pick pick) const;

    struct Holder {
        std::uint64_t link = 0;
        Caller caller;
        bool chosen = false;
        bool declined = false;
        TimePoint since{};
    };
    struct Waiting {
        std::string address;
        TimePoint since{};
        TimePoint told{}; // when it was told to come back, at the latest
        bool linked = true; // its address has a link
    };
    static void keep(std::map<std::string, TimePoint>& until, const std::string& what, TimePoint at,
                     TimePoint now);
    static bool within(const std::map<std::string, TimePoint>& until, const std::string& what, TimePoint now);
    // Heads whose turn passed unused by `now` leave the line.
    void moveLine(TimePoint now);
    TimePoint turnBegan() const { return std::max(strangersUntil_, headSince_); }
    // How long a stranger's turn waits for it to invite: as long as it is told to wait and a person's
    // delay in coming back.
    TimePoint::duration turnTime() const { return 2 * quietTime_; }
    void wait(const std::string& address, TimePoint now, bool first, TimePoint told);
    // When `address` has its turn, strangers being free from `from` on, if each linked one before it
    // in line takes its own.
    TimePoint turnOf(const std::string& address, TimePoint from) const;
    void leaveLine(const std::string& address);
    TimePoint slow(const std::string& key, TimePoint now);

    Limits limits_;
    std::map<std::string, Arrivals> arrivals_;
    std::chrono::milliseconds quietTime_{30000};
    Holder holder_;
    std::set<std::uint64_t> connected_;
    std::set<std::uint64_t> inviting_;
    std::map<std::string, TimePoint> quietKeys_;
    std::map<std::string, TimePoint> quietAddresses_;
    TimePoint strangersUntil_{};
    std::deque<Waiting> line_;
    TimePoint headSince_{};                    // when the head of the line became so
    std::map<std::string, TimePoint> answers_; // per key: when its next refusal may go
    bool asking_ = true;
    // Each crowd is numbered as it comes; the port is crowded while `crowded_`.
    std::uint64_t crowd_ = 0;
    bool crowded_ = false;
};

} // namespace vx::platform::peer
