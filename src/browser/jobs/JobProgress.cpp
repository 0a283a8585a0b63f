#include "browser/jobs/JobProgress.hpp"

namespace vx::browser {

void JobProgress::begin(std::uint64_t total) {
    done_.store(0);
    total_.store(total);
    shownPercent_.store(0);
    tell();
}

void JobProgress::moveTo(std::uint64_t done) {
    done_.store(done);
    const std::uint64_t total = total_.load();
    // Told when the percentage moves, not per item: a large tree has a hundred thousand items and
    // each telling costs the screen a trip to the main loop.
    const std::uint64_t percent = total == 0 ? 0 : done * 100 / total;
    if (shownPercent_.exchange(percent) != percent)
        tell();
}

void JobProgress::tell() {
    if (changed_)
        changed_();
}

} // namespace vx::browser
