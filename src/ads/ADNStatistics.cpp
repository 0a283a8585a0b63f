/*
 * Keeps usage figures for ad requests. ADNStatisticsCore is a persisted keyed store of counters
 * and flags, and ADNStatistics pairs one with a timing manager. Clicks start and stamp timings
 * through urlForClick and addClickTrackingURL. parameters then reads every figure into one
 * dictionary and resets most of them, so each call reports only what happened since the last. The
 * shared instance is created on first use and saves its figures when released.
 */
#include "ads/ADNStatistics.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNNotification.hpp"
#include "common/Settings.hpp"
#include "shell/AdSettings.hpp"

#include <chrono>
#include <cmath>
#include <random>

namespace vx {

using platform::foundation::Value;

ADNStatisticsCore::ADNStatisticsCore(std::string identifier) : identifier_(std::move(identifier)) {
    loadPersistentStatistics();
}

void ADNStatisticsCore::setMatching(const Value& value, const std::string& key, Value::Kind kind) {
    // A value of another kind is ignored, and the key keeps whatever it held.
    if (value.kind() == kind)
        statistics_[key] = value;
}

void ADNStatisticsCore::setNumber(const Value& value, const std::string& key) {
    if (value.isNumber())
        statistics_[key] = value;
}

const Value* ADNStatisticsCore::objectForKey(const std::string& key) const {
    auto it = statistics_.find(key);
    return it == statistics_.end() ? nullptr : &it->second;
}

std::int64_t ADNStatisticsCore::addValue(std::int64_t value, const std::string& key) {
    const Value* stored = objectForKey(key);
    // A missing or non-numeric entry counts as 0: a stored 4 plus 1 stores and returns 5.
    const std::int64_t sum = (stored && stored->isNumber() ? stored->asInteger() : 0) + value;
    statistics_[key] = sum;
    return sum;
}

void ADNStatisticsCore::savePersistentStatistics() {
    settings::write(userDefaultsKey(), Value(statistics_));
}

void ADNStatisticsCore::loadPersistentStatistics() {
    // Saved entries are merged over whatever is already held.
    if (auto saved = settings::dictionary(userDefaultsKey()))
        for (const auto& [key, value] : *saved)
            statistics_[key] = value;
}

namespace {
std::unique_ptr<ADNStatistics>& sharedSlot() {
    static std::unique_ptr<ADNStatistics> slot;
    return slot;
}
} // namespace

ADNStatistics& ADNStatistics::sharedStatistics() {
    auto& slot = sharedSlot();
    if (!slot)
        slot.reset(new ADNStatistics());
    return *slot;
}

void ADNStatistics::releaseSharedStatistics() {
    if (auto& slot = sharedSlot()) {
        slot->synchronize();
        slot.reset();
    }
}

ADNStatistics::ADNStatistics() {
    // Random, not derived from any device fact.
    std::random_device source;
    // The first draw fills the upper 32 bits, the second the lower.
    sessionId_ = (static_cast<std::uint64_t>(source()) << 32) | source();
}

std::int64_t ADNStatistics::adRequestCount() {
    const Value* stored = statistics_.objectForKey("preqs");
    return stored && stored->isNumber() ? stored->asInteger() : 0;
}

void ADNStatistics::endTimingNamed(const std::string& name) {
    if (auto* timing = timingNamed(name))
        timing->end();
}

void ADNStatistics::setFlagWithParameterName(const std::string& name) {
    statistics_.setNumber(Value(1), name);
}

const std::vector<std::string>& ADNStatistics::allTimingNames() {
    static const std::vector<std::string> names = {"prl",  "pcl",  "pai",  "ppcl",
                                                   "pcrl", "plpl", "plpd", "ptime"};
    return names;
}

std::string ADNStatistics::urlForClick(const std::string& url) {
    // Messages and blank pages are passed back without being counted or timed.
    if (ADNNotification::isNotificationURL(url) || url == "about:blank")
        return url;
    incrementClickCount();
    startTimingNamed("pcl");
    startTimingNamed("pcrl");
    endTimingNamed("ppcl");
    const auto now = std::chrono::system_clock::now();
    timingNamed("pcl")->setValue("date", Value(now));
    if (auto ai = ADNNetworkUtilities::parameterValueForKey("ai", url); ai && !ai->empty())
        timingNamed("pcl")->setValue("pai", Value(*ai));
    endTimingNamed("pcrl");
    return url;
}

void ADNStatistics::addClickTrackingURL(const std::string& url) {
    const AdURL parsed = AdURL::parse(url);
    const std::string domain = shell::AdSettings::value(shell::AdSettings::NetworkDomain);
    // Only URLs on the configured ad domain with a path of at least five characters count. The
    // path minus its first four characters is kept, so "/clk/123" stores "/123".
    if (domain.empty() || !parsed.host.ends_with(domain) || parsed.path.size() < 5)
        return;
    if (auto* click = timingNamed("pcl"))
        click->setValue("pit", Value(parsed.path.substr(4)));
}

ADNStatistics::Dictionary ADNStatistics::parameters() {
    Dictionary out;
    out["session_id"] = std::to_string(sessionId_);
    // Without a "pcl" timing, "ppcl" is dropped before reporting.
    if (!timingNamed("pcl"))
        removeTimingNamed("ppcl");
    std::int64_t backgroundedMs = 0;
    // When the click backgrounded the app, "pcl" reports the milliseconds since the click's stamp
    // instead of its elapsed time; a click 1.5 s ago gives 1500.
    if (const Value* flag = statistics_.objectForKey("pclb"); flag && flag->isNumber() && flag->asInteger()) {
        if (auto* click = timingNamed("pcl")) {
            if (const Value* date = click->valueForKey("date"); date && date->isDate())
                backgroundedMs = std::llabs(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now() - date->asDate())
                                                .count());
        }
    }
    // The stamp is removed so it is not copied out with the timing's other values.
    if (auto* click = timingNamed("pcl"))
        click->removeValueForKey("date");
    for (const auto& name : allTimingNames()) {
        if (auto* timing = timingNamed(name)) {
            out[name] = timing->elapsedMillisecondsString();
            for (const auto& [key, value] : timing->keysAndValues())
                out[key] = value;
        }
    }
    for (const auto& name : timingMgr_.categories())
        if (name != "ptime")
            removeTimingNamed(name);
    if (backgroundedMs != 0)
        out["pcl"] = backgroundedMs;
    // Only nonzero figures are sent.
    for (const char* name : {"preqs", "pcbo", "aoi_timedout", "aoi_nofill", "pclb", "plpnc", "plpsnc", "pcc"})
        if (const Value* stored = statistics_.objectForKey(name);
            stored && stored->isNumber() && stored->asInteger())
            out[name] = stored->asInteger();
    // Flags are removed and the per-request counters zeroed, while "preqs" keeps accumulating.
    for (const char* name : {"pcbo", "aoi_timedout", "aoi_nofill", "pclb"})
        resetFlagWithParameterName(name);
    for (const char* name : {"plpnc", "plpsnc", "pcc"})
        statistics_.setNumber(Value(0), name);
    return out;
}

void ADNStatistics::synchronize() {
    statistics_.savePersistentStatistics();
    timingMgr_.savePersistentTimings();
}

} // namespace vx
