/*
 * Lists the host's IPv4 and IPv6 interface addresses from getifaddrs. Each becomes a record with
 * its numeric text, a copy of its socket address and its up and loopback flags. primaryIPv4Address
 * picks from that list, and numericHost does the text conversion for both.
 */
#include "platform/net/InterfaceAddresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace vx::platform::net {

std::string numericHost(const sockaddr* address) {
    if (!address)
        return {};
    // INET6_ADDRSTRLEN is large enough for either family's text, so one buffer serves both.
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address->sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else if (address->sa_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (!raw || !inet_ntop(address->sa_family, raw, text, sizeof text))
        return {};
    return text;
}

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    // Frees the list on every return from here on.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Some entries carry no address; they are skipped.
        if (!entry->ifa_addr)
            continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        // Only the family's own record size is copied, so the bytes hold one whole sockaddr_in or
        // sockaddr_in6 and nothing beyond it.
        std::size_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ifa_addr);
        InterfaceAddress item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.family = family;
        item.host = numericHost(entry->ifa_addr);
        item.address.assign(bytes, bytes + size);
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(std::move(item));
    }
    return result;
}

// Takes the first match in the system's order, so the result depends on how the interfaces are
// listed.
std::optional<std::string> primaryIPv4Address() {
    for (const auto& item : interfaceAddresses())
        if (item.family == AF_INET && item.up && !item.loopback)
            return item.host;
    return std::nullopt;
}

} // namespace vx::platform::net
