#pragma once

#include "browser/jobs/JobProgress.hpp"
#include "browser/jobs/OutsideImport.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Copies items another program hands over (a drop, files on the desktop clipboard) into `folder`,
// or moves those it cut, as OutsideImport does, one item per progress step. A cancel stops between
// files and keeps what was copied.
class ImportJob {
public:
    struct Result {
        std::vector<std::string> added;   // top-level paths made in the folder
        std::vector<OutsideImport::Failure> failed; // items not (wholly) copied, and why
        std::vector<std::string> removed; // moved items' old paths
        bool cancelled = false;
    };

    ImportJob(std::vector<std::filesystem::path> items, std::filesystem::path folder, bool move = false)
        : items_(std::move(items)), folder_(std::move(folder)), move_(move) {}

    Result run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

    // The notice naming what could not be copied, and why.
    static std::string failureNotice(const std::vector<OutsideImport::Failure>& failed);

private:
    std::vector<std::filesystem::path> items_;
    std::filesystem::path folder_;
    bool move_;
};

} // namespace vx::browser
