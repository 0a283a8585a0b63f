#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// One named span on the monotonic clock (the main loop's clock, so tests move it), with user data.
class ADNTiming {
public:
    using Dictionary = platform::foundation::Value::Dictionary;

    // Seconds on the monotonic clock.
    static double counter();

    explicit ADNTiming(std::string category) : category_(std::move(category)) {}
    static std::optional<ADNTiming> fromDictionary(const Dictionary& dictionary);
    Dictionary dictionaryRepresentation() const;

    void start();
    void end();
    void reset() { startSeconds_ = endSeconds_ = 0; }
    bool isActive() const { return startSeconds_ > 0 && endSeconds_ == 0; }
    // (end, or now while running) minus start, in whole milliseconds; 0 when never started.
    std::uint32_t elapsedMilliseconds() const;
    std::string elapsedMillisecondsString() const { return std::to_string(elapsedMilliseconds()); }

    void setValue(const std::string& key, platform::foundation::Value value) {
        userData_[key] = std::move(value);
    }
    const platform::foundation::Value* valueForKey(const std::string& key) const;
    void removeValueForKey(const std::string& key) { userData_.erase(key); }
    const Dictionary& keysAndValues() const { return userData_; }

    const std::string& category() const { return category_; }
    double startSeconds() const { return startSeconds_; }
    double endSeconds() const { return endSeconds_; }

private:
    std::string category_;
    double startSeconds_ = 0;
    double endSeconds_ = 0;
    Dictionary userData_;
};

// Timings by name, kept in the user defaults under "adnet_timing_<identifier>".
class ADNTimingManager {
public:
    explicit ADNTimingManager(std::string identifier);
    ~ADNTimingManager();

    ADNTiming& addTimingWithCategory(const std::string& category);
    ADNTiming* timingForCategory(const std::string& category);
    void removeTimingForCategory(const std::string& category) { timings_.erase(category); }
    void removeAllTimings() { timings_.clear(); }
    std::vector<std::string> categories() const;

    void savePersistentTimings();
    void loadPersistentTimings();
    std::string userDefaultsKey() const { return "adnet_timing_" + identifier_; }

private:
    std::string identifier_;
    std::map<std::string, ADNTiming> timings_;
};

} // namespace vx
