#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
// invites, or is connected, never gives way.
// Links still in their handshake or greeting give way before any that finished theirs, so a
// device sharing its address with links that never finish is not held back by them; and once the
// port is full, links are taken from it no faster than the room can turn over within
// Limits::turnover, so that a link that comes in the middle of a flood has about that long to
// finish its handshake and greeting before it is the one to give way. Those waiting meanwhile
// wait in the system's queue, in the order they came.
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
        // How long a full port takes at least to let each stranger's link give way once.
        std::chrono::milliseconds turnover{500};
    };
    struct Decision {
        bool admitted = true;
        std::vector<std::uint64_t> giveWay; // links to close first
        // No further link is taken from the port before this (the epoch: at once).
        TimePoint takeNextAt{};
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

    // This user said no at `now` to the invitation of a peer with fingerprint `key` at `address` (or
    // left it unanswered, `unanswered`): until `until`, invitations of that key, from that address and, when
    // it was a stranger, of any stranger are declined unasked. A stranger re-linking with a fresh key
    // after each no so never holds this user's screen before the user's own next tap, while a device
    // this one found or remembers is still asked.
    void hush(const std::string& key, const std::string& address, bool stranger, bool unanswered, TimePoint now,
              TimePoint until);
    // Whether an invitation of such a peer is declined unasked at `now`: empty when it is asked,
    // else whether it is for want of an answer.
    std::optional<bool> quiet(const std::string& key, const std::string& address, bool stranger,
                              TimePoint now) const;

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

    struct Hush {
        TimePoint until{};
        bool unanswered = false;
    };
    static void hush(std::map<std::string, Hush>& hushed, const std::string& what, Hush hush, TimePoint now);

    Limits limits_;
    std::map<std::string, Arrivals> arrivals_;
    std::map<std::string, Hush> hushedKeys_;
    std::map<std::string, Hush> hushedAddresses_;
    Hush hushedStrangers_;
    // Each crowd is numbered as it comes; the port is crowded while `crowded_`.
    std::uint64_t crowd_ = 0;
    bool crowded_ = false;
};

} // namespace vx::platform::peer
