/*
 * Tests AsyncSocket's static address helpers and the empty state of a fresh socket. Interface
 * descriptions are resolved into IPv4 and IPv6 address records: empty text, a name, a keyword or
 * numeric text, each with an optional :port. Raw sockaddr_in and sockaddr_in6 bytes are read back
 * into host and port only when whole and of a family the helpers know.
 */
#include "webserver/socket/AsyncSocket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

using namespace vx;

namespace {

// none marks a missing record and ? a record whose host can't be read, so the two failures stay
// apart in the expectations.
std::string hostOf(const std::optional<Bytes>& address) {
    return address ? AsyncSocket::hostFromAddress(*address).value_or("?") : "none";
}

std::uint16_t portOf(const std::optional<Bytes>& address) {
    // A missing record counts as port 0.
    return address ? AsyncSocket::portFromAddress(*address) : 0;
}

} // namespace

TEST(SocketAddresses, InterfaceDescriptionsResolveByNameAddressOrKeyword) {
    struct Case {
        std::string description;
        std::uint16_t port;
        std::string host4, host6;
        std::uint16_t expectedPort;
    };
    // An empty description means the wildcard address of each family.
    const std::vector<Case> cases = {
        {"", 8080, "0.0.0.0", "::", 8080},
        {"localhost", 5, "127.0.0.1", "::1", 5},
        {"loopback", 5, "127.0.0.1", "::1", 5},
        {"lo:8080", 0, "127.0.0.1", "::1", 8080}, // a port in the text counts when none is given
        {"lo:8080", 80, "127.0.0.1", "::1", 80},  // ... and is ignored otherwise
        {"lo:99999", 0, "127.0.0.1", "::1", 0},   // out of range
        {"127.0.0.1", 7, "127.0.0.1", "none", 7}, // numeric text matches that address only
        {"nosuchif9", 7, "none", "none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description + " port " + std::to_string(c.port));
        std::optional<Bytes> a4, a6;
        // Fills whichever record it can resolve and leaves the other empty.
        AsyncSocket::getInterfaceAddress4(&a4, &a6, c.description, c.port);
        EXPECT_EQ(hostOf(a4), c.host4);
        if (c.host6 != "none" && !a6)
            continue; // a machine without IPv6 on loopback
        EXPECT_EQ(hostOf(a6), c.host6);
        // Ports are compared only for records that exist.
        if (a4) {
            EXPECT_EQ(portOf(a4), c.expectedPort);
        }
        if (a6) {
            EXPECT_EQ(portOf(a6), c.expectedPort);
        }
    }
}

TEST(SocketAddresses, RecordsAreReadOnlyWhenWholeAndOfAKnownFamily) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(41498);
    inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
    // The record is the struct's raw bytes.
    Bytes bytes4(reinterpret_cast<std::uint8_t*>(&v4), reinterpret_cast<std::uint8_t*>(&v4) + sizeof v4);
    std::string host;
    std::uint16_t port = 0;
    ASSERT_TRUE(AsyncSocket::getHost(&host, &port, bytes4));
    EXPECT_EQ(host, "192.0.2.7");
    EXPECT_EQ(port, 41498);
    // Null outputs are allowed; the call then only says whether the record is readable.
    EXPECT_TRUE(AsyncSocket::getHost(nullptr, nullptr, bytes4));

    // 15 bytes, one short of sockaddr_in's 16, is refused.
    Bytes short4(bytes4.begin(), bytes4.begin() + 15);
    EXPECT_FALSE(AsyncSocket::getHost(&host, &port, short4));

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(8080);
    inet_pton(AF_INET6, "2001:db8::5", &v6.sin6_addr);
    Bytes bytes6(reinterpret_cast<std::uint8_t*>(&v6), reinterpret_cast<std::uint8_t*>(&v6) + sizeof v6);
    EXPECT_EQ(AsyncSocket::hostFromAddress(bytes6), "2001:db8::5");
    EXPECT_EQ(AsyncSocket::portFromAddress(bytes6), 8080);
    // 20 of sockaddr_in6's 28 bytes gives no host and port 0.
    Bytes short6(bytes6.begin(), bytes6.begin() + 20);
    EXPECT_FALSE(AsyncSocket::hostFromAddress(short6).has_value());
    EXPECT_EQ(AsyncSocket::portFromAddress(short6), 0);

    // Long enough for IPv4, but its first byte holds AF_UNIX, so it is refused.
    Bytes unknown(16, 0);
    unknown[0] = AF_UNIX;
    EXPECT_FALSE(AsyncSocket::getHost(nullptr, nullptr, unknown));
}

TEST(SocketAddresses, ASocketWithoutDescriptorHasNoAddresses) {
    // Created without delegate or queue and never connected, so there is no descriptor and every
    // address query is empty or 0.
    auto socket = AsyncSocket::create();
    EXPECT_FALSE(socket->connectedHost().has_value());
    EXPECT_EQ(socket->connectedPort(), 0);
    EXPECT_FALSE(socket->localHost().has_value());
    EXPECT_EQ(socket->localPort(), 0);
    EXPECT_FALSE(socket->connectedAddress().has_value());
    EXPECT_FALSE(socket->isIPv4());
    EXPECT_FALSE(socket->isIPv6());
    EXPECT_TRUE(socket->isDisconnected());
    EXPECT_EQ(socket->socketFD(), -1);
}
