#pragma once

#include "platform/foundation/WorkerThread.hpp"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace vx::platform::foundation {

// What an owner of replies holds: replies addressed to it run only while it lives. Destroying it (or
// calling reset()) drops every reply still on its way, so work that ends after its screen is gone
// touches nothing. Main thread only.
class ReplyOwner {
public:
    ReplyOwner() = default;
    ReplyOwner(const ReplyOwner&) = delete;
    ReplyOwner& operator=(const ReplyOwner&) = delete;

    std::weak_ptr<void> token() const { return alive_; }
    // Drops the replies of everything posted so far; later posts reply as usual.
    void reset() { alive_ = std::make_shared<char>(); }

private:
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Why work ended without a result: the message of what it threw.
using ReplyFailure = std::function<void(const std::string& message)>;

namespace detail {
// The work answers the reply to post, bound to its result.
using BoundWork = std::function<std::function<void()>(WorkerThread&)>;
std::shared_ptr<WorkerThread> postTaskAndReply(std::weak_ptr<void> owner, BoundWork work,
                                               ReplyFailure failed, std::string name,
                                               std::function<void()> ended);
} // namespace detail

// Runs `work(worker)` on a new worker thread, then `reply(result)` (or `reply()` for void work) on the
// main loop, unless `owner` has expired by the time the reply would run. Work that throws is logged
// under `name` and no reply runs; `failed`, when given, is told the message on the main loop instead
// (with the same owner check). Keep the answered handle while the work runs: dropping it cancels and
// joins, and cancel() is how the owner stops the work. `ended`, when given, runs on the worker once
// the reply (or the failure) is on its way, whatever the work did.
template <class Work, class Reply>
std::shared_ptr<WorkerThread> postTaskAndReply(std::weak_ptr<void> owner, Work work, Reply reply,
                                               std::string name = {}, ReplyFailure failed = {},
                                               std::function<void()> ended = {}) {
    using Result = std::invoke_result_t<Work&, WorkerThread&>;
    auto sharedReply = std::make_shared<Reply>(std::move(reply));
    auto sharedWork = std::make_shared<Work>(std::move(work));
    detail::BoundWork bound = [sharedWork, sharedReply](WorkerThread& worker) -> std::function<void()> {
        if constexpr (std::is_void_v<Result>) {
            (*sharedWork)(worker);
            return [sharedReply] { (*sharedReply)(); };
        } else {
            auto result = std::make_shared<Result>((*sharedWork)(worker));
            return [sharedReply, result] { (*sharedReply)(std::move(*result)); };
        }
    };
    return detail::postTaskAndReply(std::move(owner), std::move(bound), std::move(failed), std::move(name),
                                    std::move(ended));
}

} // namespace vx::platform::foundation
