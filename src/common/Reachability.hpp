#pragma once

#include "platform/net/NetworkReachability.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

struct sockaddr_in;

namespace vx {

enum NetworkStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// Whether a host, an address, the internet or the link-local network can be reached, and a
// notification on the main loop whenever that changes.
class Reachability {
public:
    static constexpr std::string_view kReachabilityChangedNotification =
        "kNetworkReachabilityChangedNotification";

    // None when the target cannot be made.
    static std::unique_ptr<Reachability> reachabilityWithHostName(std::string_view hostName);
    static std::unique_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& hostAddress);
    static std::unique_ptr<Reachability> reachabilityForInternetConnection();
    static std::unique_ptr<Reachability> reachabilityForLocalWiFi();

    Reachability(std::shared_ptr<platform::net::NetworkReachability> target, bool localWiFi);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Posts kReachabilityChangedNotification (object: this) on the main loop on every change.
    // Call on the main thread.
    bool startNotifier();
    void stopNotifier();

    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;
    NetworkStatus localWiFiStatusForFlags(std::uint32_t flags) const;

    bool localWiFiRef() const { return localWiFiRef_; }

private:
    std::shared_ptr<platform::net::NetworkReachability> reachabilityRef_;
    bool localWiFiRef_;
};

} // namespace vx
