/*
 * Runs an inotify watch on a reader thread that polls the inotify descriptor and an eventfd used
 * only to wake it for stopping. The reader drains events into two flags and throttles content
 * changes to about one report a second. It posts at most one report at a time through the caller's
 * poster. The reader and posted tasks share a Shared block: its alive flag silences late tasks,
 * and its mutex keeps draining and clearing the pending flag together.
 */
#include "platform/fswatch/FolderWatch.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vx::platform::fswatch {

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kContentEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
// A file being written changes many times a second: its size is reported about once a second.
constexpr auto kContentPeriod = std::chrono::seconds(1);

struct Queued {
    bool entries = false;
    bool contents = false;
};

// Reads every event queued now: whether one changed the list of entries, and one an entry's content.
Queued readQueuedEvents(int inotifyFd) {
    alignas(inotify_event) char buffer[4096];
    Queued queued;
    for (;;) {
        ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so once the queue is empty the read fails instead of
        // waiting, which ends the drain.
        if (got <= 0)
            return queued;
        for (char* at = buffer; at < buffer + got;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            // An overflow means events were dropped, so it counts as a change to the entries.
            if (event->mask & (kEntryEvents | IN_Q_OVERFLOW))
                queued.entries = true;
            if (event->mask & kContentEvents)
                queued.contents = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
}
} // namespace

struct FolderWatch::Shared {
    Task onChange;
    std::atomic<bool> alive{true};
    std::mutex mutex; // reading the events and the pending flag go together
    bool pending = false;
};

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder, Task onChange,
                                                Poster post, int* errorNumber, Watched watched) {
    auto fail = [&](int inotifyFd, int wakeFd) -> std::unique_ptr<FolderWatch> {
        // errno is saved first because close may overwrite it.
        int saved = errno;
        if (wakeFd >= 0)
            ::close(wakeFd);
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (errorNumber)
            *errorNumber = saved;
        return nullptr;
    };
    if (folder.empty() || !onChange || !post) {
        errno = EINVAL;
        return fail(-1, -1);
    }
    int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0)
        return fail(-1, -1);
    const std::uint32_t events = kEntryEvents | (watched == Watched::EntriesAndContents ? kContentEvents : 0);
    // IN_ONLYDIR makes a path that is not a folder fail here.
    if (::inotify_add_watch(inotifyFd, folder.c_str(), events | IN_ONLYDIR) < 0)
        return fail(inotifyFd, -1);
    int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return fail(inotifyFd, -1);
    auto shared = std::make_shared<Shared>();
    shared->onChange = std::move(onChange);
    std::unique_ptr<FolderWatch> watch(
        new FolderWatch(std::move(shared), inotifyFd, wakeFd, std::move(post)));
    // The thread starts only once the object exists, and stop() joins it before the object goes,
    // so the raw pointer stays valid.
    watch->reader_ = std::thread([w = watch.get()] { w->readLoop(); });
    return watch;
}

FolderWatch::FolderWatch(std::shared_ptr<Shared> shared, int inotifyFd, int wakeFd, Poster post)
    : shared_(std::move(shared)), inotifyFd_(inotifyFd), wakeFd_(wakeFd), post_(std::move(post)) {}

FolderWatch::~FolderWatch() {
    stop();
}

void FolderWatch::stop() {
    if (!shared_)
        return;
    // Posted tasks hold their own Shared and check this flag, so none runs onChange afterwards.
    shared_->alive = false;
    std::uint64_t one = 1;
    // The eventfd write wakes a poll that may be waiting with no timeout. The descriptors close
    // only after the join, so the reader never polls a closed one. Resetting shared_ makes a
    // second call return at once.
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    if (reader_.joinable())
        reader_.join();
    ::close(inotifyFd_);
    ::close(wakeFd_);
    inotifyFd_ = wakeFd_ = -1;
    shared_.reset();
}

void FolderWatch::readLoop() {
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    bool contentsPending = false;
    Clock::time_point contentsDue{};
    Clock::time_point lastContentsReport{};
    while (shared_->alive) {
        int timeout = -1;
        // While a content report waits, poll times out at its due time, rounded up and never
        // negative: due in 299.2 ms gives 300, and overdue gives 0.
        if (contentsPending)
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(contentsDue - Clock::now()).count()));
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        bool post = false;
        {
            std::lock_guard lock(shared_->mutex);
            const Queued queued = readQueuedEvents(inotifyFd_);
            const auto now = Clock::now();
            if (queued.contents && !contentsPending) {
                contentsPending = true;
                // The due time is one period after the last content report. A last report at 10.0
                // s and a write at 10.4 s make it due at 11.0 s; a write at 12.0 s is due at once.
                contentsDue = std::max(now, lastContentsReport + kContentPeriod);
            }
            // An entry change reports at once and absorbs any waiting content report, restarting
            // its period.
            if (queued.entries || (contentsPending && now >= contentsDue)) {
                if (contentsPending) {
                    contentsPending = false;
                    lastContentsReport = now;
                }
                // Posts only when no report is already waiting; the waiting one will cover this
                // change.
                post = !std::exchange(shared_->pending, true);
            }
        }
        // One report waits on the loop at a time. When it runs it takes the events still queued,
        // so every change made before it is part of it, even one this thread has not read yet.
        if (post) {
            // The task copies the descriptor number. Because stop() runs on the same loop, a task
            // that still finds alive true runs before the descriptor is closed.
            post_([shared = shared_, fd = inotifyFd_] {
                if (!shared->alive)
                    return;
                {
                    std::lock_guard lock(shared->mutex);
                    readQueuedEvents(fd);
                    shared->pending = false;
                }
                shared->onChange();
            });
        }
    }
}

} // namespace vx::platform::fswatch
