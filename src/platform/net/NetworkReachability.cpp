/*
 * Works out reachability flags for an IPv4 or IPv6 address, or for a host name resolved to one. It
 * uses the /proc routing tables, the interface address list and a kernel route lookup through an
 * unsent UDP connect. The create functions wrap such a lookup in a FlagsReader. Watching keeps a
 * shared Watch on the main loop that waits on a netlink route socket, or on a timer when that
 * socket cannot be made. The Watch calls recheck, which reports only readings that differ from the
 * last one.
 */
#include "platform/net/NetworkReachability.hpp"

#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/net/InterfaceAddresses.hpp"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace vx::platform::net {

namespace F = ReachabilityFlag;

namespace {

struct Route {
    std::uint32_t destination; // network order, as the table writes it
    std::uint32_t gateway;
    std::uint32_t mask;
    unsigned flags;
};

// Destination, gateway and flags are parsed as hex, the three counters as decimal and the mask as
// hex again; a line that does not parse is dropped, and an unreadable table gives no routes.
std::vector<Route> ipv4Routes() {
    std::vector<Route> routes;
    foundation::InputFile table("/proc/net/route");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name;
        Route r{};
        unsigned refs = 0, use = 0, metric = 0;
        if (fields >> name >> std::hex >> r.destination >> r.gateway >> r.flags >> std::dec >> refs >> use >>
            metric >> std::hex >> r.mask)
            routes.push_back(r);
    }
    return routes;
}

// True when /proc/net/ipv6_route lists ::/0 (32 zero hex digits, prefix length 00) on any device
// but lo.
bool hasIPv6DefaultRoute() {
    foundation::InputFile table("/proc/net/ipv6_route");
    std::string destination, prefix, line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string source, sourcePrefix, nextHop, metric, refs, use, flags, device;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >>
              flags >> device))
            continue;
        if (prefix == "00" && device != "lo" && destination == std::string(32, '0'))
            return true;
    }
    return false;
}

bool isOwnAddress(const sockaddr* address) {
    const std::string host = numericHost(address);
    for (const auto& a : interfaceAddresses())
        if (a.host == host)
            return true;
    return false;
}

// Asks the kernel for a route without sending anything.
bool kernelRoutes(const sockaddr* address, socklen_t length) {
    // connect on a datagram socket succeeds only when the kernel finds a route; the socket is
    // closed either way.
    const int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> copy(reinterpret_cast<const std::uint8_t*>(address),
                                   reinterpret_cast<const std::uint8_t*>(address) + length);
    // Port 0 cannot be connected to; the port plays no part in the route.
    if (address->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(copy.data())->sin_port = htons(9);
    else
        reinterpret_cast<sockaddr_in6*>(copy.data())->sin6_port = htons(9);
    const bool routed = ::connect(fd, reinterpret_cast<sockaddr*>(copy.data()), length) == 0;
    ::close(fd);
    return routed;
}

std::uint32_t ipv4Flags(const sockaddr_in& in) {
    const std::uint32_t host = ntohl(in.sin_addr.s_addr);
    if (host == 0) {
        for (const auto& r : ipv4Routes())
            if (r.destination == 0 && r.mask == 0 && (r.flags & 0x1)) // RTF_UP
                return F::Reachable;
        return hasIPv6DefaultRoute() ? F::Reachable : 0;
    }
    // "This network" and the reserved block (broadcast included) are never a host to reach.
    if ((host >> 24) == 0 || (host >> 28) == 0xF)
        return 0;
    // Any 127.x.x.x address or an address of this host is reachable locally with no hop.
    if ((host >> 24) == 127 || isOwnAddress(reinterpret_cast<const sockaddr*>(&in)))
        return F::Reachable | F::IsLocalAddress | F::IsDirect;
    if (!kernelRoutes(reinterpret_cast<const sockaddr*>(&in), sizeof in))
        return 0;
    // The most specific route decides whether a gateway lies between.
    const std::vector<Route> routes = ipv4Routes();
    const Route* best = nullptr;
    for (const auto& r : routes)
        if ((r.flags & 0x1) && (in.sin_addr.s_addr & r.mask) == r.destination &&
            (!best || ntohl(r.mask) > ntohl(best->mask)))
            best = &r;
    std::uint32_t flags = F::Reachable;
    // A matching route without a gateway is on-link, hence IsDirect; with no match or with a
    // gateway only Reachable is kept.
    if (best && best->gateway == 0)
        flags |= F::IsDirect;
    return flags;
}

std::uint32_t ipv6Flags(const sockaddr_in6& in) {
    const in6_addr& a = in.sin6_addr;
    if (IN6_IS_ADDR_UNSPECIFIED(&a))
        return hasIPv6DefaultRoute() ? F::Reachable : 0;
    if (IN6_IS_ADDR_LOOPBACK(&a) || isOwnAddress(reinterpret_cast<const sockaddr*>(&in)))
        return F::Reachable | F::IsLocalAddress | F::IsDirect;
    if (!kernelRoutes(reinterpret_cast<const sockaddr*>(&in), sizeof in))
        return 0;
    // Link-local addresses are on-link; other routed IPv6 addresses get no IsDirect, since the
    // IPv6 table is not consulted here.
    return IN6_IS_ADDR_LINKLOCAL(&a) ? (F::Reachable | F::IsDirect) : F::Reachable;
}

std::optional<std::uint32_t> flagsForName(const std::string& host) {
    addrinfo hints{};
    // Fixing the socket type keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // A failed resolution gives flags 0, not nullopt.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return 0u;
    std::uint32_t flags = 0;
    // Stops at the first Reachable address; otherwise the last IPv4 or IPv6 address tried decides,
    // e.g. an unreachable IPv6 then a reachable IPv4 gives Reachable.
    for (addrinfo* at = found; at && !(flags & F::Reachable); at = at->ai_next)
        if (at->ai_family == AF_INET || at->ai_family == AF_INET6)
            flags = reachabilityFlagsForAddress(at->ai_addr);
    ::freeaddrinfo(found);
    return flags;
}

} // namespace

std::uint32_t reachabilityFlagsForAddress(const sockaddr* address) {
    if (!address)
        return 0;
    if (address->sa_family == AF_INET)
        return ipv4Flags(*reinterpret_cast<const sockaddr_in*>(address));
    if (address->sa_family == AF_INET6)
        return ipv6Flags(*reinterpret_cast<const sockaddr_in6*>(address));
    return 0;
}

std::shared_ptr<NetworkReachability> NetworkReachability::createWithName(std::string_view host) {
    if (host.empty())
        return nullptr;
    // The name is copied into the reader and resolved again on every reading.
    return createWithFlagsReader([name = std::string(host)] { return flagsForName(name); });
}

std::shared_ptr<NetworkReachability> NetworkReachability::createWithAddress(const sockaddr* address) {
    if (!address)
        return nullptr;
    // Copies exactly one sockaddr_in or sockaddr_in6, so the caller's memory need not outlive the
    // object.
    std::vector<std::uint8_t> copy;
    if (address->sa_family == AF_INET)
        copy.assign(reinterpret_cast<const std::uint8_t*>(address),
                    reinterpret_cast<const std::uint8_t*>(address) + sizeof(sockaddr_in));
    else if (address->sa_family == AF_INET6)
        copy.assign(reinterpret_cast<const std::uint8_t*>(address),
                    reinterpret_cast<const std::uint8_t*>(address) + sizeof(sockaddr_in6));
    else
        return nullptr;
    return createWithFlagsReader([copy]() -> std::optional<std::uint32_t> {
        return reachabilityFlagsForAddress(reinterpret_cast<const sockaddr*>(copy.data()));
    });
}

std::shared_ptr<NetworkReachability> NetworkReachability::createWithFlagsReader(FlagsReader reader) {
    if (!reader)
        return nullptr;
    // Objects are built only here, so each is owned by a shared_ptr and weak_from_this works in
    // scheduleWithMainLoop.
    return std::shared_ptr<NetworkReachability>(new NetworkReachability(std::move(reader)));
}

// The route socket (or the fallback timer) on the main loop's context.
struct NetworkReachability::Watch {
    explicit Watch(asio::io_context& io) : descriptor(io), timer(io) {}
    asio::posix::stream_descriptor descriptor;
    asio::steady_timer timer;
    // Weak, so a pending wait does not keep the reachability object alive; the handlers keep the
    // Watch alive through self.
    std::weak_ptr<NetworkReachability> owner;

    void arm(const std::shared_ptr<Watch>& self) {
        if (descriptor.is_open()) {
            descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                  [self](const asio::error_code& error) {
                                      // Closing or cancelling in unscheduleFromMainLoop ends the
                                      // wait with an error, which stops the re-arming.
                                      if (error)
                                          return;
                                      // The messages are drained unread, so the next wait does not
                                      // fire again for changes already seen.
                                      char buffer[8192];
                                      while (::recv(self->descriptor.native_handle(), buffer, sizeof buffer,
                                                    MSG_DONTWAIT) > 0) {
                                      }
                                      if (auto owner = self->owner.lock())
                                          owner->recheck();
                                      self->arm(self);
                                  });
        } else {
            timer.expires_after(std::chrono::seconds(5));
            timer.async_wait([self](const asio::error_code& error) {
                if (error)
                    return;
                if (auto owner = self->owner.lock())
                    owner->recheck();
                self->arm(self);
            });
        }
    }
};

bool NetworkReachability::scheduleWithMainLoop() {
    if (watch_)
        return true;
    // The Watch runs on the main loop's io_context, so recheck and the callback run on the main
    // loop.
    auto watch = std::make_shared<Watch>(foundation::MainLoop::main().context());
    watch->owner = weak_from_this();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // Subscribes to link, address and route changes of both families.
        local.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
        // If bind fails the descriptor stays unopened, so arm falls back to the 5 s timer.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
            watch->descriptor.assign(fd);
        else
            ::close(fd);
    }
    // The first reading is taken before arming, so only later changes reach the callback.
    lastFlags_ = getFlags();
    watch->arm(watch);
    watch_ = std::move(watch);
    return true;
}

void NetworkReachability::unscheduleFromMainLoop() {
    if (!watch_)
        return;
    asio::error_code ignored;
    watch_->descriptor.close(ignored);
    watch_->timer.cancel();
    watch_.reset();
}

NetworkReachability::~NetworkReachability() {
    unscheduleFromMainLoop();
}

void NetworkReachability::recheck() {
    const auto flags = getFlags();
    // A change to or from unreadable counts: Reachable (2) followed by nullopt calls the callback
    // with 0.
    if (flags == lastFlags_)
        return;
    lastFlags_ = flags;
    if (callback_)
        callback_(flags.value_or(0));
}

} // namespace vx::platform::net
