#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <string>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Packs items of the documents folder into a new archive in `folder`, named after the first item
// ("name.zip", else the next free name). The archive is written under a hidden staging name there
// (see StagingFile) and moved in only when whole, so the folder never shows half of one, even after
// a kill. Progress counts the items' bytes.
class ZipJob {
public:
    static constexpr std::string_view kSucceeded = "ZipSucceefully";
    static constexpr std::string_view kFailed = "ZipFailed";

    struct Result {
        std::string archive; // the archive made, or ""
        std::string message; // the notice's key: kSucceeded or kFailed
        bool cancelled = false;
    };

    ZipJob(std::vector<std::string> items, std::string folder)
        : items_(std::move(items)), folder_(std::move(folder)) {}

    Result run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

private:
    std::vector<std::string> items_;
    std::string folder_;
};

} // namespace vx::browser
