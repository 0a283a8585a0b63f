#pragma once

#include <string>
#include <string_view>

namespace vx {

// The stored password records of the user defaults, changed one at a time: the share checks typed
// passwords on its server threads while a screen may save a new one, and a legacy value must not be
// re-hashed over a password saved meanwhile.
class PasswordRecords {
public:
    // Stores a hash record of `password` under `key`; an empty password (or no record) removes it.
    static void store(std::string_view key, std::string_view password);
    static void remove(std::string_view key);
    // Replaces the legacy value `legacy` under `key` by a record of `password`, unless the value
    // changed since it was read.
    static void upgradeLegacy(std::string_view key, const std::string& legacy, std::string_view password);
};

} // namespace vx
