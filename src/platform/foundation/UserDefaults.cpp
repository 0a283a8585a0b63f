/*
 * Keeps one settings dictionary in memory under mutex_ and mirrors it to a property-list file.
 * Every reader and setter first calls ensureLoadedLocked, which reloads when the application
 * home's generation moves. Setters raise generation_ and wake a writer jthread started on first
 * use; after a short delay it calls writePending, which snapshots under mutex_ and writes under
 * writeMutex_ alone. writtenGeneration_ records which generation reached disk, so synchronize and
 * the destructor can tell whether anything is left to write.
 */
#include "platform/foundation/UserDefaults.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NumberText.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform::foundation {
namespace fs = std::filesystem;

namespace {
enum class ReadResult { Missing, Ok, Bad };

// Reads the whole file in 64 KiB pieces, retrying reads cut short by signals; a nonexistent file
// is Missing, kept apart from errors so a first run starts empty without moving anything aside.
ReadResult readFile(const fs::path& path, std::string& out, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        why = std::strerror(errno);
        return ReadResult::Bad;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return ReadResult::Bad;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

// Accepts only when from_chars consumed all of the text: "12" gives 12, while "12a", "" and
// out-of-range values give nullopt.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::optional<double> parseDouble(const std::string& text) {
    return parseNumber(text);
}

// Sets made within this time of one another reach the disk as one write.
constexpr auto kCoalescingDelay = std::chrono::milliseconds(50);
} // namespace

// A function-local static, built once on first use; the private constructor leaves this the only
// instance.
UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults defaults;
    return defaults;
}

// Stops the writer first, then writes what it left pending, so the last sets still reach disk.
UserDefaults::~UserDefaults() {
    if (writer_.joinable()) {
        writer_.request_stop();
        writer_.join();
    }
    std::lock_guard writeLock(writeMutex_);
    writePending();
}

void UserDefaults::resetStandardUserDefaults() {
    UserDefaults& d = standardUserDefaults();
    // writeMutex_ before mutex_, as the header orders; pending changes are written before
    // loadLocked clears the store, or they would be lost.
    std::lock_guard writeLock(d.writeMutex_);
    d.writePending();
    std::lock_guard lock(d.mutex_);
    d.loadLocked();
}

void UserDefaults::useFile(const fs::path& path) {
    UserDefaults& d = standardUserDefaults();
    std::lock_guard writeLock(d.writeMutex_);
    d.writePending();
    std::lock_guard lock(d.mutex_);
    d.explicitPath_ = path.empty() ? fs::path() : fs::absolute(path);
    d.loadLocked();
}

// With no explicit path and no application home the path is empty: loadLocked reads nothing and
// writePending answers false, so settings live in memory only.
fs::path UserDefaults::pathLocked() const {
    if (!explicitPath_.empty())
        return explicitPath_;
    if (ApplicationHome::root().empty())
        return {};
    return ApplicationHome::preferences() / fileName;
}

fs::path UserDefaults::filePath() {
    std::lock_guard lock(mutex_);
    return pathLocked();
}

// Setting writtenGeneration_ to generation_ marks the freshly read contents as already on disk;
// changes_ moves so derived values are rebuilt.
void UserDefaults::loadLocked() {
    loaded_ = true;
    ++changes_;
    writtenGeneration_ = generation_;
    writeRequested_ = false;
    writable_ = true;
    store_.clear();
    loadedPath_ = pathLocked();
    if (loadedPath_.empty())
        return;
    std::string text, why;
    ReadResult result = readFile(loadedPath_, text, why);
    if (result == ReadResult::Missing)
        return;
    if (result == ReadResult::Ok) {
        std::optional<Value> root = Value::fromXmlPlist(text);
        if (root && root->isDictionary()) {
            store_ = root->asDictionary();
            return;
        }
        why = root ? "its root is not a dictionary" : "it is not a property list";
    }
    // Keep the unreadable file for inspection; settings start empty rather than half-read.
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // UTC time stamp; if that name is taken, suffixes -1 up to -999 are tried, and the last one is
    // used even if it exists.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    fs::path aside = loadedPath_;
    aside += std::string(".corrupt-") + stamp;
    std::error_code ec;
    for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) {
        aside = loadedPath_;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    if (::rename(loadedPath_.c_str(), aside.c_str()) == 0) {
        log(LogLevel::Warning, "settings file " + loadedPath_.string() + " could not be read (" + why +
                                   "); moved aside to " + aside.string() + ", starting with empty settings");
    } else {
        // Neither read nor moved: writable_ false stops writePending from replacing the file,
        // while sets still change memory.
        writable_ = false;
        log(LogLevel::Error, "settings file " + loadedPath_.string() + " could not be read (" + why +
                                 ") nor moved aside (" + std::strerror(errno) +
                                 "); settings are kept in memory only");
    }
}

// Fast path: a store loaded for an explicit path, or under the current home generation, needs
// nothing. currentForHome_ holds home+1 so that 0 means never checked, which lets changeCount skip
// the lock.
void UserDefaults::ensureLoadedLocked() {
    // Every read passes here: the path is built again only after the home moved.
    const std::uint64_t home = ApplicationHome::generation();
    if (loaded_ && (!explicitPath_.empty() || loadedHome_ == home)) {
        currentForHome_.store(home + 1);
        return;
    }
    loadedHome_ = home;
    currentForHome_.store(home + 1);
    // A new home generation that resolves to the same file keeps the store, pending changes
    // included.
    if (loaded_ && loadedPath_ == pathLocked())
        return;
    if (loaded_ && generation_ != writtenGeneration_ && writable_ && !loadedPath_.empty()) {
        // The home moved under pending changes: they belong to the file they were made for.
        std::string error;
        if (!writeFileAtomically(loadedPath_, Value(store_).toXmlPlist(), &error, 0600))
            log(LogLevel::Error, "settings not saved: " + error);
    }
    loadLocked();
}

// Called with mutex_ held after each real change; a store that is only read never starts a writer
// thread.
void UserDefaults::changedLocked() {
    ++generation_;
    ++changes_;
    writeRequested_ = true;
    if (!writer_.joinable())
        writer_ = std::jthread([this](std::stop_token stop) { writerLoop(stop); });
    wake_.notify_one();
}

// The first wait returns false only on a stop request with no write pending, ending the loop. The
// wait_for predicate is always false, so it sleeps the full 50 ms unless stopped, letting more
// sets join this write.
void UserDefaults::writerLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return writeRequested_; })) {
        // Let the rest of a burst of sets arrive first; a stop request cuts the wait short.
        wake_.wait_for(lock, stop, kCoalescingDelay, [] { return false; });
        lock.unlock();
        {
            std::lock_guard writeLock(writeMutex_);
            writePending();
        }
        lock.lock();
    }
}

// Releases mutex_ around the file write so readers and setters carry on. The hook is copied out
// for the same reason. Sets arriving mid-write raise generation_ past the snapshot's and set
// writeRequested_ again, so the answer is false and the writer writes once more.
bool UserDefaults::writePending() {
    std::function<bool(WriteStep)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = hook_;
    }
    if (hook && !hook(WriteStep::Start))
        return false;
    fs::path path;
    Value::Dictionary snapshot;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        writeRequested_ = false;
        // Nothing changed since the last write or load counts as on disk; the request flag is
        // already cleared, so the writer sleeps again.
        if (!loaded_ || generation_ == writtenGeneration_)
            return true;
        if (loadedPath_.empty() || !writable_)
            return false;
        path = loadedPath_;
        snapshot = store_;
        generation = generation_;
    }
    std::function<bool()> beforeRename;
    if (hook)
        beforeRename = [&hook] { return hook(WriteStep::TemporaryWritten); };
    std::string error;
    bool written =
        writeFileAtomically(path, Value(std::move(snapshot)).toXmlPlist(), &error, 0600, beforeRename);
    std::lock_guard lock(mutex_);
    if (!written) {
        log(LogLevel::Error, "settings not saved: " + error);
        return false;
    }
    ++completedWrites_;
    // If a reload moved the store to another path meanwhile, this write says nothing about it; max
    // keeps the mark from dropping below one a reload already set.
    if (path == loadedPath_)
        writtenGeneration_ = std::max(writtenGeneration_, generation);
    return generation_ == writtenGeneration_;
}

void UserDefaults::setWriteHook(std::function<bool(WriteStep)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::uint64_t UserDefaults::completedWrites() {
    std::lock_guard lock(mutex_);
    return completedWrites_;
}

std::optional<Value> UserDefaults::lookupLocked(const std::string& key) const {
    if (auto it = store_.find(key); it != store_.end())
        return it->second;
    if (auto it = registered_.find(key); it != registered_.end())
        return it->second;
    return std::nullopt;
}

std::uint64_t UserDefaults::changeCount() {
    // Asked by every request of the share: without the lock while the home stays the one the store
    // was found current for (only another home makes ensureLoadedLocked do anything).
    if (currentForHome_.load() == ApplicationHome::generation() + 1)
        return changes_.load();
    std::lock_guard lock(mutex_);
    ensureLoadedLocked();
    return changes_;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    ensureLoadedLocked();
    return lookupLocked(key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    auto v = objectForKey(key);
    if (!v)
        return std::nullopt;
    if (v->isString())
        return v->asString();
    // Integers as decimal text, reals with 17 significant digits, booleans as "1" or "0";
    // dictionaries, arrays and data give nullopt.
    if (v->isInteger())
        return std::to_string(v->asInteger());
    if (v->isReal()) {
        return generalText(v->asReal(), 17);
    }
    if (v->isBool())
        return std::string(v->asBool() ? "1" : "0");
    return std::nullopt;
}

// Text is tried as a whole integer, then as a number converted by Value's own real-to-integer
// rule: "12" gives 12, "abc" gives 0.
std::int64_t UserDefaults::integerOf(const Value& value) {
    if (value.isString()) {
        if (auto n = parseInteger(value.asString()))
            return *n;
        if (auto d = parseDouble(value.asString()))
            return Value(*d).asInteger();
        return 0;
    }
    return value.asInteger();
}

double UserDefaults::doubleOf(const Value& value) {
    if (value.isString())
        return parseDouble(value.asString()).value_or(0.0);
    return value.asReal();
}

bool UserDefaults::boolOf(const Value& value) {
    if (value.isString()) {
        const std::string& s = value.asString();
        // Other text is true only when all of it reads as a nonzero integer: "7" is true, "no",
        // "2.0" and "" are false.
        if (s == "YES" || s == "yes" || s == "Y" || s == "y" || s == "true" || s == "TRUE" || s == "True")
            return true;
        return parseInteger(s).value_or(0) != 0;
    }
    return value.asBool();
}

std::int64_t UserDefaults::integerForKey(const std::string& key) {
    auto v = objectForKey(key);
    return v ? integerOf(*v) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) {
    auto v = objectForKey(key);
    return v ? doubleOf(*v) : 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) {
    auto v = objectForKey(key);
    return v && boolOf(*v);
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) {
    auto v = objectForKey(key);
    if (!v || !v->isDictionary())
        return std::nullopt;
    return v->asDictionary();
}

std::optional<Value::Array> UserDefaults::arrayForKey(const std::string& key) {
    auto v = objectForKey(key);
    if (!v || !v->isArray())
        return std::nullopt;
    return v->asArray();
}

std::optional<Value::Data> UserDefaults::dataForKey(const std::string& key) {
    auto v = objectForKey(key);
    if (!v || !v->isData())
        return std::nullopt;
    return v->asData();
}

// An equal value, or removing an absent key, returns before changedLocked: no write is scheduled
// and changeCount stays.
void UserDefaults::setObject(const Value& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    ensureLoadedLocked();
    auto it = store_.find(key);
    if (value.isNull()) {
        if (it == store_.end())
            return;
        store_.erase(it);
    } else {
        if (it != store_.end() && it->second == value)
            return;
        store_[key] = value;
    }
    changedLocked();
}

void UserDefaults::setString(const std::string& value, const std::string& key) {
    setObject(Value(value), key);
}
void UserDefaults::setInteger(std::int64_t value, const std::string& key) {
    setObject(Value(value), key);
}
void UserDefaults::setBool(bool value, const std::string& key) {
    setObject(Value(value), key);
}
void UserDefaults::setDouble(double value, const std::string& key) {
    setObject(Value(value), key);
}
void UserDefaults::removeObjectForKey(const std::string& key) {
    setObject(Value(), key);
}

// Moves changes_ but not generation_, since registrations never go to the file.
void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    ++changes_;
    for (const auto& [key, value] : defaults) {
        if (value.isNull())
            registered_.erase(key);
        else
            registered_[key] = value;
    }
}

// Taking writeMutex_ waits out any write already in flight; ensureLoadedLocked first settles which
// file the store belongs to.
bool UserDefaults::synchronize() {
    std::lock_guard writeLock(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        ensureLoadedLocked();
    }
    return writePending();
}

Value::Dictionary UserDefaults::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    ensureLoadedLocked();
    Value::Dictionary all = registered_;
    for (const auto& [key, value] : store_)
        all[key] = value;
    return all;
}

} // namespace vx::platform::foundation
