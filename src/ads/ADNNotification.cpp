/*
 * Turns navigations to "anmsg:" and "adnet:" URLs into a name plus string parameters, and posts
 * them on a centre kept apart from the application's. "anmsg" URLs carry their name in the path
 * and their query as parameters. "adnet" URLs are mapped by host onto a small fixed set of names.
 */
#include "ads/ADNNotification.hpp"

#include "ads/ADNNetworkUtilities.hpp"

namespace vx {

bool ADNNotification::isANMSGNotificationURL(const std::string& url) {
    // rfind from position 0 tests only the prefix, and the test is case-sensitive: "ANMSG:x" does
    // not match.
    return url.rfind("anmsg:", 0) == 0;
}

bool ADNNotification::isAdNetNotificationURL(const std::string& url) {
    return url.rfind("adnet:", 0) == 0;
}

bool ADNNotification::isNotificationURL(const std::string& url) {
    return isANMSGNotificationURL(url) || isAdNetNotificationURL(url);
}

std::optional<ADNNotification> ADNNotification::notificationFromURL(const std::string& url) {
    const AdURL parsed = AdURL::parse(url);
    if (!parsed.valid)
        return std::nullopt;
    auto query = ADNNetworkUtilities::dictionaryFromQueryString(parsed.query);
    if (isANMSGNotificationURL(url))
        return ADNNotification{parsed.path.empty() ? "" : parsed.path.substr(1), std::move(query)};
    if (!isAdNetNotificationURL(url))
        return std::nullopt;
    if (parsed.host == "launch")
        return ADNNotification{"open", {{"a", "browser"}, {"u", query.count("url") ? query["url"] : ""}}};
    if (parsed.host == "closecanvas")
        return ADNNotification{"close", {}};
    if (parsed.host == "log")
        return ADNNotification{"log", std::move(query)};
    return std::nullopt;
}

platform::foundation::NotificationCenter& ADNNotificationCenter::defaultCenter() {
    static platform::foundation::NotificationCenter center;
    return center;
}

void ADNNotificationCenter::postNotificationFromURL(const std::string& url, const void* sender) {
    auto message = ADNNotification::notificationFromURL(url);
    if (!message)
        return;
    platform::foundation::Value::Dictionary info;
    for (const auto& [key, value] : message->parameters)
        info[key] = value;
    defaultCenter().postNotification(message->name, sender, std::move(info));
}

} // namespace vx
