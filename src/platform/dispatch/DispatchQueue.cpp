#include "platform/dispatch/DispatchQueue.hpp"

#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::platform::dispatch {

namespace {

// Never destroyed: queues may still be in use while static objects are torn down. At exit the
// context is stopped so that no new task starts once the process is going away.
struct Pool {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;

    Pool() {
        // Blocking cross-queue calls hold a thread while they wait, so keep a few spare ones even
        // on small machines.
        unsigned count = std::max(8u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            threads.emplace_back([this] { io.run(); });
            threads.back().detach();
        }
    }
};

Pool& pool() {
    static Pool* instance = [] {
        auto* p = new Pool;
        std::atexit([] { pool().io.stop(); });
        return p;
    }();
    return *instance;
}

} // namespace

asio::io_context& DispatchQueue::context() { return pool().io; }

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), strand_(asio::make_strand(context().get_executor())) {}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label)));
}

void DispatchQueue::async(std::function<void()> task) { asio::post(strand_, std::move(task)); }

void DispatchQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    asio::post(strand_, [&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (failure)
        std::rethrow_exception(failure);
}

struct DispatchTimer::State {
    explicit State(const DispatchQueue::Strand& strand) : timer(strand) {}
    asio::steady_timer timer;
    // Bumped by every schedule and cancel; a firing whose generation is stale does nothing, which
    // covers a handler already queued when cancel() ran.
    std::atomic<std::uint64_t> generation{0};
};

DispatchTimer::DispatchTimer(Queue queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>(queue_->strand())) {}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::schedule(std::chrono::steady_clock::duration delay, std::function<void()> handler) {
    auto generation = ++state_->generation;
    state_->timer.expires_after(delay);
    std::weak_ptr<State> weak = state_;
    state_->timer.async_wait(asio::bind_executor(
        queue_->strand(), [weak, generation, handler = std::move(handler)](const std::error_code& ec) {
            auto state = weak.lock();
            if (ec || !state || state->generation != generation)
                return;
            handler();
        }));
}

void DispatchTimer::schedule(double seconds, std::function<void()> handler) {
    schedule(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(std::max(0.0, seconds))),
             std::move(handler));
}

void DispatchTimer::cancel() {
    ++state_->generation;
    state_->timer.cancel();
}

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::async(const Queue& queue, std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->pending;
    }
    queue->async([state = state_, task = std::move(task)] {
        struct Leave {
            State& s;
            ~Leave() {
                std::lock_guard lock(s.mutex);
                if (--s.pending == 0)
                    s.idle.notify_all();
            }
        } leave{*state};
        task();
    });
}

void DispatchGroup::wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->pending == 0; });
}

} // namespace vx::platform::dispatch
