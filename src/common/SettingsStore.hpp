#pragma once

#include "platform/foundation/UserDefaults.hpp"
#include "platform/foundation/Value.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Small shared steps of the stores kept in the user defaults (settings, bookmarks, encodings,
// e-book records, last-open records, lock passwords).
namespace vx::settings {

using platform::foundation::UserDefaults;
using platform::foundation::Value;
using Date = std::chrono::system_clock::time_point;

inline UserDefaults& defaults() {
    return UserDefaults::standardUserDefaults();
}

std::optional<Value> object(std::string_view key);
std::optional<Value::Dictionary> dictionary(std::string_view key);

// Sets (or, for a null value, removes) one key; the store writes it to disk on its own.
void write(std::string_view key, const Value& value);
void remove(std::string_view key);

// The store's integer, double and flag readers, with a default for an absent key.
std::int64_t integer(std::string_view key, std::int64_t fallback);
double real(std::string_view key, double fallback);
bool flag(std::string_view key, bool fallback);

// Now, to the whole second that the stored form keeps.
Date now();
// The stored date; when absent, stores now and answers it.
Date dateStoredOnFirstRead(std::string_view key);

// The documents-relative key of a full path ("" for the documents folder itself and for paths
// outside it; no store keeps an entry under "").
std::string relativeKey(std::string_view path);
// The entry a store keeps for a full path, looked up by its documents-relative key.
std::optional<Value> entryForPath(const std::optional<Value::Dictionary>& all, std::string_view path);
// The full path of a stored relative key, or nullopt when it is unsafe or empty.
std::optional<std::string> fullPathOf(std::string_view key);
// Whether something (file, folder or link) is at the full path of a stored key. Keys that cannot be
// made into a path inside the documents folder count as gone.
bool keyExists(std::string_view key);
// The documents folder can be listed: pruning by existence is only meaningful then.
bool documentsReadable();

} // namespace vx::settings
