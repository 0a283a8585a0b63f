#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Zipped downloads, one job per login (guid): a new job of a guid replaces its previous one, and
// status and cancel reach only the job of the guid that asks. Each job runs on its own worker
// thread, holds a keep-awake hold while it runs, and writes its archive into a folder of its own
// inside the private temporary folder.
class ShareZipJobs {
public:
    static constexpr std::string_view SystemCancelWifiThread = "SystemCancelWifiThread";

    struct Snapshot {
        std::uint64_t totalSize = 0;
        std::uint64_t currentSize = 0;
        bool finished = false;
        bool cancelled = false;
        bool failed = false;
        std::string zipPath; // full path, empty until known
    };

    // Records the job (so a status asked right after sees it) and starts its thread. The archive is
    // named after the first path; entry names are relative to the folder of the last path.
    static void start(const std::string& guid, const std::vector<std::string>& paths);
    static std::optional<Snapshot> status(std::string_view guid);
    // Cancels the guid's job when it runs; true when there was one running.
    static bool cancel(std::string_view guid);
    static void cancelAll();
    // Whether `fullPath` is the finished archive of the guid's job.
    static bool isArchiveOf(std::string_view guid, std::string_view fullPath);
    // Waits for every job's thread (tests, shutdown).
    static void joinAll();
};

} // namespace vx
