/*
 * Keeps the process-wide services pointer atomically; shared() answers the one set, or a built-in
 * default that opens nothing.
 */
#include "browser/BrowserServices.hpp"

#include <atomic>

namespace vx::browser {

namespace {
std::atomic<BrowserServices*> gServices{nullptr};
} // namespace

BrowserServices& BrowserServices::shared() {
    static BrowserServices fallback;
    BrowserServices* set = gServices.load();
    return set ? *set : fallback;
}

void BrowserServices::setShared(BrowserServices* services) {
    gServices.store(services);
}

} // namespace vx::browser
