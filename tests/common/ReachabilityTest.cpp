/*
 * Checks how reachability flags map to a status, that real addresses and host names give live
 * targets, and that changes are posted as notifications. The last test drives a target whose flags
 * come from a lambda. After startNotifier, each recheck reads the flags and posts
 * kReachabilityChangedNotification with the Reachability as its object. After stopNotifier,
 * rechecks post nothing.
 */
#include "common/Reachability.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace vx;
namespace F = vx::platform::net::ReachabilityFlag;
using vx::platform::net::NetworkReachability;

TEST(Reachability, StatusFromFlags) {
    // Any instance will do for calling the two flag mappers.
    auto any = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(any);
    const struct {
        std::uint32_t flags;
        NetworkStatus network;
        NetworkStatus localWiFi;
    } cases[] = {
        {0, NotReachable, NotReachable},
        {F::Reachable, ReachableViaWiFi, NotReachable},
        {F::Reachable | F::ConnectionRequired, NotReachable, NotReachable},
        {F::Reachable | F::ConnectionRequired | F::ConnectionOnTraffic, ReachableViaWiFi, NotReachable},
        {F::Reachable | F::ConnectionRequired | F::ConnectionOnDemand, ReachableViaWiFi, NotReachable},
        {F::Reachable | F::ConnectionRequired | F::ConnectionOnTraffic | F::InterventionRequired,
         NotReachable, NotReachable},
        {F::Reachable | F::IsWWAN, ReachableViaWWAN, NotReachable},
        {F::IsWWAN, NotReachable, NotReachable},
        {F::Reachable | F::IsDirect, ReachableViaWiFi, ReachableViaWiFi},
        {F::IsDirect, NotReachable, NotReachable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(any->networkStatusForFlags(c.flags), c.network) << std::hex << c.flags;
        EXPECT_EQ(any->localWiFiStatusForFlags(c.flags), c.localWiFi) << std::hex << c.flags;
    }
}

TEST(Reachability, LoopbackIsReachableAndAReservedAddressIsNot) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    auto loopback = Reachability::reachabilityWithAddress(address);
    ASSERT_TRUE(loopback);
    // Loopback needs no connection and reports Wi-Fi, not WWAN.
    EXPECT_EQ(loopback->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_FALSE(loopback->connectionRequired());

    inet_pton(AF_INET, "240.0.0.1", &address.sin_addr);
    auto reserved = Reachability::reachabilityWithAddress(address);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->currentReachabilityStatus(), NotReachable);

    auto named = Reachability::reachabilityWithHostName("localhost");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->currentReachabilityStatus(), ReachableViaWiFi);
    // An empty host name gives no instance.
    EXPECT_FALSE(Reachability::reachabilityWithHostName(""));

    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(wifi);
    // Only the instance made for local Wi-Fi carries the local Wi-Fi flag.
    EXPECT_TRUE(wifi->localWiFiRef());
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection()->localWiFiRef());
}

TEST(Reachability, AnnouncesEachChangeWithItselfAsTheObject) {
    std::optional<std::uint32_t> current = F::Reachable;
    auto target = NetworkReachability::createWithFlagsReader([&] { return current; });
    Reachability reachability(target, false);
    std::vector<NetworkStatus> seen;
    // The observer sees only notifications whose object is this Reachability.
    vx::platform::foundation::ScopedObserver observer(
        std::string(Reachability::kReachabilityChangedNotification), &reachability,
        [&](const vx::platform::foundation::Notification& n) {
            seen.push_back(static_cast<const Reachability*>(n.object)->currentReachabilityStatus());
        });
    ASSERT_TRUE(reachability.startNotifier());
    current = F::Reachable | F::IsWWAN;
    // Each recheck reads the lambda's current flags and announces the change.
    target->recheck();
    current = std::nullopt; // flags that cannot be read count as none
    target->recheck();
    // Each status is read back through the object that the notification carried.
    EXPECT_EQ(seen, (std::vector<NetworkStatus>{ReachableViaWWAN, NotReachable}));
    EXPECT_FALSE(reachability.connectionRequired());

    reachability.stopNotifier();
    current = F::Reachable;
    target->recheck();
    // After stopNotifier a change is not announced.
    EXPECT_EQ(seen.size(), 2u);
}
