/*
 * Counts live WorkUnderWay objects in one process-wide atomic; any() is true while at least one
 * exists.
 */
#include "platform/foundation/WorkUnderWay.hpp"

#include <atomic>

namespace vx::platform::foundation {

namespace {
std::atomic<int> held{0};
} // namespace

WorkUnderWay::WorkUnderWay() {
    held.fetch_add(1, std::memory_order_relaxed);
}

WorkUnderWay::~WorkUnderWay() {
    held.fetch_sub(1, std::memory_order_relaxed);
}

bool WorkUnderWay::any() {
    return held.load(std::memory_order_relaxed) > 0;
}

} // namespace vx::platform::foundation
