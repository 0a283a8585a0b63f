#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Unpacks zip and RAR archives of the documents folder into `folder`: each into a hidden staging
// folder there first (see StagingFile), then moved in by renaming, either entry by entry
// (`intoNewFolder` false) or as one new folder named after the archive. A damaged, refused, cancelled
// or killed archive leaves nothing behind that is listed. Progress counts the archives' bytes.
class UnzipJob {
public:
    static constexpr std::string_view kSucceeded = "UnZipSucceefully";
    static constexpr std::string_view kFailed = "UnZipFailed";
    static constexpr std::string_view kRarEncrypted = "RarEncryptedCannotOpen";

    struct Options {
        std::string folder;
        bool intoNewFolder = false;
        std::optional<std::string> password; // an empty one counts as none
    };

    struct Result {
        std::string message;                 // the notice's key: kSucceeded or kFailed
        std::vector<std::string> notices;    // further notice keys, once each (kRarEncrypted)
        std::vector<std::string> needPassword; // zip archives whose entries are encrypted
        std::string firstPlaced;             // the first item moved into the folder, or ""
        bool cancelled = false;
    };

    UnzipJob(std::vector<std::string> archives, Options options)
        : archives_(std::move(archives)), options_(std::move(options)) {}

    Result run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

private:
    std::optional<std::string> unpackOne(platform::foundation::WorkerThread& worker, const std::string& archive,
                                         JobProgress& progress, Result& result) const;

    std::vector<std::string> archives_;
    Options options_;
};

} // namespace vx::browser
