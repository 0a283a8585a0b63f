#pragma once

#include "platform/foundation/Value.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one way to the settings the application keeps in the user defaults: every subsystem above
// this folder reads and writes them here, so that keys and stored forms stay those of the files
// already on users' machines. Stores with keys of their own (bookmarks, encodings, e-book records,
// passwords, the ad code's records) use the typed readers and writers by key; settings of one key
// have accessors by name.
namespace vx::settings {

using platform::foundation::Value;
using Date = std::chrono::system_clock::time_point;

// ---- the store ----

// Points the store at the application home's file and reads it now, so that a bad file is
// reported at start rather than at the first setting read.
void openAtHome();
// Writes pending changes and waits for them (the exit path).
void flush();
// Writes pending changes and reads the file again, taking in what another writer changed.
void reread();
// Moves whenever what the readers answer may have changed (a write, a removal, a reload, another
// home): what a caller derived from the settings stays good while it stays.
std::uint64_t changeCount();

// ---- typed readers and writers by key ----

std::optional<Value> object(std::string_view key);
std::optional<Value::Dictionary> dictionary(std::string_view key);
std::optional<Value::Array> array(std::string_view key);
// A stored text, or a stored number as text; nullopt for anything else.
std::optional<std::string> text(std::string_view key);
// Only a stored date; nullopt for anything else.
std::optional<Date> date(std::string_view key);

// Sets (or, for a null value, removes) one key; the store writes it to disk on its own.
void write(std::string_view key, const Value& value);
void remove(std::string_view key);

// The store's integer, double and flag readers, with a default for an absent key.
std::int64_t integer(std::string_view key, std::int64_t fallback);
double real(std::string_view key, double fallback);
bool flag(std::string_view key, bool fallback);
// The same rules for a value found inside a stored record: numbers, or text that reads as one
// ("12", "YES"); 0 / false otherwise.
std::int64_t integerOf(const Value& value);
double realOf(const Value& value);
bool flagOf(const Value& value);

// Now, to the whole second that the stored form keeps.
Date now();
// The stored date; when absent, stores now and answers it.
Date dateStoredOnFirstRead(std::string_view key);

// ---- settings by name ----

// The desktop window's last size in points (0 x 0 when never stored), kept for each layout of the
// screens: a phone's window is not opened at the tablet's size, nor the other way round.
struct WindowSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
enum class WindowLayout { Tablet, Phone };
WindowSize windowSize(WindowLayout layout);
void setWindowSize(WindowLayout layout, WindowSize size);

// Fingerprints of the peer devices whose code the user confirmed.
std::size_t rememberedPeerCount();
bool isRememberedPeer(std::string_view fingerprint);
// Adds a fingerprint not yet remembered (an empty one is ignored).
void rememberPeer(std::string_view fingerprint);
void forgetRememberedPeers();

// The chosen picture behind the other screens, as a documents-relative name.
std::optional<std::string> otherBackgroundName();
void setOtherBackgroundName(std::string_view relativePath);
void forgetOtherBackgroundName();
// The player's own background pictures, documents-relative, in the order they were added.
void addPlayBackgroundName(std::string_view relativePath);
void forgetPlayBackgroundName(std::string_view relativePath);

// The time of day the application closes itself, when the user set one.
std::optional<Date> autoCloseTime();

// The page engine's cache model: set to none, so pages shown once leave nothing behind.
void setNoWebCache();

// ---- stores keyed by documents-relative paths ----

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
