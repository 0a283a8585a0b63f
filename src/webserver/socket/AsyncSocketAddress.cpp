/*
 * Converts between socket descriptors, host and port values, and raw address blobs for
 * AsyncSocket. A blob is a Bytes holding an image of a sockaddr_in or a sockaddr_in6. Public
 * queries run on the socket queue through onQueue and hand off to per-family helpers, which read
 * the descriptor with getpeername or getsockname and format the result with inet_ntop and ntohs.
 * ipv4Address and ipv6Address build blobs, and getHost decodes them by reading their sa_family
 * field. getInterfaceAddress4 turns an interface description (a name, a host string, "localhost"
 * or empty text, with an optional port) into the addresses bound before connecting.
 */
#include "webserver/socket/AsyncSocket.hpp"
#include "webserver/socket/AsyncSocketInternal.hpp"

#include "platform/net/InterfaceAddresses.hpp"

#include <arpa/inet.h>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vx {

namespace {

// Fills an Address from the local side (peer false) or the remote side (peer true) of fd. It
// returns nullopt when the call fails, so callers report no host and port 0 rather than a zeroed
// structure.
template <class Address> std::optional<Address> socketAddress(int fd, bool peer) {
    Address address{};
    socklen_t length = sizeof address;
    int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (fd < 0 || result < 0)
        return std::nullopt;
    return address;
}

// Copies the whole structure, sizeof(Address) bytes, so getHost can decode the blob later by its
// family field.
template <class Address> std::optional<Bytes> addressBytes(int fd, bool peer) {
    auto address = socketAddress<Address>(fd, peer);
    if (!address)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*address);
    return Bytes(bytes, bytes + sizeof(Address));
}

} // namespace

// Takes host in host byte order and stores it in network order, so INADDR_LOOPBACK can be passed
// as is. A value read out of a sockaddr_in must first go through ntohl. Port 0 lets the system
// choose the port when the address is bound.
Bytes ipv4Address(in_addr_t host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return Bytes(bytes, bytes + sizeof address);
}

// in6_addr is already in network order, so only the port is converted. The scope id stays zero
// unless the caller sets it afterwards.
Bytes ipv6Address(const in6_addr& host, std::uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = host;
    address.sin6_port = htons(port);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return Bytes(bytes, bytes + sizeof address);
}

// Uses the IPv4 descriptor whenever it is open and the IPv6 one otherwise. With neither open, the
// helper yields nullopt.
std::optional<std::string> AsyncSocket::connectedHost() const {
    return onQueue([this] { return socket4FD_ != -1 ? connectedHost4() : connectedHost6(); });
}

// 0 is returned both when no descriptor is open and when the lookup fails.
std::uint16_t AsyncSocket::connectedPort() const {
    return onQueue([this] { return socket4FD_ != -1 ? connectedPort4() : connectedPort6(); });
}

std::optional<std::string> AsyncSocket::localHost() const {
    return onQueue([this] { return socket4FD_ != -1 ? localHost4() : localHost6(); });
}

std::uint16_t AsyncSocket::localPort() const {
    return onQueue([this] { return socket4FD_ != -1 ? localPort4() : localPort6(); });
}

// Checks the IPv6 descriptor before the IPv4 one. Returns nullopt when neither is open or when
// getpeername fails.
std::optional<Bytes> AsyncSocket::connectedAddress() const {
    return onQueue([this]() -> std::optional<Bytes> {
        if (socket6FD_ != -1)
            return addressBytes<sockaddr_in6>(socket6FD_, true);
        if (socket4FD_ != -1)
            return addressBytes<sockaddr_in>(socket4FD_, true);
        return std::nullopt;
    });
}

std::optional<Bytes> AsyncSocket::localAddress() const {
    return onQueue([this]() -> std::optional<Bytes> {
        if (socket6FD_ != -1)
            return addressBytes<sockaddr_in6>(socket6FD_, false);
        if (socket4FD_ != -1)
            return addressBytes<sockaddr_in>(socket4FD_, false);
        return std::nullopt;
    });
}

bool AsyncSocket::isIPv4() const {
    return onQueue([this] { return socket4FD_ != -1; });
}

bool AsyncSocket::isIPv6() const {
    return onQueue([this] { return socket6FD_ != -1; });
}

bool AsyncSocket::isSecure() const {
    return onQueue([this] { return (flags_ & socketflags::socketSecure) != 0; });
}

// These per-family helpers are called from inside onQueue blocks. Each returns nullopt or 0 when
// its own descriptor is -1.
std::optional<std::string> AsyncSocket::connectedHost4() const {
    return socket4FD_ != -1 ? connectedHostFromSocket4(socket4FD_) : std::nullopt;
}
std::optional<std::string> AsyncSocket::connectedHost6() const {
    return socket6FD_ != -1 ? connectedHostFromSocket6(socket6FD_) : std::nullopt;
}
std::uint16_t AsyncSocket::connectedPort4() const {
    return socket4FD_ != -1 ? connectedPortFromSocket4(socket4FD_) : 0;
}
std::uint16_t AsyncSocket::connectedPort6() const {
    return socket6FD_ != -1 ? connectedPortFromSocket6(socket6FD_) : 0;
}
std::optional<std::string> AsyncSocket::localHost4() const {
    return socket4FD_ != -1 ? localHostFromSocket4(socket4FD_) : std::nullopt;
}
std::optional<std::string> AsyncSocket::localHost6() const {
    return socket6FD_ != -1 ? localHostFromSocket6(socket6FD_) : std::nullopt;
}
std::uint16_t AsyncSocket::localPort4() const {
    return socket4FD_ != -1 ? localPortFromSocket4(socket4FD_) : 0;
}
std::uint16_t AsyncSocket::localPort6() const {
    return socket6FD_ != -1 ? localPortFromSocket6(socket6FD_) : 0;
}

// Static: works on any descriptor passed in and touches no socket state.
std::optional<std::string> AsyncSocket::connectedHostFromSocket4(int fd) {
    auto address = socketAddress<sockaddr_in>(fd, true);
    return address ? std::optional(hostFromSockaddr4(*address)) : std::nullopt;
}
std::optional<std::string> AsyncSocket::connectedHostFromSocket6(int fd) {
    auto address = socketAddress<sockaddr_in6>(fd, true);
    return address ? std::optional(hostFromSockaddr6(*address)) : std::nullopt;
}
std::uint16_t AsyncSocket::connectedPortFromSocket4(int fd) {
    auto address = socketAddress<sockaddr_in>(fd, true);
    return address ? portFromSockaddr4(*address) : 0;
}
std::uint16_t AsyncSocket::connectedPortFromSocket6(int fd) {
    auto address = socketAddress<sockaddr_in6>(fd, true);
    return address ? portFromSockaddr6(*address) : 0;
}
std::optional<std::string> AsyncSocket::localHostFromSocket4(int fd) {
    auto address = socketAddress<sockaddr_in>(fd, false);
    return address ? std::optional(hostFromSockaddr4(*address)) : std::nullopt;
}
std::optional<std::string> AsyncSocket::localHostFromSocket6(int fd) {
    auto address = socketAddress<sockaddr_in6>(fd, false);
    return address ? std::optional(hostFromSockaddr6(*address)) : std::nullopt;
}
std::uint16_t AsyncSocket::localPortFromSocket4(int fd) {
    auto address = socketAddress<sockaddr_in>(fd, false);
    return address ? portFromSockaddr4(*address) : 0;
}
std::uint16_t AsyncSocket::localPortFromSocket6(int fd) {
    auto address = socketAddress<sockaddr_in6>(fd, false);
    return address ? portFromSockaddr6(*address) : 0;
}

// Returns an empty string, not nullopt, if inet_ntop fails. The buffer is sized for the longest
// text form of the family.
std::string AsyncSocket::hostFromSockaddr4(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

std::string AsyncSocket::hostFromSockaddr6(const sockaddr_in6& address) {
    char text[INET6_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text) ? std::string(text) : std::string();
}

std::uint16_t AsyncSocket::portFromSockaddr4(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

std::uint16_t AsyncSocket::portFromSockaddr6(const sockaddr_in6& address) {
    return ntohs(address.sin6_port);
}

// Decodes a blob from ipv4Address, ipv6Address or addressBytes; host and port may each be null to
// skip them. At least sizeof(sockaddr_in) bytes are needed just to read the family. An AF_INET6
// blob must also reach sizeof(sockaddr_in6), so a sockaddr_in-sized blob claiming AF_INET6 returns
// false. Any other family returns false and leaves the outputs untouched.
bool AsyncSocket::getHost(std::string* host, std::uint16_t* port, const Bytes& address) {
    if (address.size() < sizeof(sockaddr_in))
        return false;
    sa_family_t family;
    // memcpy reads the family from the byte buffer with no alignment requirement, which a pointer
    // cast would not guarantee.
    std::memcpy(&family, address.data() + offsetof(sockaddr, sa_family), sizeof family);
    if (family == AF_INET) {
        sockaddr_in a;
        std::memcpy(&a, address.data(), sizeof a);
        if (host)
            *host = hostFromSockaddr4(a);
        if (port)
            *port = portFromSockaddr4(a);
        return true;
    }
    if (family == AF_INET6 && address.size() >= sizeof(sockaddr_in6)) {
        sockaddr_in6 a;
        std::memcpy(&a, address.data(), sizeof a);
        if (host)
            *host = hostFromSockaddr6(a);
        if (port)
            *port = portFromSockaddr6(a);
        return true;
    }
    return false;
}

std::optional<std::string> AsyncSocket::hostFromAddress(const Bytes& address) {
    std::string host;
    return getHost(&host, nullptr, address) ? std::optional(host) : std::nullopt;
}

// Gives 0 both for a failed decode and for an address whose port really is 0.
std::uint16_t AsyncSocket::portFromAddress(const Bytes& address) {
    std::uint16_t port = 0;
    return getHost(nullptr, &port, address) ? port : 0;
}

// Splits the description at the first ':' into interface text and port text. The port text is used
// only when port is 0, and it must parse completely as a value from 1 to 65535. So "en1:8080"
// gives 8080, while "en1:0" or "en1:x" leave port at 0. Either output pointer may be null.
void AsyncSocket::getInterfaceAddress4(std::optional<Bytes>* address4, std::optional<Bytes>* address6,
                                       std::string_view description, std::uint16_t port) {
    std::string_view interface = description.substr(0, description.find(':'));
    if (port == 0 && interface.size() < description.size()) {
        std::string_view rest = description.substr(interface.size() + 1);
        // A second colon ends the port text, so "en1:80:x" still yields port 80.
        std::string_view portText = rest.substr(0, rest.find(':'));
        unsigned value = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (ec == std::errc() && end == portText.data() + portText.size() && value >= 1 && value <= 65535)
            port = static_cast<std::uint16_t>(value);
    }

    std::optional<Bytes> found4, found6;
    // Empty interface text, as in ":80" or "", selects the wildcard address of both families.
    if (interface.empty()) {
        found4 = ipv4Address(INADDR_ANY, port);
        found6 = ipv6Address(in6addr_any, port);
    } else if (interface == "localhost" || interface == "loopback") {
        found4 = ipv4Address(INADDR_LOOPBACK, port);
        found6 = ipv6Address(in6addr_loopback, port);
    } else {
        // An entry matches by interface name or by host text. Only the first IPv4 and the first
        // IPv6 match are kept, and no match leaves both results empty.
        for (const auto& entry : platform::net::interfaceAddresses()) {
            bool matches = entry.name == interface || entry.host == interface;
            if (!matches)
                continue;
            if (entry.family == AF_INET && !found4) {
                sockaddr_in a;
                std::memcpy(&a, entry.address.data(), sizeof a);
                // ntohl is needed because ipv4Address converts to network order again.
                found4 = ipv4Address(ntohl(a.sin_addr.s_addr), port);
            } else if (entry.family == AF_INET6 && !found6) {
                sockaddr_in6 a;
                std::memcpy(&a, entry.address.data(), sizeof a);
                Bytes bytes = ipv6Address(a.sin6_addr, port);
                // Link-local addresses need their interface to be bound.
                reinterpret_cast<sockaddr_in6*>(bytes.data())->sin6_scope_id = a.sin6_scope_id;
                found6 = std::move(bytes);
            }
        }
    }
    // Results are written even when empty, which clears whatever the caller's optionals held.
    if (address4)
        *address4 = std::move(found4);
    if (address6)
        *address6 = std::move(found6);
}

} // namespace vx
