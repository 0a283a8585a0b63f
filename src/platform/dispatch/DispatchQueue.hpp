#pragma once

#include "platform/dispatch/Queue.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/execution/blocking.hpp>
#include <asio/execution/execute.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/require.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace vx::platform::dispatch {

// A serial queue: tasks run one at a time, in submission order, on a small shared thread pool.
// It is an Asio strand of the process-wide io_context, so readiness waits and timers bound to
// executor() run serialised with the queue's tasks. Objects that belong to a queue check isCurrent()
// at their entry points (ThreadCheck.hpp).
class DispatchQueue {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    static std::shared_ptr<DispatchQueue> create(std::string label);

    // A queue that runs on a thread of its own instead of the shared pool, with its own event loop
    // for the descriptors and timers bound to executor(). For a busy queue whose tasks mostly queue
    // further tasks onto itself: each hand-over stays on that thread rather than waking a pool
    // thread. A task blocked in sync() holds that thread only, never a pool one. The loop's one
    // thread serialises everything on it, so its tasks and handlers go to the loop itself, without
    // a strand's locking and hand-overs.
    static std::shared_ptr<DispatchQueue> createWithOwnThread(std::string label);

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return *label_; }

    // What handlers are bound to so that they run serialised with the queue's tasks: the strand,
    // or the loop of a queue with a thread of its own (where a strand would order them apart from
    // the tasks, which go to the loop directly).
    asio::any_io_executor executor() const;
    // As executor(), with its own type, for hot paths that bind a handler per wait: f(executor).
    template <class F> decltype(auto) withExecutor(F&& f) const {
        if (loop_)
            return f(loop_->io.get_executor());
        return f(strand_);
    }
    // The event loop's own executor, for the I/O objects whose waits bind to executor().
    asio::io_context::executor_type contextExecutor() const { return strand_.get_inner_executor(); }

    // A task that throws is logged under `name` (else the queue's label) and the queue goes on.
    void async(std::function<void()> task, std::string name = {});
    // As async, for the queue's own hot paths: the callable is queued as it is, not wrapped in a
    // std::function, which costs an allocation per task once it holds more than a pointer or two.
    template <class F> void post(F&& task) {
        submit([label = label_, task = std::forward<F>(task)]() mutable {
            try {
                task();
            } catch (...) {
                logFailedTask(*label);
            }
        });
    }

    // Runs the task on the queue and waits for it; runs it inline when already on the queue, so a
    // queue that syncs onto itself does not deadlock. Exceptions thrown by the task reach the caller.
    void sync(const std::function<void()>& task);

    template <class F> std::invoke_result_t<F> syncValue(F&& f) {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // True while the calling thread runs one of this queue's tasks (or a handler bound to executor()).
    bool isCurrent() const {
        return loop_ ? loopOfThisThread_ == loop_.get() : strand_.running_in_this_thread();
    }

    bool hasOwnThread() const { return loop_ != nullptr; }

    // The io_context whose threads run every queue but those with a thread of their own.
    static asio::io_context& context();

    // Stops the shared pool and the queues' own threads and waits up to `bound` for them to leave
    // their loops (called from a task, for the others): what is under way ends, with the rest of a
    // queue's batch already begun; other tasks never run. For the end of a program, before exit
    // tears down the libraries that tasks use. False when one still runs: the process must then
    // not tear its libraries down under it.
    static bool stopAllAndWait(std::chrono::steady_clock::duration bound);

private:
    // Owned jointly by its queue and its thread: the thread keeps it until its loop has returned, so
    // the last reference to the queue may be dropped by a task on that very thread.
    struct Loop {
        Loop();
        ~Loop();
        Loop(const Loop&) = delete;
        Loop& operator=(const Loop&) = delete;

        // One thread runs it: posts from that thread skip the locking and wake-ups a shared loop needs.
        asio::io_context io{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};

        // The loop holds what its own thread posts until the handler that posts ends, while posts
        // from other threads join at once: a task that another thread queues after learning of
        // such a post would overtake it. So the loop's own posts are numbered, and a task from
        // elsewhere waits here until those its poster could have known of have run.
        struct Held {
            virtual ~Held() = default;
            virtual void run() = 0;
        };
        template <class F> struct HeldTask final : Held {
            explicit HeldTask(F&& f) : task(std::move(f)) {}
            void run() override { task(); }
            F task;
        };
        struct Waiting {
            std::uint64_t after;
            std::unique_ptr<Held> task;
        };
        std::atomic<std::uint64_t> posted{0}; // written by the loop's thread only
        std::uint64_t ran = 0;                // the loop's thread only, as the rest
        std::deque<Waiting> waiting;
        // Runs the waiting tasks whose turn has come, in order.
        void runWaiting();
    };
    // The loop that the calling thread runs, if it is a queue's own thread: a check asked on every
    // step of a socket's work, cheaper than asking the io_context.
    static inline thread_local const Loop* loopOfThisThread_ = nullptr;
    using LoopPosting = decltype(asio::require(std::declval<asio::io_context::executor_type>(),
                                               asio::execution::blocking.never));

    // Queues a task that handles its own exceptions, in order.
    template <class F> void submit(F&& task) {
        if (!loop_) {
            posting_.execute(std::forward<F>(task));
            return;
        }
        Loop* loop = loop_.get();
        if (loopOfThisThread_ == loop) {
            const std::uint64_t number = loop->posted.load(std::memory_order_relaxed) + 1;
            loop->posted.store(number, std::memory_order_release);
            asio::execution::execute(loopPosting_, [loop, number, task = std::forward<F>(task)]() mutable {
                loop->ran = number;
                task();
                if (!loop->waiting.empty())
                    loop->runWaiting();
            });
            return;
        }
        const std::uint64_t after = loop->posted.load(std::memory_order_acquire);
        asio::execution::execute(loopPosting_, [loop, after, task = std::forward<F>(task)]() mutable {
            if (loop->ran >= after && loop->waiting.empty()) {
                task();
                return;
            }
            using Task = std::decay_t<decltype(task)>;
            loop->waiting.push_back({after, std::make_unique<Loop::HeldTask<Task>>(std::move(task))});
        });
    }

    DispatchQueue(std::string label, std::shared_ptr<Loop> loop);
    // Logs the exception being handled, for a task of the queue labelled so.
    static void logFailedTask(const std::string& label);
    std::shared_ptr<const std::string> label_;
    std::shared_ptr<Loop> loop_; // null on the shared pool
    Strand strand_;              // on a queue with a thread of its own, only its io_context is used
    // The strand as posting needs it (never running a task inline, so order holds), made once:
    // asio::post derives it anew for every task, each step a copy of the strand's shared state.
    using PostingStrand =
        decltype(asio::require(std::declval<const Strand&>(), asio::execution::blocking.never));
    PostingStrand posting_;
    LoopPosting loopPosting_;
};

// A one-shot timer whose handler runs on a queue. cancel() called on that queue guarantees the
// handler does not run afterwards; scheduling again replaces the pending firing.
class DispatchTimer {
public:
    explicit DispatchTimer(Queue queue);
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    void schedule(std::chrono::steady_clock::duration delay, std::function<void()> handler);
    void schedule(double seconds, std::function<void()> handler);
    void cancel();

    // For a timer scheduled over and over with the same handler (a socket's timeout per read):
    // the handler is given once and kept across firings and cancels, so that scheduling makes no
    // copy of it. Scheduling with a handler replaces it: that one is not kept.
    void setStandingHandler(std::function<void()> handler);
    bool hasStandingHandler() const;
    void schedule(std::chrono::steady_clock::duration delay);
    void schedule(double seconds);

    // For a timer scheduled and cancelled only on its queue, but for a cancel while its owner is
    // destroyed (called before any of those): calls on the queue then skip the lock that calls
    // from other threads need, being ordered with the timer's firing by the queue itself.
    void confineToQueue();

private:
    struct State;
    // Takes the state's lock unless the call needs none (a confined timer, on its queue).
    class Guard;
    // Callers hold the state's mutex.
    void scheduleLocked(std::chrono::steady_clock::time_point deadline);
    static void arm(const std::shared_ptr<State>& state, std::chrono::steady_clock::time_point at);
    static void woke(const std::weak_ptr<State>& weak, std::uint64_t wait, const std::error_code& ec);

    Queue queue_;
    std::shared_ptr<State> state_;
};

// Waits for a set of tasks submitted to any queues.
class DispatchGroup {
public:
    DispatchGroup();
    void async(const Queue& queue, std::function<void()> task);
    void wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::platform::dispatch
