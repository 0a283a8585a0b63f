#pragma once

#include "webserver/http/HTTPResponse.hpp"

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
// run at once overall and one per client address, and status and cancel reach only the job of the
// guid that asks.
//
// No archive is written to disk: a job is ready to be fetched as soon as it is started, and its
// archive is made while it is sent, on a worker thread of its own that holds a keep-awake hold,
// into a small bounded buffer the download drains. The archive's name is a path inside the private
// temporary folder that only names the job.
class ShareZipJobs {
public:
    static constexpr std::string_view SystemCancelWifiThread = "SystemCancelWifiThread";

    struct Snapshot {
        std::uint64_t totalSize = 0;
        std::uint64_t currentSize = 0;
        // Ready to be fetched (or over): the download makes the archive.
        bool finished = false;
        bool cancelled = false;
        bool failed = false;
        std::string zipPath; // full path naming the archive; empty once cancelled or failed
    };

    // Records the job of a login at the client address `address`, ready to be fetched. The archive is
    // named after the first path; entry names are relative to the folder of the last path. False, and
    // nothing recorded, when there is no room for it (hasRoom).
    static bool start(const std::string& guid, const std::string& address,
                      const std::vector<std::string>& paths);
    // The guid's archive named `fullPath`, made while it is sent (chunked). Null unless it is the
    // guid's ready archive, no download of it is under way and there is room (hasRoom). The job
    // goes once it was sent whole; a download broken off leaves it ready for another try.
    static std::shared_ptr<HTTPResponse> download(std::string_view guid, std::string_view fullPath,
                                                  std::weak_ptr<HTTPResponseConnection> connection);
    // Whether a job of the guid may be made now: fewer than kMaxRunning jobs of other logins are
    // being sent and none of them for the job's address, or the one in the way has stalled. Jobs
    // waiting to be fetched hold no place, nor do parked ones.
    static bool hasRoom(std::string_view guid);
    // Stops every job (the share stops, or its logins are forgotten).
    static void removeAll();

    // A job runs while it is sent; one never fetched is forgotten after kArchiveLifetime. A download
    // whose client stops reading is dropped when a piece has not left within the stall deadline
    // (kStallDeadline), and its job is ready again. Before that, once its client has taken nothing
    // for kParkAfter, the job is stalled: a job that needs its place gets it, and the stalled one is
    // parked (it makes nothing more, what it made may still go) until its client reads again and
    // there is room for it.
    static constexpr std::size_t kMaxRunning = 2;
    static constexpr std::chrono::seconds kParkAfter{3};
    static constexpr std::chrono::minutes kArchiveLifetime{30};
    static constexpr std::chrono::seconds kStallDeadline{30};
    using Clock = std::chrono::steady_clock;
    // Tests replace the clock; an empty function restores the steady clock.
    static void setClock(std::function<Clock::time_point()> now);
    // Tests shorten the stall deadline; zero restores kStallDeadline.
    static void setStallDeadline(std::chrono::milliseconds deadline);
    // Tests hold a job's thread here, before it zips anything; empty: none.
    static void setBeforeRun(std::function<void()> hook);
    static std::optional<Snapshot> status(std::string_view guid);
    // Cancels the guid's job while it waits to be fetched; true when there was one. A download under
    // way ends only with its connection.
    static bool cancel(std::string_view guid);
    // Stops every job, downloads under way included.
    static void cancelAll();
    // Whether `fullPath` names the guid's ready archive.
    static bool isArchiveOf(std::string_view guid, std::string_view fullPath);
    // Some archive is still being made: stopped jobs' threads leave off on their own, never waited
    // for but at the process's end.
    static bool isMaking();
};

} // namespace vx
