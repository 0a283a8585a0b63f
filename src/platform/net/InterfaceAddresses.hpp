#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace vx::platform::net {

// One address of one network interface, as the system lists them (getifaddrs).
struct InterfaceAddress {
    std::string name;                  // interface name, e.g. "lo", "eth0"
    int family = 0;                    // AF_INET or AF_INET6
    std::string host;                  // numeric text, e.g. "127.0.0.1", "fe80::1"
    std::vector<std::uint8_t> address; // the socket address record (sockaddr_in / sockaddr_in6), port 0
    bool up = false;
    bool loopback = false;
};

// Every IPv4 and IPv6 address of every interface, in the order the system gives them.
std::vector<InterfaceAddress> interfaceAddresses();

// The first IPv4 address of an interface that is up and not loopback, for showing the share's URL.
std::optional<std::string> primaryIPv4Address();

// Numeric text of an IPv4 or IPv6 socket address; empty when the family is neither or the
// conversion fails.
std::string numericHost(const sockaddr* address);

} // namespace vx::platform::net
