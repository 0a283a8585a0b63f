#include "wifishare/ShareZipJobs.hpp"

#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/IActionProgress.hpp"
#include "common/StringUtil.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "shell/GlobalUtil.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

namespace vx {

using platform::foundation::WorkerThread;

namespace {

ShareZipJobs::Clock::time_point now();
void beforeRun();

class Job : public IActionProgress {
public:
    explicit Job(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    // The thread borrows this job, so it must be gone before the members it uses are.
    ~Job() {
        if (worker) {
            worker->cancel();
            worker->join();
        }
    }

    void progressFinished(std::uint32_t bytes) override {
        std::lock_guard lock(mutex_);
        snapshot_.currentSize += bytes;
    }
    unsigned answeredOperations() const override { return ProgressFinished; }

    void run(WorkerThread& worker) {
        beforeRun();
        GlobalUtil::unLockScreen();
        const std::uint64_t total = FileUtil::getFileSizeFiles(paths_);
        {
            std::lock_guard lock(mutex_);
            snapshot_.totalSize = total;
        }
        bool ok = false;
        std::string zipPath;
        if (!paths_.empty() && !worker.isCancelled()) {
            const std::string folder = FileOpertion::getTempDirectory() + "/" + StringUtil::stringWithUUID();
            FileOpertion::createDirectory(folder);
            folder_ = folder;
            zipPath = folder + "/" + FileUtil::getFileNameNoExtension(FileUtil::getFileName(paths_.front())) +
                      ".zip";
            {
                std::lock_guard lock(mutex_);
                snapshot_.zipPath = zipPath;
            }
            try {
                ok = UZipFileArchive::zipFiles(paths_, this, zipPath,
                                               FileUtil::getFileDirectory(paths_.back()));
            } catch (...) {
                ok = false;
            }
        }
        const auto finished = now(); // before the job's lock: the registry's lock comes first
        {
            std::lock_guard lock(mutex_);
            finishedAt = finished;
            snapshot_.cancelled = worker.isCancelled();
            snapshot_.failed = !ok && !snapshot_.cancelled;
            if (!ok)
                snapshot_.zipPath.clear();
            snapshot_.finished = true;
        }
        GlobalUtil::lockScreen();
    }

    ShareZipJobs::Snapshot snapshot() {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }
    void removeFolder() {
        if (!folder_.empty())
            FileOpertion::deleteFile(folder_);
    }

    bool isRunning() {
        std::lock_guard lock(mutex_);
        return !snapshot_.finished;
    }
    std::optional<ShareZipJobs::Clock::time_point> finishedTime() {
        std::lock_guard lock(mutex_);
        return snapshot_.finished ? std::optional(finishedAt) : std::nullopt;
    }

    std::shared_ptr<WorkerThread> worker;

private:
    ShareZipJobs::Clock::time_point finishedAt{};
    std::vector<std::string> paths_;
    std::mutex mutex_;
    ShareZipJobs::Snapshot snapshot_;
    std::string folder_;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs;
    platform::foundation::ScopedObserver cancelObserver;
    std::function<ShareZipJobs::Clock::time_point()> now;
    std::function<void()> beforeRun;
};

Registry& registry() {
    static Registry r;
    return r;
}

ShareZipJobs::Clock::time_point now() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    return r.now ? r.now() : ShareZipJobs::Clock::now();
}

void beforeRun() {
    std::function<void()> hook;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        hook = r.beforeRun;
    }
    if (hook)
        hook();
}

// Stops and forgets a job, its archive with it.
void retire(const std::shared_ptr<Job>& job) {
    if (job->worker) {
        job->worker->cancel();
        job->worker->join();
    }
    job->removeFolder();
}

// Jobs whose archive outlived its lifetime.
void sweep() {
    const auto limit = now() - ShareZipJobs::kArchiveLifetime;
    std::vector<std::shared_ptr<Job>> old;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        for (auto it = r.jobs.begin(); it != r.jobs.end();) {
            const auto finished = it->second->finishedTime();
            if (finished && *finished <= limit) {
                old.push_back(std::move(it->second));
                it = r.jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : old)
        retire(job);
}

std::vector<std::shared_ptr<Job>> allJobs() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    std::vector<std::shared_ptr<Job>> jobs;
    for (auto& [guid, job] : r.jobs)
        jobs.push_back(job);
    return jobs;
}

void observeCancelOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        registry().cancelObserver = platform::foundation::ScopedObserver(
            std::string(ShareZipJobs::SystemCancelWifiThread), nullptr,
            [](const platform::foundation::Notification&) { ShareZipJobs::cancelAll(); });
    });
}

} // namespace

bool ShareZipJobs::start(const std::string& guid, const std::vector<std::string>& paths) {
    observeCancelOnce();
    sweep();
    auto job = std::make_shared<Job>(paths);
    std::shared_ptr<Job> previous;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        std::size_t running = 0;
        for (auto& [owner, other] : r.jobs)
            if (owner != guid && other->isRunning())
                ++running;
        if (running >= kMaxRunning)
            return false;
        auto& slot = r.jobs[guid];
        previous = std::move(slot);
        slot = job;
        // The job owns no reference to itself: the registry keeps it, the thread borrows it. Started
        // under the lock, so that a status or cancel never sees the job without its thread.
        Job* raw = job.get();
        job->worker = WorkerThread::start([raw](WorkerThread& worker) { raw->run(worker); }, "wifishare.zip");
    }
    if (previous)
        retire(previous);
    return true;
}

void ShareZipJobs::downloaded(std::string_view guid) {
    std::shared_ptr<Job> job;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        const auto found = r.jobs.find(guid);
        if (found == r.jobs.end() || found->second->isRunning())
            return;
        job = std::move(found->second);
        r.jobs.erase(found);
    }
    retire(job);
}

void ShareZipJobs::removeAll() {
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        jobs.swap(r.jobs);
    }
    for (auto& [guid, job] : jobs)
        retire(job);
}

void ShareZipJobs::setBeforeRun(std::function<void()> hook) {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.beforeRun = std::move(hook);
}

void ShareZipJobs::setClock(std::function<Clock::time_point()> clock) {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.now = std::move(clock);
}

std::optional<ShareZipJobs::Snapshot> ShareZipJobs::status(std::string_view guid) {
    sweep();
    std::shared_ptr<Job> job;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        const auto found = r.jobs.find(guid);
        if (found == r.jobs.end())
            return std::nullopt;
        job = found->second;
    }
    return job->snapshot();
}

bool ShareZipJobs::cancel(std::string_view guid) {
    std::shared_ptr<Job> job;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        const auto found = r.jobs.find(guid);
        if (found == r.jobs.end())
            return false;
        job = found->second;
    }
    if (!job->worker || job->worker->isFinished())
        return false;
    job->worker->cancel();
    return true;
}

void ShareZipJobs::cancelAll() {
    for (auto& job : allJobs())
        if (job->worker)
            job->worker->cancel();
}

bool ShareZipJobs::isArchiveOf(std::string_view guid, std::string_view fullPath) {
    const auto snapshot = status(guid);
    return snapshot && snapshot->finished && !snapshot->cancelled && !snapshot->zipPath.empty() &&
           snapshot->zipPath == fullPath;
}

void ShareZipJobs::joinAll() {
    for (auto& job : allJobs())
        if (job->worker)
            job->worker->join();
}

} // namespace vx
