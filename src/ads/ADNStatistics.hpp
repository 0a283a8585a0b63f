#pragma once

#include "ads/ADNTiming.hpp"
#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A small keyed store kept in the user defaults under "adnet_stats_<identifier>".
class ADNStatisticsCore {
public:
    using Value = platform::foundation::Value;
    explicit ADNStatisticsCore(std::string identifier);
    ~ADNStatisticsCore() { savePersistentStatistics(); }

    void setString(const Value& value, const std::string& key) {
        setMatching(value, key, Value::Kind::String);
    }
    void setNumber(const Value& value, const std::string& key);
    void setDate(const Value& value, const std::string& key) { setMatching(value, key, Value::Kind::Date); }
    const Value* objectForKey(const std::string& key) const;
    std::int64_t addValue(std::int64_t value, const std::string& key);
    void removeObjectForKey(const std::string& key) { statistics_.erase(key); }
    void removeAllObjects() { statistics_.clear(); }
    void savePersistentStatistics();
    void loadPersistentStatistics();
    std::string userDefaultsKey() const { return "adnet_stats_" + identifier_; }

private:
    void setMatching(const Value& value, const std::string& key, Value::Kind kind);
    std::string identifier_;
    Value::Dictionary statistics_;
};

// The shared collector of usage figures that every ad request carries.
class ADNStatistics {
public:
    using Dictionary = platform::foundation::Value::Dictionary;
    static ADNStatistics& sharedStatistics();
    // Drops the shared collector (it saves its figures); the next use reads them back.
    static void releaseSharedStatistics();

    std::uint64_t sessionId() const { return sessionId_; }
    std::int64_t adRequestCount();
    std::int64_t incrementAdRequestCount() { return statistics_.addValue(1, "preqs"); }

    ADNTiming* timingNamed(const std::string& name) { return timingMgr_.timingForCategory(name); }
    void startTimingNamed(const std::string& name) { timingMgr_.addTimingWithCategory(name).start(); }
    void endTimingNamed(const std::string& name);
    void removeTimingNamed(const std::string& name) { timingMgr_.removeTimingForCategory(name); }
    bool isTimingClick() { return timingNamed("pcl") && timingNamed("pcl")->isActive(); }

    void setFlagWithParameterName(const std::string& name);
    void resetFlagWithParameterName(const std::string& name) { statistics_.removeObjectForKey(name); }
    void setBreakOutToSafari() { setFlagWithParameterName("pcbo"); }
    void setClickBackgroundedApp() { setFlagWithParameterName("pclb"); }
    void incrementPageNavigationCount() { statistics_.addValue(1, "plpnc"); }
    void incrementSSLPageNavigationCount() { statistics_.addValue(1, "plpsnc"); }
    void incrementClickCount() { statistics_.addValue(1, "pcc"); }

    // The click URL, rewritten for the click's figures (messages and "about:blank" pass untouched).
    std::string urlForClick(const std::string& url);
    void addClickTrackingURL(const std::string& url);
    // The figures for one request; most are reset by reading them.
    Dictionary parameters();
    static const std::vector<std::string>& allTimingNames();
    void synchronize();

private:
    ADNStatistics();
    std::uint64_t sessionId_;
    ADNStatisticsCore statistics_{"shared"};
    ADNTimingManager timingMgr_{"shared"};
};

} // namespace vx
