#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vx::platform::foundation {

// The settings store: one dictionary kept as an XML property list, by default
// ApplicationHome::preferences()/"com.qorvel.vantorilex.plist".
//
// Every set or remove persists at once (synchronize() only retries a failed write): the file is
// written to a temporary file in the same folder, flushed, given mode 0600 and renamed over the old
// one, so a crash leaves either the old or the new settings. A file that cannot be read or parsed
// is moved aside (renamed "<name>.corrupt-<time>", never deleted), reported once in the log, and
// the store starts empty; if it cannot be moved aside the store stays in memory and does not
// overwrite it. All members are safe to call from any thread.
class UserDefaults {
public:
    static constexpr std::string_view fileName = "com.qorvel.vantorilex.plist";

    static UserDefaults& standardUserDefaults();

    // Writes pending changes and reads the file again (settings helpers call it after each write).
    static void resetStandardUserDefaults();

    // Points the standard store at `path` and reads it; an empty path returns to the default
    // location under the application home.
    static void useFile(const std::filesystem::path& path);

    std::optional<Value> objectForKey(const std::string& key);
    // A string, or a number written as text; nullopt otherwise.
    std::optional<std::string> stringForKey(const std::string& key);
    // Numbers, or text that reads as one ("12", "YES"); 0 / false otherwise.
    std::int64_t integerForKey(const std::string& key);
    bool boolForKey(const std::string& key);
    double doubleForKey(const std::string& key);
    std::optional<Value::Dictionary> dictionaryForKey(const std::string& key);
    std::optional<Value::Array> arrayForKey(const std::string& key);
    std::optional<Value::Data> dataForKey(const std::string& key);

    // Setting a null value removes the key.
    void setObject(const Value& value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Fallback values answered for keys the store does not hold; never written to the file. A null
    // value withdraws a registration.
    void registerDefaults(const Value::Dictionary& defaults);

    // True when the store's contents are on disk.
    bool synchronize();

    // Registered defaults overlaid by the stored values.
    Value::Dictionary dictionaryRepresentation();

    std::filesystem::path filePath();

private:
    UserDefaults() = default;
    void loadLocked();
    void ensureLoadedLocked();
    bool writeLocked();
    std::filesystem::path pathLocked() const;
    std::optional<Value> lookupLocked(const std::string& key) const;

    std::mutex mutex_;
    std::filesystem::path explicitPath_;
    std::filesystem::path loadedPath_;
    Value::Dictionary store_;
    Value::Dictionary registered_;
    bool loaded_ = false;
    bool dirty_ = false;
    bool writable_ = true;
};

} // namespace vx::platform::foundation
