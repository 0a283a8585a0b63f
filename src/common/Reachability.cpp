/*
 * Wraps a platform reachability target. The factories build it from a host name or an IPv4
 * address; the local Wi-Fi factory also sets a flag so that status follows the direct-link rule.
 * startNotifier installs a callback that posts the change notification with this as its object,
 * then schedules the target on the main loop. stopNotifier undoes both, and the destructor calls
 * it so the callback cannot fire after the object is gone. Status queries read the current flags
 * and map them, logging them at debug level.
 */
#include "common/Reachability.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cassert>
#include <string>

namespace vx {

namespace F = platform::net::ReachabilityFlag;
using platform::net::NetworkReachability;

namespace {

void logFlags(std::uint32_t flags, std::string_view comment) {
    // Each flag prints as its letter when set and "-" otherwise. For example, Reachable with
    // IsDirect gives "-R ------d".
    const auto bit = [flags](std::uint32_t flag, char letter) { return (flags & flag) ? letter : '-'; };
    std::string line = "Reachability Flag Status: ";
    line += bit(F::IsWWAN, 'W');
    line += bit(F::Reachable, 'R');
    line += ' ';
    line += bit(F::TransientConnection, 't');
    line += bit(F::ConnectionRequired, 'c');
    line += bit(F::ConnectionOnTraffic, 'C');
    line += bit(F::InterventionRequired, 'i');
    line += bit(F::ConnectionOnDemand, 'D');
    line += bit(F::IsLocalAddress, 'l');
    line += bit(F::IsDirect, 'd');
    line += ' ';
    line += comment;
    platform::foundation::log(platform::foundation::LogLevel::Debug, line);
}

std::unique_ptr<Reachability> forAddress(const sockaddr_in& address, bool localWiFi) {
    // If the platform gives no target, the factory returns null.
    auto target = NetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&address));
    if (!target)
        return nullptr;
    return std::make_unique<Reachability>(std::move(target), localWiFi);
}

sockaddr_in ipv4(std::uint32_t hostOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Addresses arrive in host order and are converted to network order here.
    address.sin_addr.s_addr = htonl(hostOrder);
    return address;
}

} // namespace

Reachability::Reachability(std::shared_ptr<NetworkReachability> target, bool localWiFi)
    : reachabilityRef_(std::move(target)), localWiFiRef_(localWiFi) {}

Reachability::~Reachability() {
    stopNotifier();
}

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(std::string_view hostName) {
    auto target = NetworkReachability::createWithName(hostName);
    if (!target)
        return nullptr;
    return std::make_unique<Reachability>(std::move(target), false);
}

std::unique_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& hostAddress) {
    return forAddress(hostAddress, false);
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return forAddress(ipv4(INADDR_ANY), false);
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    return forAddress(ipv4(0xA9FE0000u), true); // 169.254.0.0
}

bool Reachability::startNotifier() {
    if (!reachabilityRef_)
        return false;
    // The flags passed to the callback are ignored. The notification carries only this, so a
    // listener must read the status afresh.
    reachabilityRef_->setCallback([this](std::uint32_t) {
        platform::foundation::NotificationCenter::defaultCenter().postNotification(
            std::string(kReachabilityChangedNotification), this);
    });
    return reachabilityRef_->scheduleWithMainLoop();
}

void Reachability::stopNotifier() {
    if (!reachabilityRef_)
        return;
    // The target is unscheduled before the callback is cleared.
    reachabilityRef_->unscheduleFromMainLoop();
    reachabilityRef_->setCallback({});
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    assert(reachabilityRef_ && "currentNetworkStatus called with NULL reachabilityRef");
    // Flags that cannot be read count as 0, which maps to NotReachable.
    const std::uint32_t flags = reachabilityRef_->getFlags().value_or(0);
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

bool Reachability::connectionRequired() const {
    assert(reachabilityRef_ && "connectionRequired called with NULL reachabilityRef");
    const auto flags = reachabilityRef_->getFlags();
    // Unreadable flags count as no connection required.
    return flags && (*flags & F::ConnectionRequired);
}

NetworkStatus Reachability::networkStatusForFlags(std::uint32_t flags) const {
    logFlags(flags, "networkStatusForFlags");
    if (!(flags & F::Reachable))
        return NotReachable;
    // WWAN is tested before ConnectionRequired, so a cellular path reports ReachableViaWWAN even
    // when a connection still has to be made.
    if (flags & F::IsWWAN)
        return ReachableViaWWAN;
    if (!(flags & F::ConnectionRequired))
        return ReachableViaWiFi;
    // A required connection still counts as Wi-Fi when it comes up on demand or on traffic and
    // needs no user intervention.
    if ((flags & (F::ConnectionOnDemand | F::ConnectionOnTraffic)) && !(flags & F::InterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

NetworkStatus Reachability::localWiFiStatusForFlags(std::uint32_t flags) const {
    logFlags(flags, "localWiFiStatusForFlags");
    // Link-local status needs both Reachable and IsDirect; either one alone gives NotReachable.
    return (flags & F::Reachable) && (flags & F::IsDirect) ? ReachableViaWiFi : NotReachable;
}

} // namespace vx
