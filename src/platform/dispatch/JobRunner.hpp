#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace vx::platform::dispatch {

class DispatchQueue;

// The one way screens hand work to a worker: the work runs on a worker thread of its own and sees
// only what it was given; what it reports and answers reaches the main thread, and there only while
// its owner lives and nobody cancelled the job. So a worker never reads or writes a screen's state,
// and a screen never checks which of its jobs a late answer belongs to.

struct NoProgress {};

namespace detail {
// What the job's handle, its worker and its answers on their way share.
struct JobCore {
    JobCore(std::weak_ptr<void> owner, std::string name) : owner(std::move(owner)), name(std::move(name)) {}

    // Main thread: answers may still run.
    bool live() const { return !cancelled.load() && !owner.expired(); }
    // Main thread, once the worker has started: the core keeps its handle until the work ends.
    void hold(std::shared_ptr<foundation::WorkerThread> started);
    // On the worker, once the answer is on its way: the work has ended, and the worker lets its own
    // handle go, so that its thread ends by itself and no other thread ever joins it.
    void end();

    const std::weak_ptr<void> owner;
    const std::string name;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<foundation::WorkerThread> worker; // from hold() to end()
    bool held = false;
    bool ended = false;
};

// The newest progress not yet shown; one delivery is on its way to the main thread while it is set.
template <class Progress> struct ProgressSlot {
    explicit ProgressSlot(std::function<void(Progress)> show) : show(std::move(show)) {}
    const std::function<void(Progress)> show;
    std::mutex mutex;
    std::optional<Progress> latest;
};

// Runs the test gate, if one is set, on the worker before the job's work.
void passGate(const std::shared_ptr<JobCore>& core);

// Queues `task` on `queue`; out of line, as the queue's header brings Asio, seconds to compile in
// every screen that starts a job.
void queueTask(DispatchQueue& queue, std::function<void()> task, std::string name);

template <class Result> struct ReplyOf { using type = std::function<void(Result)>; };
template <> struct ReplyOf<void> { using type = std::function<void()>; };
} // namespace detail

// What the work sees on its worker.
template <class Progress = NoProgress> class JobContext {
public:
    JobContext(std::shared_ptr<detail::JobCore> core, std::shared_ptr<detail::ProgressSlot<Progress>> slot,
               foundation::WorkerThread& worker)
        : core_(std::move(core)), slot_(std::move(slot)), worker_(worker) {}

    bool isCancelled() const { return worker_.isCancelled(); }
    std::stop_token stopToken() const { return worker_.stopToken(); }

    // Reports may come faster than the main thread shows them: the newest replaces one not yet
    // shown, so the main loop runs at most one progress task per job at a time.
    void progress(Progress value) {
        if (!slot_->show)
            return;
        bool post = false;
        {
            std::lock_guard lock(slot_->mutex);
            post = !slot_->latest.has_value();
            slot_->latest = std::move(value);
        }
        if (!post)
            return;
        foundation::MainLoop::main().post(
            [core = core_, slot = slot_] {
                std::optional<Progress> shown;
                {
                    std::lock_guard lock(slot->mutex);
                    shown.swap(slot->latest);
                }
                if (shown && core->live())
                    slot->show(std::move(*shown));
            },
            core_->name);
    }

private:
    std::shared_ptr<detail::JobCore> core_;
    std::shared_ptr<detail::ProgressSlot<Progress>> slot_;
    foundation::WorkerThread& worker_;
};

// The answers of a job, each run on the main thread while the owner lives.
template <class Result, class Progress = NoProgress> struct JobReplies {
    // The work's result, unless the job was cancelled.
    typename detail::ReplyOf<Result>::type reply = {};
    // The newest progress (coalesced), until the job is cancelled.
    std::function<void(Progress)> progress = {};
    // Instead of the reply when the job was cancelled after its work began: undoes what the work
    // made (temporary files, say). Empty: a cancelled job answers nothing.
    typename detail::ReplyOf<Result>::type discarded = {};
    // Instead of the reply when the work threw (the message), unless cancelled. Empty: only logged.
    foundation::ReplyFailure failed = {};
};

// The main thread's handle on a job. Dropping it neither cancels nor waits: the owner's going is
// what silences a job that nobody cancelled. A screen that goes cancels its jobs and leaves: what a
// job's work uses, it owns, and its answers never reach a screen that is gone.
class Job {
public:
    Job() = default;
    explicit Job(std::shared_ptr<detail::JobCore> core) : core_(std::move(core)) {}

    // The work sees it (isCancelled, its stop token, WorkerThread::currentIsCancelled); from then on
    // no reply or progress runs, only `discarded`. Any thread.
    void cancel();
    bool isCancelled() const { return core_ && core_->cancelled.load(); }
    // The work has returned and its answer is on its way (true for an empty handle).
    bool isFinished() const;
    // Waits for the work to return (a job that must not overlap its predecessor, say). Off the main
    // thread only: the window never waits for a worker's item, and asking there ends the process.
    void join();
    explicit operator bool() const { return core_ != nullptr; }
    const std::string& name() const;

private:
    std::shared_ptr<detail::JobCore> core_;
};

// An owner that never goes, for answers with no screen to outlive (a helper's callback).
std::weak_ptr<void> unowned();

// Tests hold jobs here: `gate(job)` runs on the worker before each job's work. Empty: none.
void setJobGate(std::function<void(const Job& job)> gate);

// Starts `work(context)` on a new worker thread, on the post-and-reply helper; its answers go to
// `replies` on the main thread while `owner` lives (an empty owner: none of them runs).
template <class Progress = NoProgress, class Work>
Job startJob(std::weak_ptr<void> owner, std::string name, Work work,
             JobReplies<std::invoke_result_t<Work&, JobContext<Progress>&>, Progress> replies = {}) {
    using Result = std::invoke_result_t<Work&, JobContext<Progress>&>;
    auto core = std::make_shared<detail::JobCore>(owner, name);
    auto slot = std::make_shared<detail::ProgressSlot<Progress>>(std::move(replies.progress));
    auto bodyOf = [core, slot, work = std::move(work)](foundation::WorkerThread& worker) mutable {
        detail::passGate(core);
        JobContext<Progress> context(core, slot, worker);
        return work(context);
    };
    foundation::ReplyFailure failed;
    if (replies.failed)
        failed = [core, failed = std::move(replies.failed)](const std::string& message) {
            if (!core->cancelled.load())
                failed(message);
        };
    std::shared_ptr<foundation::WorkerThread> worker;
    if constexpr (std::is_void_v<Result>) {
        worker = foundation::postTaskAndReply(
            std::move(owner), std::move(bodyOf),
            [core, reply = std::move(replies.reply), discarded = std::move(replies.discarded)] {
                if (!core->cancelled.load()) {
                    if (reply)
                        reply();
                } else if (discarded) {
                    discarded();
                }
            },
            std::move(name), std::move(failed), [core] { core->end(); });
    } else {
        worker = foundation::postTaskAndReply(
            std::move(owner), std::move(bodyOf),
            [core, reply = std::move(replies.reply),
             discarded = std::move(replies.discarded)](Result result) {
                if (!core->cancelled.load()) {
                    if (reply)
                        reply(std::move(result));
                } else if (discarded) {
                    discarded(std::move(result));
                }
            },
            std::move(name), std::move(failed), [core] { core->end(); });
    }
    core->hold(std::move(worker));
    return Job(std::move(core));
}

// As startJob, but the work begins only once `previous`'s has returned (two jobs never touch the same
// items at once). The wait is on the new job's worker, never on the main thread.
template <class Progress = NoProgress, class Work>
Job startJobAfter(Job previous, std::weak_ptr<void> owner, std::string name, Work work,
                  JobReplies<std::invoke_result_t<Work&, JobContext<Progress>&>, Progress> replies = {}) {
    return startJob<Progress>(
        std::move(owner), std::move(name),
        [previous = std::move(previous), work = std::move(work)](JobContext<Progress>& context) mutable {
            previous.join();
            return work(context);
        },
        std::move(replies));
}

// The job runner's serial queue of that name, made at first use and kept for the process's life:
// work that must take turns (one decoder at a time) goes there, and no screen owns a queue whose end
// would wait for its work. `ownThread`: a queue with a thread of its own (for the first use only).
DispatchQueue& serialQueue(const std::string& name, bool ownThread = false);

// Work that takes its turn on a serial queue (one picture decoded at a time, in the order asked):
// `work()` runs there unless the owner went before its turn, and `reply(result)` on the main thread
// while the owner lives, which it keeps alive meanwhile.
template <class Work, class Reply>
void queueJob(DispatchQueue& queue, std::weak_ptr<void> owner, std::string name, Work work, Reply reply) {
    detail::queueTask(
        queue,
        [owner, name, work = std::move(work), reply = std::move(reply)] {
            if (owner.expired())
                return;
            auto result = std::make_shared<std::invoke_result_t<const Work&>>(work());
            foundation::MainLoop::main().post(
                [owner, reply, result] {
                    if (const auto alive = owner.lock())
                        reply(std::move(*result));
                },
                name);
        },
        name);
}

} // namespace vx::platform::dispatch
