/*
 * Serialises every change to a password record under one process-wide mutex. store and
 * upgradeLegacy both go through storeLocked, which hashes and then writes or removes the value.
 * upgradeLegacy compares the current value with the legacy one inside the same lock, so a password
 * saved meanwhile by another thread is kept.
 */
#include "common/PasswordRecords.hpp"

#include "common/PasswordHash.hpp"
#include "common/Settings.hpp"

#include <mutex>

namespace vx {

namespace {
std::mutex gStoreMutex;

void storeLocked(std::string_view key, std::string_view password) {
    // If the password is empty, or makeRecord returns "" because no random bytes were available,
    // the key is removed rather than left holding a plain or empty value.
    std::string record = password.empty() ? std::string() : PasswordHash::makeRecord(password);
    if (record.empty()) {
        settings::remove(key);
        return;
    }
    settings::write(key, settings::Value(std::move(record)));
}
} // namespace

void PasswordRecords::store(std::string_view key, std::string_view password) {
    std::lock_guard lock(gStoreMutex);
    storeLocked(key, password);
}

void PasswordRecords::remove(std::string_view key) {
    std::lock_guard lock(gStoreMutex);
    settings::remove(key);
}

void PasswordRecords::upgradeLegacy(std::string_view key, const std::string& legacy,
                                    std::string_view password) {
    std::lock_guard lock(gStoreMutex);
    if (settings::text(key) == legacy)
        storeLocked(key, password);
}

} // namespace vx
