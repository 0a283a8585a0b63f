#pragma once

#include "platform/foundation/NotificationCenter.hpp"

#include <map>
#include <optional>
#include <string>

namespace vx {

// A message an ad page sends by navigating to an "anmsg" or "adnet" URL.
struct ADNNotification {
    std::string name;
    std::map<std::string, std::string> parameters;

    static bool isANMSGNotificationURL(const std::string& url);
    static bool isAdNetNotificationURL(const std::string& url);
    static bool isNotificationURL(const std::string& url);
    // None when the URL carries no message.
    static std::optional<ADNNotification> notificationFromURL(const std::string& url);
};

// The ad layer's own notification centre (separate from the application's).
class ADNNotificationCenter {
public:
    static platform::foundation::NotificationCenter& defaultCenter();
    // Posts the URL's message with `sender` as object and the parameters as user info.
    static void postNotificationFromURL(const std::string& url, const void* sender);
};

} // namespace vx
