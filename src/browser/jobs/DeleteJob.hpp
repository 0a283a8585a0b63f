#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <string>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Removes items of the documents folder, everything inside a folder before the folder, counting one
// step per item. Items outside the documents are left alone. A cancel stops between items; locks of
// what a cancel left half-removed go with what is gone.
class DeleteJob {
public:
    struct Result {
        std::vector<std::string> removed; // the given items that are gone
        std::vector<std::string> failed;  // the given items still there, though not for a cancel
        bool cancelled = false;
    };

    explicit DeleteJob(std::vector<std::string> items) : items_(std::move(items)) {}

    Result run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

private:
    std::vector<std::string> items_;
};

} // namespace vx::browser
