#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vx::tests {

// Job::join refuses the main thread, which a test runs on: this waits for the job's work on a thread
// of its own, the main loop standing still meanwhile as a join would leave it.
inline void waitForWork(const platform::dispatch::Job& job) {
    std::thread([&job] { platform::dispatch::Job(job).join(); }).join();
}

// Waits for the job's work, then runs the main loop one turn, so that the answer the work posted has
// run or been dropped. False when that turn did not come.
inline bool finishJob(const platform::dispatch::Job& job) {
    waitForWork(job);
    bool turned = false;
    auto& loop = platform::foundation::MainLoop::main();
    loop.post([&turned] { turned = true; });
    return loop.runUntil([&turned] { return turned; }, std::chrono::seconds(30));
}

// Holds the jobs of one name before their work begins, until opened. A held job waits for the gate
// for a while only: if the main thread never comes back to open it (it waits for that very job), the
// job goes on by itself and the gate says so, where a test would otherwise hang.
class JobGate {
public:
    explicit JobGate(std::string name) : state_(std::make_shared<State>()) {
        state_->name = std::move(name);
        platform::dispatch::setJobGate(
            [state = state_](const platform::dispatch::Job& job) { state->pass(job); });
    }
    ~JobGate() {
        open();
        platform::dispatch::setJobGate({});
    }
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // Runs the main loop until `count` jobs of the name wait at the gate.
    bool held(std::size_t count = 1) {
        return platform::foundation::MainLoop::main().runUntil(
            [this, count] {
                std::lock_guard lock(state_->mutex);
                return state_->jobs.size() >= count;
            },
            std::chrono::seconds(30));
    }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->opened = true;
        state_->changed.notify_all();
    }
    // Every held job was still waiting when the gate opened: nothing waited for it meanwhile.
    bool openedInTime() const {
        std::lock_guard lock(state_->mutex);
        return !state_->gaveUp;
    }
    // The jobs held so far, in the order they came.
    std::vector<platform::dispatch::Job> jobs() const {
        std::lock_guard lock(state_->mutex);
        return state_->jobs;
    }
    // Opens the gate and lets every job held end, its answer run or dropped.
    bool finishAll() {
        open();
        std::vector<platform::dispatch::Job> jobs;
        {
            std::lock_guard lock(state_->mutex);
            jobs = state_->jobs;
        }
        for (const auto& job : jobs)
            if (!finishJob(job))
                return false;
        return true;
    }

private:
    struct State {
        std::string name;
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool opened = false;
        bool gaveUp = false;
        std::vector<platform::dispatch::Job> jobs;

        void pass(const platform::dispatch::Job& job) {
            if (job.name() != name)
                return;
            std::unique_lock lock(mutex);
            jobs.push_back(job);
            if (!changed.wait_for(lock, std::chrono::seconds(20), [this] { return opened; }))
                gaveUp = true;
        }
    };
    std::shared_ptr<State> state_;
};

} // namespace vx::tests
