#pragma once

#include "common/IActionProgress.hpp"

#include <atomic>
#include <cstdint>
#include <functional>

namespace vx::browser {

// How far a job has come, written by the job's worker and read from any thread. Each time the
// whole-percent figure moves (or the total is set) `changed` is called on the worker, so a screen can
// post one refresh of its busy box rather than poll; it must not block.
class JobProgress final : public IActionProgress {
public:
    using Changed = std::function<void()>;

    explicit JobProgress(Changed changed = {}) : changed_(std::move(changed)) {}
    // Set before the job starts.
    void onChange(Changed changed) { changed_ = std::move(changed); }

    void begin(std::uint64_t total);
    void advance(std::uint64_t by = 1) { moveTo(done_.load() + by); }
    void moveTo(std::uint64_t done);

    std::uint64_t done() const { return done_.load(); }
    std::uint64_t total() const { return total_.load(); }

    // The archive and copy layers report through these.
    void progressFinished(std::uint32_t count) override { advance(count); }
    void progressUpdateCurrentSize(std::uint64_t size) override { moveTo(size); }
    std::uint64_t currentSize() override { return done(); }
    std::uint64_t totalSize() override { return total(); }

private:
    void tell();

    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> shownPercent_{0};
    Changed changed_;
};

} // namespace vx::browser
