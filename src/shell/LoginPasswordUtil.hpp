#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The two passwords the application keeps: the local passcode and the Wi-Fi share password.
// Each is kept in the user defaults as a salted hash record under its key; an absent key means no
// password, and an empty password is never stored (saving one removes the key). Nothing can read a
// password back in clear: callers ask whether one is set and check what the user typed.
class LoginPasswordUtil {
public:
    static void savePassword(std::string_view password, std::string_view key);
    static void saveWifiPassword(std::string_view password);
    static void saveLocalPassword(std::string_view password);

    // The stored record, or nullopt when no password is set. Only its presence means anything.
    static std::optional<std::string> getPassword(std::string_view key);
    static std::optional<std::string> getWifiPassword();
    static std::optional<std::string> getLocalPassword();

    static void removePassword(std::string_view key);

    // Whether `typed` is the password stored under `key` (exact, letter case included), answered in
    // constant time. A key with no password accepts nothing; a legacy plain value still verifies and
    // is replaced by a hash record on the first correct answer.
    static bool checkPassword(std::string_view key, std::string_view typed);
    static bool checkWifiPassword(std::string_view typed);
    static bool checkLocalPassword(std::string_view typed);
};

} // namespace vx
