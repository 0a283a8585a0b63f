/*
 * Checks reachability flags computed from addresses and names, and the change notification path.
 * Loopback addresses of both families are reachable, local and direct, while reserved IPv4 ranges
 * get no flags. Empty names, null and non-IP addresses are refused at creation. A target built on
 * an injected flags reader, while scheduled on the main loop, reports only values that differ from
 * the last one. Its callback runs on the main thread.
 */
#include "platform/net/NetworkReachability.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace vx::platform::net;
namespace F = vx::platform::net::ReachabilityFlag;
using vx::platform::foundation::MainLoop;

namespace {

// inet_pton's result is not checked; every text passed here is a valid dotted quad.
sockaddr_in ipv4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

} // namespace

TEST(NetworkReachability, LoopbackIsLocalAndDirectWhileReservedAddressesAreUnreachable) {
    const struct {
        const char* address;
        std::uint32_t flags;
    } cases[] = {
        {"127.0.0.1", F::Reachable | F::IsLocalAddress | F::IsDirect},
        {"127.8.9.10", F::Reachable | F::IsLocalAddress | F::IsDirect},
        {"0.1.2.3", 0},
        {"240.0.0.1", 0},
        {"255.255.255.255", 0},
    };
    for (const auto& c : cases) {
        const sockaddr_in address = ipv4(c.address);
        auto target = NetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&address));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->getFlags(), c.flags) << c.address;
    }
    sockaddr_in6 loopback6{};
    loopback6.sin6_family = AF_INET6;
    loopback6.sin6_addr = in6addr_loopback;
    EXPECT_EQ(reachabilityFlagsForAddress(reinterpret_cast<const sockaddr*>(&loopback6)),
              F::Reachable | F::IsLocalAddress | F::IsDirect);
}

TEST(NetworkReachability, NamesResolveLocallyAndBadTargetsAreRefused) {
    auto localhost = NetworkReachability::createWithName("localhost");
    ASSERT_TRUE(localhost);
    // Only Reachable is required for localhost, since the other bits may depend on how the name
    // resolves.
    EXPECT_TRUE(*localhost->getFlags() & F::Reachable);
    // A numeric name in a reserved range yields no flags, just as the address form does.
    auto numeric = NetworkReachability::createWithName("240.1.1.1");
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->getFlags(), 0u);

    EXPECT_FALSE(NetworkReachability::createWithName(""));
    EXPECT_FALSE(NetworkReachability::createWithAddress(nullptr));
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_FALSE(NetworkReachability::createWithAddress(&other));
}

TEST(NetworkReachability, ReportsOnlyChangesOnTheMainLoop) {
    std::uint32_t current = F::Reachable;
    // The reader returns whatever current holds, so the test sets flags between rechecks.
    auto target =
        NetworkReachability::createWithFlagsReader([&]() -> std::optional<std::uint32_t> { return current; });
    std::vector<std::uint32_t> reported;
    target->setCallback([&](std::uint32_t flags) {
        EXPECT_TRUE(MainLoop::main().isMainThread());
        reported.push_back(flags);
    });
    ASSERT_TRUE(target->scheduleWithMainLoop());
    EXPECT_TRUE(target->isScheduled());
    // This recheck reads the unchanged Reachable value, so nothing is reported.
    target->recheck();
    EXPECT_TRUE(reported.empty());
    current = 0;
    target->recheck();
    current = F::Reachable | F::IsWWAN;
    target->recheck();
    // The repeated recheck sees no change, so reported ends with exactly two entries: 0, then
    // Reachable|IsWWAN.
    target->recheck();
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{0, F::Reachable | F::IsWWAN}));
    target->unscheduleFromMainLoop();
    EXPECT_FALSE(target->isScheduled());
    // Drains work still queued on the main loop so it cannot run during a later test.
    MainLoop::main().poll();
}
