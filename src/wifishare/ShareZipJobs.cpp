#include "wifishare/ShareZipJobs.hpp"

#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FreeName.hpp"
#include "common/IActionProgress.hpp"
#include "common/StringUtil.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "shell/GlobalUtil.hpp"
#include "wifishare/ShareFileResponse.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace vx {

using platform::dispatch::JobContext;

namespace {

class Job;

ShareZipJobs::Clock::time_point now();
double stallSeconds();
void beforeRun();
void sent(const void* job);
bool beginSending(Job& job, std::function<void()> onData);
bool resume(Job& job);

// Counts an archive thread from its start to its end.
struct Making {
    Making();
    ~Making();
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
};

// Archive bytes made but not yet sent, at most about this much: the maker waits beyond it.
constexpr std::size_t kPipeLimit = 1 << 20;
// How often a parked maker whose client reads asks for a place again: a running job may have
// stalled meanwhile, which nothing announces.
constexpr std::chrono::milliseconds kParkedRetry{200};

class Job : public IActionProgress, public std::enable_shared_from_this<Job> {
public:
    enum class State { Waiting, Sending, Cancelled, Failed };

    Job(std::string guid, std::string address, std::vector<std::string> paths, std::string zipPath,
        ShareZipJobs::Clock::time_point created)
        : guid_(std::move(guid)), address_(std::move(address)), created_(created), paths_(std::move(paths)),
          zipPath_(std::move(zipPath)),
          // Known before the download begins: the page shows it while it waits.
          totalSize_(FileUtil::getFileSizeFiles(paths_)) {}

    void progressFinished(std::uint32_t bytes) override {
        std::lock_guard lock(mutex_);
        currentSize_ += bytes;
    }
    unsigned answeredOperations() const override { return ProgressFinished; }

    ShareZipJobs::Snapshot snapshot() {
        std::lock_guard lock(mutex_);
        ShareZipJobs::Snapshot snapshot;
        snapshot.totalSize = totalSize_;
        snapshot.currentSize = currentSize_;
        snapshot.finished = true;
        snapshot.cancelled = state_ == State::Cancelled;
        snapshot.failed = state_ == State::Failed;
        if (state_ == State::Waiting || state_ == State::Sending)
            snapshot.zipPath = zipPath_;
        return snapshot;
    }
    const std::string& zipPath() const { return zipPath_; }
    const std::string& guid() const { return guid_; }
    const std::string& address() const { return address_; }

    // Where the job stands against the limit of jobs at once.
    struct Place {
        bool running = false; // sent and not parked: it holds a place
        bool stalled = false; // running, but its client stopped reading
        std::chrono::steady_clock::time_point lastTaken;
    };
    Place place(std::chrono::steady_clock::time_point at) {
        std::lock_guard lock(mutex_);
        Place place;
        place.running = state_ == State::Sending && !parked_;
        place.stalled = place.running && idle(at);
        place.lastTaken = lastTaken_;
        return place;
    }
    // Gives its place up to a job that waits for one: the maker makes nothing more until resumed,
    // what was made may still be sent.
    void park() {
        std::lock_guard lock(mutex_);
        parked_ = true;
    }
    void unpark() {
        std::lock_guard lock(mutex_);
        parked_ = false;
        room_.notify_all();
    }
    bool isForgotten(ShareZipJobs::Clock::time_point at) {
        std::lock_guard lock(mutex_);
        return state_ != State::Sending && at - created_ >= ShareZipJobs::kArchiveLifetime;
    }
    bool isWaiting() {
        std::lock_guard lock(mutex_);
        return state_ == State::Waiting;
    }
    bool cancelWaiting() {
        std::lock_guard lock(mutex_);
        if (state_ != State::Waiting)
            return false;
        state_ = State::Cancelled;
        return true;
    }

    // The download begins, holding a place or parked until one is free; the registry's lock is held,
    // so that no other job counts the places meanwhile. False when the job is not ready or is sent
    // already.
    bool enterSending(bool parked, std::function<void()> onData) {
        std::lock_guard lock(mutex_);
        if (state_ != State::Waiting)
            return false;
        state_ = State::Sending;
        parked_ = parked;
        onData_ = std::move(onData);
        pieces_.clear();
        held_.reset();
        queued_ = 0;
        made_ = false;
        wanted_ = false;
        stopped_ = false;
        ++run_;
        currentSize_ = 0;
        lastTaken_ = std::chrono::steady_clock::now();
        return true;
    }
    // Then the thread that makes the archive starts, once an earlier one of the job has left off. It
    // owns the job: whoever stops it never waits for it.
    void startMaking() {
        platform::dispatch::Job previous;
        std::uint64_t mine = 0;
        {
            std::lock_guard lock(mutex_);
            previous = job_;
            mine = run_;
        }
        auto job = platform::dispatch::startJobAfter(
            previous, {}, "wifishare.zip",
            [self = shared_from_this(), mine,
             making = std::make_shared<Making>()](JobContext<>& job) mutable {
                self->run(job, mine);
                making.reset();
            });
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }

    // What the download may send now, up to `length` bytes; empty when nothing is ready yet (the
    // connection hears when there is).
    ResponseData take(std::size_t length) {
        std::lock_guard lock(mutex_);
        lastTaken_ = std::chrono::steady_clock::now();
        if (parked_)
            room_.notify_all(); // its client reads again: the maker asks for a place
        if (pieces_.empty()) {
            wanted_ = true;
            return nullptr;
        }
        if (pieces_.front()->size() >= length || pieces_.size() == 1) {
            auto piece = std::move(pieces_.front());
            pieces_.pop_front();
            if (piece->size() > length) {
                auto rest = std::make_shared<Bytes>(piece->begin() + static_cast<std::ptrdiff_t>(length),
                                                    piece->end());
                piece->resize(length);
                pieces_.push_front(std::move(rest));
            }
            queued_ -= piece->size();
            room_.notify_all();
            return piece;
        }
        auto joined = std::make_shared<Bytes>();
        while (!pieces_.empty() && joined->size() + pieces_.front()->size() <= length) {
            joined->insert(joined->end(), pieces_.front()->begin(), pieces_.front()->end());
            pieces_.pop_front();
        }
        queued_ -= joined->size();
        room_.notify_all();
        return joined;
    }
    // Made whole and all taken.
    bool isDone() {
        std::lock_guard lock(mutex_);
        return made_ && pieces_.empty();
    }
    // The download cannot go on: the archive failed, or the job was stopped.
    bool hasFailed() {
        std::lock_guard lock(mutex_);
        return pieces_.empty() && !made_ && (state_ != State::Sending || stopped_);
    }

    // The download went whole, or broke off: the job is then ready for another try.
    void endSending() {
        stop(false);
        std::lock_guard lock(mutex_);
        onData_ = nullptr;
        pieces_.clear();
        held_.reset();
        queued_ = 0;
        if (state_ == State::Sending)
            state_ = State::Waiting;
    }

    // Stops the thread, which leaves off at its next piece without being waited for; `forGood` also
    // ends the job.
    void stop(bool forGood) {
        platform::dispatch::Job job;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            if (forGood && state_ != State::Failed)
                state_ = State::Cancelled;
            room_.notify_all();
            job = job_;
        }
        job.cancel();
    }

private:
    void run(const JobContext<>& job, std::uint64_t mine) {
        beforeRun();
        GlobalUtil::unLockScreen();
        bool ok = false;
        try {
            ok = !job.isCancelled() &&
                 UZipFileArchive::zipFilesToStream(
                     paths_, this,
                     [this, mine](std::span<const std::uint8_t> bytes) { return put(bytes, mine); },
                     FileUtil::getFileDirectory(paths_.back()));
        } catch (...) {
            ok = false;
        }
        std::function<void()> onData;
        {
            std::lock_guard lock(mutex_);
            if (run_ != mine) {
                // A later download of the job makes its own archive.
            } else if (ok) {
                // The last bytes and the end show together, so the download never waits for more
                // after it has taken everything.
                if (held_)
                    pieces_.push_back(std::move(held_));
                made_ = true;
            } else if (state_ == State::Sending && !stopped_) {
                state_ = State::Failed;
            }
            if (wanted_) {
                wanted_ = false;
                onData = onData_;
            }
        }
        if (onData)
            onData();
        GlobalUtil::lockScreen();
    }

    // The archive's next bytes, from its thread; waits while the buffer is full, and while the job
    // is parked.
    bool put(std::span<const std::uint8_t> bytes, std::uint64_t mine) {
        auto piece = std::make_shared<Bytes>(bytes.begin(), bytes.end());
        std::function<void()> onData;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stopped_ || run_ != mine)
                    return false;
                if (!parked_) {
                    if (queued_ < kPipeLimit)
                        break;
                    room_.wait(lock);
                    continue;
                }
                // A client that does not read has no use for a place.
                if (!idle(std::chrono::steady_clock::now())) {
                    lock.unlock();
                    const bool resumed = resume(*this);
                    lock.lock();
                    if (resumed)
                        continue;
                }
                room_.wait_for(lock, kParkedRetry);
            }
            if (held_) {
                queued_ += held_->size();
                pieces_.push_back(std::move(held_));
                if (wanted_) {
                    wanted_ = false;
                    onData = onData_;
                }
            }
            held_ = std::move(piece);
        }
        if (onData)
            onData();
        return true;
    }

    // The download has had bytes to send for a while and took none; the lock is held.
    bool idle(std::chrono::steady_clock::time_point at) const {
        return !wanted_ && at - lastTaken_ >= ShareZipJobs::kParkAfter;
    }

    const std::string guid_;
    const std::string address_;
    const ShareZipJobs::Clock::time_point created_;
    const std::vector<std::string> paths_;
    const std::string zipPath_;
    const std::uint64_t totalSize_;
    platform::dispatch::Job job_;

    std::mutex mutex_;
    std::condition_variable room_;
    State state_ = State::Waiting;
    std::uint64_t currentSize_ = 0;
    std::function<void()> onData_;
    std::deque<std::shared_ptr<Bytes>> pieces_;
    std::shared_ptr<Bytes> held_; // the newest bytes, handed on with the next or at the end
    std::size_t queued_ = 0;
    bool made_ = false;
    bool wanted_ = false;
    bool stopped_ = false;
    bool parked_ = false;
    std::uint64_t run_ = 0; // the download whose archive is being made: a stopped thread's is over
    std::chrono::steady_clock::time_point lastTaken_;
};

// The archive as the download sends it: chunked, its length unknown until it is made.
class ZipStreamResponse : public HTTPResponse {
public:
    ZipStreamResponse(std::shared_ptr<Job> job, std::weak_ptr<HTTPResponseConnection> connection)
        : job_(std::move(job)), connection_(std::move(connection)) {}
    ~ZipStreamResponse() override { end(false); }

    std::uint64_t contentLength() override { return 0; }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t) override {}
    bool isChunked() override { return true; }
    bool isDone() override { return job_->isDone(); }
    std::map<std::string, std::string> httpHeaders() override {
        const std::string name = FileUtil::getFileName(job_->zipPath());
        return {{"Content-Type", ShareFileResponse::contentTypeFor(name)},
                {"X-Content-Type-Options", "nosniff"},
                {"Content-Disposition", ShareFileResponse::contentDisposition(name)}};
    }

    ResponseData readDataOfLength(std::uint32_t length) override {
        if (!started_) {
            // Started at the first read, so that a HEAD request makes nothing.
            started_ = true;
            std::weak_ptr<HTTPResponseConnection> connection = connection_;
            HTTPResponse* self = this;
            if (!beginSending(*job_, [connection, self] {
                    if (auto c = connection.lock())
                        c->responseHasAvailableData(self);
                })) {
                abort();
                return nullptr;
            }
            sending_ = true;
        }
        auto data = job_->take(length);
        if (data) {
            offset_ += data->size();
            if (job_->isDone())
                end(true);
        } else if (job_->hasFailed()) {
            abort();
        }
        return data;
    }
    void connectionDidClose() override { end(false); }
    double bodyWriteTimeout() override { return stallSeconds(); }

private:
    void abort() {
        if (auto c = connection_.lock())
            c->responseDidAbort(this);
    }
    void end(bool whole) {
        if (!sending_)
            return;
        sending_ = false;
        job_->endSending();
        if (whole)
            sent(job_.get());
    }

    std::shared_ptr<Job> job_;
    std::weak_ptr<HTTPResponseConnection> connection_;
    std::uint64_t offset_ = 0;
    bool started_ = false;
    bool sending_ = false;
};

struct Registry {
    // A download may still hold its job at exit: the threads stop before what they use goes. Only the
    // process's end waits for them, and only so long; the window never does.
    ~Registry() {
        for (auto& [guid, job] : jobs)
            job->stop(true);
        std::unique_lock held(lock);
        idle.wait_for(held, std::chrono::seconds(2), [this] { return making == 0; });
    }

    std::mutex lock;
    std::condition_variable idle;
    int making = 0; // archive threads under way
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs;
    platform::foundation::ScopedObserver cancelObserver;
    std::function<ShareZipJobs::Clock::time_point()> now;
    std::chrono::milliseconds stallDeadline{0};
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

double stallSeconds() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    const std::chrono::duration<double> deadline =
        r.stallDeadline.count() > 0 ? std::chrono::duration<double>(r.stallDeadline)
                                    : std::chrono::duration<double>(ShareZipJobs::kStallDeadline);
    return deadline.count();
}

// Whether a job of the guid, asked for from `address`, may run now beside the jobs of other logins:
// a place is free and the address runs no other job, or the job in the way has stalled. With `park`
// that job gives its place up. The registry's lock is held.
bool makeRoom(const Registry& r, std::string_view guid, std::string_view address, bool park) {
    const auto at = std::chrono::steady_clock::now();
    std::size_t running = 0;
    Job* sameAddress = nullptr;
    bool sameAddressStalled = false;
    Job* longestStalled = nullptr;
    Job::Place longest;
    for (auto& [owner, other] : r.jobs) {
        if (owner == guid)
            continue;
        const auto place = other->place(at);
        if (!place.running)
            continue;
        ++running;
        if (other->address() == address) {
            sameAddress = other.get();
            sameAddressStalled = place.stalled;
        } else if (place.stalled && (!longestStalled || place.lastTaken < longest.lastTaken)) {
            longestStalled = other.get();
            longest = place;
        }
    }
    Job* yielding = nullptr;
    if (sameAddress) {
        if (!sameAddressStalled)
            return false;
        yielding = sameAddress;
    } else if (running >= ShareZipJobs::kMaxRunning) {
        if (!longestStalled)
            return false;
        yielding = longestStalled;
    }
    if (park && yielding)
        yielding->park();
    return true;
}

// A download's first read: its job runs if there is room, else it waits parked for a place.
bool beginSending(Job& job, std::function<void()> onData) {
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        if (!job.isWaiting())
            return false;
        const bool room = makeRoom(r, job.guid(), job.address(), true);
        if (!job.enterSending(!room, std::move(onData)))
            return false;
    }
    job.startMaking();
    return true;
}

// A parked job whose client reads takes a place when there is room for it.
bool resume(Job& job) {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    if (!makeRoom(r, job.guid(), job.address(), true))
        return false;
    job.unpark();
    return true;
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

Making::Making() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    ++r.making;
}

Making::~Making() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    --r.making;
    r.idle.notify_all();
}

// A job whose archive went whole is done with.
void sent(const void* job) {
    std::shared_ptr<Job> done;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        for (auto it = r.jobs.begin(); it != r.jobs.end(); ++it)
            if (it->second.get() == job) {
                done = std::move(it->second);
                r.jobs.erase(it);
                break;
            }
    }
}

// Jobs never fetched in their lifetime.
void sweep() {
    const auto at = now();
    std::vector<std::shared_ptr<Job>> old;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        for (auto it = r.jobs.begin(); it != r.jobs.end();) {
            if (it->second->isForgotten(at)) {
                old.push_back(std::move(it->second));
                it = r.jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : old)
        job->stop(true);
}

std::vector<std::shared_ptr<Job>> allJobs() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    std::vector<std::shared_ptr<Job>> jobs;
    for (auto& [guid, job] : r.jobs)
        jobs.push_back(job);
    return jobs;
}

std::shared_ptr<Job> jobOf(std::string_view guid) {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    const auto found = r.jobs.find(guid);
    return found == r.jobs.end() ? nullptr : found->second;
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

bool ShareZipJobs::start(const std::string& guid, const std::string& address,
                         const std::vector<std::string>& paths) {
    if (paths.empty())
        return false;
    observeCancelOnce();
    sweep();
    const auto at = now();
    // In a folder of its own no name is taken; the rule still cuts one made from a long name to fit.
    const std::string zipName =
        freeName(FileUtil::getFileNameNoExtension(FileUtil::getFileName(paths.front())), "zip",
                 [](const std::string&) { return false; });
    const std::string zipPath =
        FileOpertion::getTempDirectory() + "/" + StringUtil::stringWithUUID() + "/" + zipName;
    auto job = std::make_shared<Job>(guid, address, paths, zipPath, at);
    std::shared_ptr<Job> previous;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        if (!makeRoom(r, guid, address, false))
            return false;
        auto& slot = r.jobs[guid];
        previous = std::move(slot);
        slot = job;
    }
    if (previous)
        previous->stop(true);
    return true;
}

std::shared_ptr<HTTPResponse> ShareZipJobs::download(std::string_view guid, std::string_view fullPath,
                                                     std::weak_ptr<HTTPResponseConnection> connection) {
    sweep();
    auto job = jobOf(guid);
    if (!job || job->zipPath() != fullPath || !job->isWaiting() || !hasRoom(guid))
        return nullptr;
    return std::make_shared<ZipStreamResponse>(std::move(job), std::move(connection));
}

bool ShareZipJobs::hasRoom(std::string_view guid) {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    const auto found = r.jobs.find(guid);
    return makeRoom(r, guid, found == r.jobs.end() ? std::string_view() : found->second->address(), false);
}

void ShareZipJobs::removeAll() {
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        jobs.swap(r.jobs);
    }
    for (auto& [guid, job] : jobs)
        job->stop(true);
}

void ShareZipJobs::setStallDeadline(std::chrono::milliseconds deadline) {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.stallDeadline = deadline;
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
    const auto job = jobOf(guid);
    if (!job)
        return std::nullopt;
    return job->snapshot();
}

bool ShareZipJobs::cancel(std::string_view guid) {
    const auto job = jobOf(guid);
    return job && job->cancelWaiting();
}

void ShareZipJobs::cancelAll() {
    for (auto& job : allJobs())
        job->stop(true);
}

bool ShareZipJobs::isArchiveOf(std::string_view guid, std::string_view fullPath) {
    const auto snapshot = status(guid);
    return snapshot && !snapshot->cancelled && !snapshot->failed && !snapshot->zipPath.empty() &&
           snapshot->zipPath == fullPath;
}

bool ShareZipJobs::isMaking() {
    auto& r = registry();
    std::lock_guard lock(r.lock);
    return r.making > 0;
}

} // namespace vx
