/*
 * Holds the process-wide URLCache behind one mutex. The first sharedURLCache call with no cache
 * set creates a 4 MiB memory-only default.
 */
#include "platform/net/URLCache.hpp"

#include <mutex>

namespace vx::platform::net {

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<URLCache>& sharedSlot() {
    static std::shared_ptr<URLCache> cache;
    return cache;
}

} // namespace

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
    std::lock_guard lock(sharedMutex());
    auto& cache = sharedSlot();
    if (!cache)
        cache = std::make_shared<URLCache>(4u << 20, 0, std::string());
    return cache;
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
    std::lock_guard lock(sharedMutex());
    // Setting null empties the slot, so the next sharedURLCache call builds a fresh default cache.
    sharedSlot() = std::move(cache);
}

} // namespace vx::platform::net
