#include "shell/AdSettings.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace vx::shell {

using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

namespace {

std::string randomIdentifier() {
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = source();
        for (int n = 0; n < 8; ++n, word >>= 4)
            text.push_back(digits[word & 0xF]);
    }
    return text;
}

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
    return UserDefaults::standardUserDefaults().boolForKey(std::string(SYSTEM_SHOW_ADS));
}

void AdSettings::setShowAds(bool on) {
    UserDefaults::standardUserDefaults().setBool(on, std::string(SYSTEM_SHOW_ADS));
    NotificationCenter::defaultCenter().postNotification(std::string(AdConsentChangeNotification));
}

std::string AdSettings::installIdentifier() {
    auto& defaults = UserDefaults::standardUserDefaults();
    const std::string key(SYSTEM_AD_INSTALL_ID);
    if (auto stored = defaults.stringForKey(key); stored && isIdentifier(*stored))
        return *stored;
    std::string made = randomIdentifier();
    defaults.setString(made, key);
    return made;
}

std::string AdSettings::resetInstallIdentifier() {
    std::string made = randomIdentifier();
    UserDefaults::standardUserDefaults().setString(made, std::string(SYSTEM_AD_INSTALL_ID));
    NotificationCenter::defaultCenter().postNotification(std::string(AdConsentChangeNotification));
    return made;
}

std::string AdSettings::value(const Endpoint& endpoint) {
    auto stored = UserDefaults::standardUserDefaults().stringForKey(std::string(endpoint.key));
    if (stored && !stored->empty())
        return *stored;
    return std::string(endpoint.defaultValue);
}

} // namespace vx::shell
