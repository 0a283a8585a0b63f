/*
 * Routes the Wi-Fi and local passcode operations through one set of key-based helpers. Writes and
 * removals go to the password records store, while reads and checks look up the settings text
 * under the same key, so a key's presence there is what marks a password as set.
 */
#include "shell/LoginPasswordUtil.hpp"

#include "common/PasswordHash.hpp"
#include "common/PasswordRecords.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"

namespace vx {

void LoginPasswordUtil::savePassword(std::string_view password, std::string_view key) {
    PasswordRecords::store(key, password);
}

void LoginPasswordUtil::saveWifiPassword(std::string_view password) {
    savePassword(password, keys::SYSTEM_WIFI_LOGIN_PASSWORD);
}

void LoginPasswordUtil::saveLocalPassword(std::string_view password) {
    savePassword(password, keys::SYSTEM_LOCAL_LOGIN_PASSWORD);
}

std::optional<std::string> LoginPasswordUtil::getPassword(std::string_view key) {
    auto value = settings::text(key);
    // A stored empty string counts the same as a missing key, so callers get nullopt for both.
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> LoginPasswordUtil::getWifiPassword() {
    return getPassword(keys::SYSTEM_WIFI_LOGIN_PASSWORD);
}

std::optional<std::string> LoginPasswordUtil::getLocalPassword() {
    return getPassword(keys::SYSTEM_LOCAL_LOGIN_PASSWORD);
}

void LoginPasswordUtil::removePassword(std::string_view key) {
    PasswordRecords::remove(key);
}

bool LoginPasswordUtil::checkPassword(std::string_view key, std::string_view typed) {
    auto stored = getPassword(key);
    // An unset key fails here before any verification is attempted.
    if (!stored || !PasswordHash::verify(*stored, typed))
        return false;
    // This runs only after a successful verify, so a legacy value is rewritten only once the typed
    // text is known to match it; a value already in record form is left as it is.
    if (!PasswordHash::isRecord(*stored))
        PasswordRecords::upgradeLegacy(key, *stored, typed);
    return true;
}

bool LoginPasswordUtil::checkWifiPassword(std::string_view typed) {
    return checkPassword(keys::SYSTEM_WIFI_LOGIN_PASSWORD, typed);
}

bool LoginPasswordUtil::checkLocalPassword(std::string_view typed) {
    return checkPassword(keys::SYSTEM_LOCAL_LOGIN_PASSWORD, typed);
}

} // namespace vx
