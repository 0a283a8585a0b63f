/*
 * Keeps the ad consent switch, a per-install random identifier and overridable endpoint texts in
 * the settings store. Changing consent or resetting the identifier posts
 * AdConsentChangeNotification so that screens showing ads react.
 */
#include "shell/AdSettings.hpp"

#include "common/Settings.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace vx::shell {

using platform::foundation::NotificationCenter;

namespace {

std::string randomIdentifier() {
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Four 32-bit words, eight hexadecimal digits each with the lowest nibble first, give the 32
    // characters isIdentifier expects.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = source();
        for (int n = 0; n < 8; ++n, word >>= 4)
            text.push_back(digits[word & 0xF]);
    }
    return text;
}

// Any stored value not of that exact form, such as one with upper-case digits or the wrong length,
// is replaced by installIdentifier.
bool isIdentifier(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

bool AdSettings::showAds() {
    // Without a stored value, ads stay off.
    return settings::flag(SYSTEM_SHOW_ADS, false);
}

void AdSettings::setShowAds(bool on) {
    settings::write(SYSTEM_SHOW_ADS, settings::Value(on));
    NotificationCenter::defaultCenter().postNotification(std::string(AdConsentChangeNotification));
}

std::string AdSettings::installIdentifier() {
    if (auto stored = settings::text(SYSTEM_AD_INSTALL_ID); stored && isIdentifier(*stored))
        return *stored;
    std::string made = randomIdentifier();
    settings::write(SYSTEM_AD_INSTALL_ID, settings::Value(made));
    return made;
}

std::string AdSettings::resetInstallIdentifier() {
    std::string made = randomIdentifier();
    settings::write(SYSTEM_AD_INSTALL_ID, settings::Value(made));
    // Posted so that listeners drop banners that asked with the old identifier.
    NotificationCenter::defaultCenter().postNotification(std::string(AdConsentChangeNotification));
    return made;
}

std::string AdSettings::value(const Endpoint& endpoint) {
    auto stored = settings::text(endpoint.key);
    // An empty stored text counts as unset and gives the endpoint's default.
    if (stored && !stored->empty())
        return *stored;
    return std::string(endpoint.defaultValue);
}

} // namespace vx::shell
