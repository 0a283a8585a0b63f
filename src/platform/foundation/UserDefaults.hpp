#pragma once

#include "platform/foundation/Value.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vx::platform::foundation {

// The settings store and the one way to it: one dictionary kept as an XML property list, by
// default ApplicationHome::preferences()/"com.qorvel.vantorilex.plist".
//
// The dictionary in memory is the truth: a read after a set sees the set at once, from any thread.
// A set only marks the store changed; a writer thread waits a moment so that a burst of sets (one
// tap often changes several keys) reaches the disk as one write, then writes the whole dictionary
// to a temporary file in the same folder, flushes it, gives it mode 0600 and renames it over the
// old one, so a crash leaves either the old or the new settings. synchronize() writes what is
// pending and waits for it (the exit path calls it). A file that cannot be read or parsed is moved
// aside (renamed "<name>.corrupt-<time>", never deleted), reported once in the log, and the store
// starts empty; if it cannot be moved aside the store stays in memory and does not overwrite it.
// All members are safe to call from any thread.
class UserDefaults {
public:
    static constexpr std::string_view fileName = "com.qorvel.vantorilex.plist";

    static UserDefaults& standardUserDefaults();

    // Writes pending changes and reads the file again, taking in changes another writer made.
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
    // The rules of the three readers above, for callers that look the value up themselves. Text
    // counts only when all of it reads as the number.
    static std::int64_t integerOf(const Value& value);
    static bool boolOf(const Value& value);
    static double doubleOf(const Value& value);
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

    // Writes pending changes now and waits for them; true when the store's contents are on disk.
    bool synchronize();

    // Registered defaults overlaid by the stored values.
    Value::Dictionary dictionaryRepresentation();

    std::filesystem::path filePath();

    // Moves whenever what the readers answer may have changed: a set, a removal, a registration, a
    // reload, another home. A caller may keep what it derived from the settings while it stays.
    std::uint64_t changeCount();

    // Seams for tests. The hook runs on the writing thread at each step of a file write; answering
    // false stops the write there, as a crash at that step would. The count is of completed writes.
    enum class WriteStep { Start, TemporaryWritten };
    void setWriteHook(std::function<bool(WriteStep)> hook);
    std::uint64_t completedWrites();

private:
    UserDefaults() = default;
    ~UserDefaults();
    void loadLocked();
    void ensureLoadedLocked();
    void changedLocked();
    void writerLoop(std::stop_token stop);
    // Callers hold writeMutex_; true when the store's contents are on disk.
    bool writePending();
    std::filesystem::path pathLocked() const;
    std::optional<Value> lookupLocked(const std::string& key) const;

    // Held for a whole file write so that writes land in the order of their snapshots; taken
    // before mutex_, which only guards memory and is never held during disk work.
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread writer_;
    bool writeRequested_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t writtenGeneration_ = 0;
    std::uint64_t completedWrites_ = 0;
    std::function<bool(WriteStep)> hook_;
    std::filesystem::path explicitPath_;
    std::filesystem::path loadedPath_;
    // The home's generation when loadedPath_ was last found current: a read then needs no path.
    std::uint64_t loadedHome_ = 0;
    // Atomic: changeCount reads both without the lock while the store stays current.
    std::atomic<std::uint64_t> changes_ = 0;
    // 1 + the home's generation for which the store was last found current; 0 before that.
    std::atomic<std::uint64_t> currentForHome_ = 0;
    Value::Dictionary store_;
    Value::Dictionary registered_;
    bool loaded_ = false;
    bool writable_ = true;
};

} // namespace vx::platform::foundation
