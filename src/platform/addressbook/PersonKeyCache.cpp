/*
 * Holds a caller-made list of person keys under a mutex and fills it lazily through contains. set
 * replaces the list and clear drops it, so the next lookup loads the keys again.
 */
#include "platform/addressbook/PersonKeyCache.hpp"

#include <algorithm>

namespace vx::platform::addressbook {

bool PersonKeyCache::contains(const std::string& key, const Load& load) {
    {
        std::lock_guard lock(mutex_);
        if (keys_ && !keys_->empty())
            return std::find(keys_->begin(), keys_->end(), key) != keys_->end();
    }
    set(load());
    // Load ran without the lock, so two threads may both load, and the later set wins.
    std::lock_guard lock(mutex_);
    return std::find(keys_->begin(), keys_->end(), key) != keys_->end();
}

void PersonKeyCache::set(std::vector<std::string> keys) {
    std::lock_guard lock(mutex_);
    keys_ = std::move(keys);
}

void PersonKeyCache::clear() {
    std::lock_guard lock(mutex_);
    keys_.reset();
}

} // namespace vx::platform::addressbook
