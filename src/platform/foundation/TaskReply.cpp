/*
 * Runs bound work on a new worker thread and brings its outcome back to the main loop. The work
 * answers a reply closure, which is posted to MainLoop::main() and runs only if the owner's weak
 * token still locks there. A throw is logged, and when a failure callback exists its message is
 * posted under the same owner check.
 */
#include "platform/foundation/TaskReply.hpp"

#include "platform/foundation/GuardedTask.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <exception>

namespace vx::platform::foundation::detail {
namespace {
// Rethrows the captured exception to read its what(); anything not derived from std::exception
// gets a fixed text.
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "something that is not an exception";
    }
}
} // namespace

std::shared_ptr<WorkerThread> postTaskAndReply(std::weak_ptr<void> owner, BoundWork work,
                                               ReplyFailure failed, std::string name,
                                               std::function<void()> ended) {
    return WorkerThread::start(
        [owner = std::move(owner), work = std::move(work), failed = std::move(failed), name,
         ended = std::move(ended)](WorkerThread& worker) {
            // The destructor runs `ended` on every exit from the lambda, both early returns after
            // a throw included, and always after the reply or failure is posted.
            struct AtEnd {
                const std::function<void()>& ended;
                ~AtEnd() {
                    if (ended)
                        ended();
                }
            } atEnd{ended};
            std::function<void()> reply;
            try {
                reply = work(worker);
            } catch (...) {
                logCurrentException(name.empty() ? std::string("posted work") : "work " + name);
                if (!failed)
                    return;
                // Still inside the catch block, so std::current_exception() is the caught
                // exception.
                std::string message = messageOf(std::current_exception());
                MainLoop::main().post(
                    [owner, failed, message] {
                        if (owner.lock())
                            failed(message);
                    },
                    name);
                return;
            }
            // The owner is checked on the main thread, where it is destroyed, so it cannot go
            // between the check and the reply.
            MainLoop::main().post(
                [owner, reply = std::move(reply)] {
                    if (owner.lock())
                        reply();
                },
                name);
        },
        name);
}

} // namespace vx::platform::foundation::detail
