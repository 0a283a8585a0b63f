/*
 * Checks that interface enumeration reports the IPv4 loopback address on an up, loopback interface
 * named lo. It also checks that each record's raw address has its family's sockaddr size, and that
 * the primary IPv4 address is never in 127/8. Finally, numericHost must format IPv4 and IPv6 and
 * yield an empty string for other families or null.
 */
#include "platform/net/InterfaceAddresses.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace vx::platform::net;

TEST(InterfaceAddresses, ListsTheLoopbackAddressWithItsRecord) {
    auto all = interfaceAddresses();
    auto lo = std::find_if(all.begin(), all.end(),
                           [](const InterfaceAddress& a) { return a.family == AF_INET && a.host == "127.0.0.1"; });
    ASSERT_NE(lo, all.end());
    EXPECT_EQ(lo->name, "lo");
    EXPECT_TRUE(lo->loopback);
    EXPECT_TRUE(lo->up);
    ASSERT_EQ(lo->address.size(), sizeof(sockaddr_in));
    EXPECT_EQ(numericHost(reinterpret_cast<const sockaddr*>(lo->address.data())), "127.0.0.1");
    // Every record is either IPv4 or IPv6 here, so any other family would fail this size check.
    for (const auto& a : all)
        EXPECT_EQ(a.address.size(), a.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) << a.name;
}

TEST(InterfaceAddresses, ThePrimaryAddressIsNeverLoopback) {
    auto primary = primaryIPv4Address();
    // A machine may have no primary address, in which case there is nothing to check.
    if (primary) {
        // rfind from position 0 tests only for a prefix, so any value starting "127." fails.
        EXPECT_NE(primary->rfind("127.", 0), 0u) << *primary;
    }
}

TEST(InterfaceAddresses, NumericHostOfEachFamilyAndOfNothing) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
    EXPECT_EQ(numericHost(reinterpret_cast<const sockaddr*>(&v6)), "fe80::1");
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(numericHost(&other), "");
    EXPECT_EQ(numericHost(nullptr), "");
}
