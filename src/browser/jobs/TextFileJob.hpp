#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <optional>
#include <string>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Writes a text file whole or not at all: its bytes are on the disk before it takes its name.
class TextFileJob {
public:
    struct Result {
        std::string path; // "" when nothing was written
        bool replacedGone = false;
    };

    // At `path`; with `replaced` (an edit under a new name) that old file goes once the new one is there.
    static TextFileJob at(std::string path, std::string content, std::optional<std::string> replaced = {});
    // Under the next free name "stem.extension", "stem 2.extension", … of `folder`.
    static TextFileJob newIn(std::string folder, std::string stem, std::string extension,
                             std::string content);

    Result run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

private:
    std::string path_;
    std::string folder_;
    std::string stem_;
    std::string extension_;
    std::string content_;
    std::optional<std::string> replaced_;
};

} // namespace vx::browser
