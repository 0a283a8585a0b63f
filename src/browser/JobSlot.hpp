#pragma once

#include "browser/jobs/JobProgress.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vx::browser {

// One job at a time for a screen, through the job runner: starting a job cancels the running one,
// and the new one's work begins only after the old one's has returned (two jobs never touch the
// same items at once). The running job's progress reaches the main thread coalesced; each job
// answers on the main thread while the slot lives, a cancelled one too, so that what it began is
// always finished there.
class JobSlot {
public:
    struct Figures {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    // Main thread: the running job's figures moved.
    using Shown = std::function<void(Figures)>;
    // Main thread: a job threw (its message); instead of its answer.
    using Failed = std::function<void(const std::string&)>;
    // On the worker, each time the job's figure moves; sees only the job's progress.
    using Probe = std::function<void(const JobProgress&)>;

    explicit JobSlot(Shown shown = {}, Failed failed = {})
        : shown_(std::move(shown)), failed_(std::move(failed)) {}
    ~JobSlot() { cancel(); }
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;

    // Runs `work(worker, progress)` on a worker; `done(result)` on the main thread. `box` is the
    // showing of the busy box the job put up, told by answeringBox() while its answer runs.
    template <class Work, class Done>
    void start(std::string name, Work work, Done done, std::optional<std::uint64_t> box = std::nullopt) {
        using Result = std::invoke_result_t<Work&, platform::foundation::WorkerThread&, JobProgress&>;
        struct Outcome {
            std::optional<Result> value;
            std::string error;
        };
        cancel();
        auto body = [probe = probe_,
                     work = std::move(work)](platform::dispatch::JobContext<Figures>& context) mutable {
            JobProgress progress;
            progress.onChange([&context, &progress, &probe] {
                if (probe)
                    probe(progress);
                context.progress({progress.done(), progress.total()});
            });
            Outcome outcome;
            try {
                outcome.value.emplace(work(*platform::foundation::WorkerThread::current(), progress));
            } catch (const std::exception& e) {
                outcome.error = e.what();
            } catch (...) {
                outcome.error = "unknown failure";
            }
            return outcome;
        };
        auto handler = std::make_shared<Done>(std::move(done));
        auto answer = [this, box, handler](bool cancelled) {
            return [this, box, cancelled, handler](Outcome outcome) {
                --due_;
                struct Restore {
                    JobSlot& slot;
                    std::optional<std::uint64_t> wasBox;
                    bool wasCancelled;
                    ~Restore() {
                        slot.answering_ = wasBox;
                        slot.answeringCancelled_ = wasCancelled;
                    }
                } restore{*this, std::exchange(answering_, box),
                          std::exchange(answeringCancelled_, cancelled)};
                if (outcome.value)
                    (*handler)(std::move(*outcome.value));
                else if (failed_)
                    failed_(outcome.error);
            };
        };
        ++due_;
        // A cancelled predecessor may still be finishing its item.
        current_ =
            platform::dispatch::startJobAfter<Figures>(current_, alive_, std::move(name), std::move(body),
                                                       {.reply = answer(false),
                                                        .progress =
                                                            [this](Figures figures) {
                                                                if (shown_)
                                                                    shown_(figures);
                                                            },
                                                        .discarded = answer(true)});
    }

    // The running job stops; its answer still comes, telling it was cancelled.
    void cancel() { current_.cancel(); }
    // The last job started has not answered yet.
    bool isRunning() const { return current_ && !current_.isCancelled() && due_ > 0; }
    // Some job, perhaps a cancelled one, has not answered yet.
    bool busy() const { return due_ > 0; }
    // While a job's answer runs: the showing of the busy box it put up.
    std::optional<std::uint64_t> answeringBox() const { return answering_; }
    // While a job's answer runs: the job was cancelled (its result may be partial).
    bool answerIsCancelled() const { return answeringCancelled_; }
    // Set before a job starts (tests watch the worker with it).
    void setProbe(Probe probe) { probe_ = std::move(probe); }

private:
    Shown shown_;
    Failed failed_;
    Probe probe_;
    platform::dispatch::Job current_;
    int due_ = 0;
    std::optional<std::uint64_t> answering_;
    bool answeringCancelled_ = false;
    // Answers run while this lives.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace vx::browser
