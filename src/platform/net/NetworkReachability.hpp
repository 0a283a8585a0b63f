#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace vx::platform::net {

// Reachability flags, with the values the original platform gave them.
namespace ReachabilityFlag {
inline constexpr std::uint32_t TransientConnection = 1u << 0;
inline constexpr std::uint32_t Reachable = 1u << 1;
inline constexpr std::uint32_t ConnectionRequired = 1u << 2;
inline constexpr std::uint32_t ConnectionOnTraffic = 1u << 3;
inline constexpr std::uint32_t InterventionRequired = 1u << 4;
inline constexpr std::uint32_t ConnectionOnDemand = 1u << 5;
inline constexpr std::uint32_t IsLocalAddress = 1u << 16;
inline constexpr std::uint32_t IsDirect = 1u << 17;
inline constexpr std::uint32_t IsWWAN = 1u << 18;
} // namespace ReachabilityFlag

// Whether a host, an address or "the network" (0.0.0.0) can be reached now, from Linux facts: the
// kernel's route lookup (a UDP connect sends nothing), the interface addresses and the routing table.
// Nothing here ever sends a packet. Changes are watched through a netlink route socket (or, where
// there is none, a 5 s re-check) on the main loop, and reported there.
class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
public:
    using FlagsReader = std::function<std::optional<std::uint32_t>()>;
    using Callback = std::function<void(std::uint32_t flags)>;

    // None for an empty name. A name that is not numeric is resolved when the flags are read.
    static std::shared_ptr<NetworkReachability> createWithName(std::string_view host);
    // None unless the address is IPv4 or IPv6.
    static std::shared_ptr<NetworkReachability> createWithAddress(const sockaddr* address);
    // Flags from elsewhere (a host's own source of facts, or a test).
    static std::shared_ptr<NetworkReachability> createWithFlagsReader(FlagsReader reader);

    ~NetworkReachability();

    // None when the flags cannot be read.
    std::optional<std::uint32_t> getFlags() const { return reader_(); }

    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // Starts watching on the main loop (call on the main thread); true when watching.
    bool scheduleWithMainLoop();
    void unscheduleFromMainLoop();
    bool isScheduled() const { return watch_ != nullptr; }
    // Reads the flags again and calls the callback when they changed since the last reading. The
    // watch calls it on every change of links, addresses or routes.
    void recheck();

private:
    explicit NetworkReachability(FlagsReader reader) : reader_(std::move(reader)) {}
    struct Watch;

    FlagsReader reader_;
    Callback callback_;
    std::optional<std::uint32_t> lastFlags_;
    std::shared_ptr<Watch> watch_;
};

// The flags for one address (IPv4 0.0.0.0 meaning any network).
std::uint32_t reachabilityFlagsForAddress(const sockaddr* address);

} // namespace vx::platform::net
