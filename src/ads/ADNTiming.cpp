/*
 * Keeps named time spans measured in seconds on the main loop's clock, and a manager that holds
 * them by category and persists them in the settings store. A timing is started, ended and read
 * back as elapsed milliseconds; fromDictionary and dictionaryRepresentation convert it to and from
 * a settings dictionary. The manager loads saved timings when it is constructed and writes every
 * timing back when it is destroyed. Changes made in between are stored only when
 * savePersistentTimings runs, either directly or from the destructor.
 */
#include "ads/ADNTiming.hpp"

#include "common/Settings.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <chrono>
#include <cmath>

namespace vx {

using platform::foundation::MainLoop;
using platform::foundation::Value;

double ADNTiming::counter() {
    return std::chrono::duration<double>(MainLoop::main().now().time_since_epoch()).count();
}

// A dictionary without a string "category" yields no timing. A missing or non-number "start" or
// "end" stays 0, and a start of 0 reads as never started.
std::optional<ADNTiming> ADNTiming::fromDictionary(const Dictionary& dictionary) {
    const Value* category = nullptr;
    if (auto it = dictionary.find("category"); it != dictionary.end() && it->second.isString())
        category = &it->second;
    if (!category)
        return std::nullopt;
    ADNTiming timing(category->asString());
    if (auto it = dictionary.find("start"); it != dictionary.end() && it->second.isNumber())
        timing.startSeconds_ = it->second.asReal();
    if (auto it = dictionary.find("end"); it != dictionary.end() && it->second.isNumber())
        timing.endSeconds_ = it->second.asReal();
    if (auto it = dictionary.find("userData"); it != dictionary.end() && it->second.isDictionary())
        timing.userData_ = it->second.asDictionary();
    return timing;
}

ADNTiming::Dictionary ADNTiming::dictionaryRepresentation() const {
    Dictionary d{{"category", category_}, {"start", startSeconds_}, {"end", endSeconds_}};
    if (!userData_.empty())
        d["userData"] = userData_;
    return d;
}

void ADNTiming::start() {
    // Zeroing the end lets a restarted timing count as active again, and makes elapsedMilliseconds
    // read the running clock.
    startSeconds_ = counter();
    endSeconds_ = 0;
}

void ADNTiming::end() {
    // An end on a timing that was never started is ignored, so its end stays 0.
    if (startSeconds_ > 0)
        endSeconds_ = counter();
}

std::uint32_t ADNTiming::elapsedMilliseconds() const {
    if (startSeconds_ <= 0)
        return 0;
    // While running, the end (0) is below the start, so the current clock is used. Example: start
    // 10.0 and end 10.25 give until = 10.25 and (10.25 - 10.0) * 1000 = 250 ms.
    double until = endSeconds_ < startSeconds_ ? counter() : endSeconds_;
    double ms = (until - startSeconds_) * 1000.0;
    // A saved start from before a restart can lie ahead of the clock: clamp instead of wrapping.
    if (!(ms > 0))
        return 0;
    // Saturates at the uint32 maximum, because converting a larger double to uint32 would be
    // undefined.
    if (ms >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(ms);
}

const Value* ADNTiming::valueForKey(const std::string& key) const {
    auto it = userData_.find(key);
    return it == userData_.end() ? nullptr : &it->second;
}

ADNTimingManager::ADNTimingManager(std::string identifier) : identifier_(std::move(identifier)) {
    loadPersistentTimings();
}

ADNTimingManager::~ADNTimingManager() {
    savePersistentTimings();
}

ADNTiming& ADNTimingManager::addTimingWithCategory(const std::string& category) {
    // Erasing first makes this replace an existing timing of the same category with a fresh one
    // (start and end 0, no user data); emplace alone would keep the old one.
    timings_.erase(category);
    return timings_.emplace(category, ADNTiming(category)).first->second;
}

ADNTiming* ADNTimingManager::timingForCategory(const std::string& category) {
    auto it = timings_.find(category);
    return it == timings_.end() ? nullptr : &it->second;
}

std::vector<std::string> ADNTimingManager::categories() const {
    std::vector<std::string> names;
    for (const auto& [name, timing] : timings_)
        names.push_back(name);
    return names;
}

void ADNTimingManager::savePersistentTimings() {
    Value::Dictionary all;
    for (const auto& [name, timing] : timings_)
        all[name] = timing.dictionaryRepresentation();
    // All timings go under one key and overwrite what was stored, so timings removed from the map
    // also vanish from storage.
    settings::write(userDefaultsKey(), Value(std::move(all)));
}

void ADNTimingManager::loadPersistentTimings() {
    auto saved = settings::dictionary(userDefaultsKey());
    if (!saved)
        return;
    // Entries that are not dictionaries, or that fromDictionary rejects, are skipped. A loaded
    // entry replaces an in-memory timing of the same map key; the key names it, not the saved
    // category.
    for (const auto& [name, value] : *saved) {
        if (!value.isDictionary())
            continue;
        if (auto timing = ADNTiming::fromDictionary(value.asDictionary()))
            timings_.insert_or_assign(name, std::move(*timing));
    }
}

} // namespace vx
