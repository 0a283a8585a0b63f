#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <string>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Copies or moves items of the documents folder into `destination`, each under the next free name
// there ("name 2.ext", "folder 2") when it lands: nothing there is ever replaced. A copy counts bytes,
// a move counts items. An item that cannot be copied, or whose copy is cancelled, leaves no
// unfinished part behind; one killed leaves only a staging entry that is never listed and that the
// next paste there removes. A cancel keeps the items done before it.
class PasteJob {
public:
    struct Result {
        std::vector<std::string> added;   // the new paths
        std::vector<std::string> removed; // the sources a move took away
        std::vector<std::string> failed;  // the sources not (wholly) pasted
        bool cancelled = false;
    };

    PasteJob(std::vector<std::string> sources, std::string destination, bool isCopy)
        : sources_(std::move(sources)), destination_(std::move(destination)), isCopy_(isCopy) {}

    Result run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

private:
    std::vector<std::string> sources_;
    std::string destination_;
    bool isCopy_;
};

} // namespace vx::browser
