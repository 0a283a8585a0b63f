#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Zipped downloads, one job per login (guid): a new job of a guid replaces its previous one, a few
// run at once overall, and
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
    // named after the first path; entry names are relative to the folder of the last path. False,
    // and nothing started, when kMaxRunning jobs of other logins are running.
    static bool start(const std::string& guid, const std::vector<std::string>& paths);
    // The guid's archive was downloaded whole: it and its job go.
    static void downloaded(std::string_view guid);
    // Stops every job and removes every archive (the share stops, or its logins are forgotten).
    static void removeAll();

    // Archives, each up to the size of what was zipped, are not kept for ever: a finished job's
    // archive goes after kArchiveLifetime whether it was fetched or not.
    static constexpr std::size_t kMaxRunning = 2;
    static constexpr std::chrono::minutes kArchiveLifetime{30};
    using Clock = std::chrono::steady_clock;
    // Tests replace the clock; an empty function restores the steady clock.
    static void setClock(std::function<Clock::time_point()> now);
    // Tests hold jobs here, before they zip anything; empty: none.
    static void setBeforeRun(std::function<void()> hook);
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
