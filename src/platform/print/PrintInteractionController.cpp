/*
 * Runs one print interaction at a time on the main loop. A caller sets either a URL or a
 * formatter, with each setter clearing the other, and then presents. print turns that choice into
 * a PrintJob and submits it through the backend on a worker thread. The worker posts its outcome
 * back to the main loop, where finish clears the presented state, records any error and calls the
 * completion. generation_ is bumped by each submission and each reset, so callbacks posted in an
 * older round are ignored. While a worker runs, print, panelFinished and dismissAnimated do
 * nothing.
 */
#include "platform/print/PrintInteractionController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/print/CupsPrintBackend.hpp"

namespace vx::platform::print {

using foundation::Error;
using foundation::MainLoop;
using foundation::WorkerThread;

PrintInteractionController::PrintInteractionController() : backend_(std::make_shared<CupsPrintBackend>()) {
    // Made first so that it is gone last: a job in flight at exit still posts its answer there.
    MainLoop::main();
}

PrintInteractionController::~PrintInteractionController() {
    // Waits for a job in flight, so its lambda, which holds this, ends before the controller goes.
    if (worker_)
        worker_->join();
}

PrintInteractionController* PrintInteractionController::sharedPrintController() {
    static PrintInteractionController controller;
    return &controller;
}

bool PrintInteractionController::canPrintURL(const std::string& url) {
    const auto path = pathOfFileURL(url);
    // Counts only a file URL to an existing file whose first bytes match a printable type; text
    // and HTML files do not count.
    return path && printableFormatOfFile(*path).has_value();
}

void PrintInteractionController::setBackend(std::shared_ptr<PrintBackend> backend) {
    // Passing null restores a default CUPS backend, so backend_ always holds one.
    backend_ = backend ? std::move(backend) : std::make_shared<CupsPrintBackend>();
}

void PrintInteractionController::setPrintingItem(std::optional<std::string> url) {
    printingItem_ = std::move(url);
    if (printingItem_)
        printFormatter_.reset();
}

void PrintInteractionController::setPrintFormatter(std::optional<ViewPrintFormatter> formatter) {
    printFormatter_ = std::move(formatter);
    if (printFormatter_)
        printingItem_.reset();
}

bool PrintInteractionController::presentAnimated(bool animated, CompletionHandler completion) {
    return present(nullptr, animated, std::move(completion));
}

bool PrintInteractionController::presentFromBarButtonItem(ui::BarButtonItem* item, bool animated,
                                                          CompletionHandler completion) {
    return present(item, animated, std::move(completion));
}

bool PrintInteractionController::present(ui::BarButtonItem* item, bool animated,
                                         CompletionHandler completion) {
    // Refused while already presented or when nothing is set to print; no completion is called
    // then.
    if (presented_ || (!printingItem_ && !printFormatter_))
        return false;
    presented_ = true;
    animated_ = animated;
    anchor_ = item;
    completion_ = std::move(completion);
    lastError_.reset();
    if (panel_) {
        // Not inside the caller's tap: the panel may finish at once.
        MainLoop::main().post([this, generation = generation_] {
            if (generation == generation_ && presented_ && !worker_ && panel_)
                panel_(*this);
        });
    }
    return true;
}

void PrintInteractionController::panelFinished(bool completed, const Error* error) {
    // Ignored once a job is with the worker; the worker's post then reports the outcome instead.
    if (presented_ && !worker_)
        finish(completed, error);
}

std::optional<PrintJob> PrintInteractionController::currentJob(Error& error) const {
    PrintJob job;
    // A URL takes the first branch. A URL that is no file URL, or whose file has no printable
    // type, fails as DocumentUnreadable. A formatter's file beats its text.
    job.info = printInfo_.value_or(PrintInfo{});
    if (printingItem_) {
        const auto path = pathOfFileURL(*printingItem_);
        auto format = path ? printableFormatOfFile(*path) : std::nullopt;
        if (!format) {
            error = printError(DocumentUnreadable, "This document cannot be printed.");
            return std::nullopt;
        }
        job.file = *path;
        job.documentFormat = std::move(*format);
    } else if (printFormatter_ && !printFormatter_->file.empty()) {
        job.file = printFormatter_->file;
        job.documentFormat = printFormatter_->fileFormat;
    } else if (printFormatter_ && !printFormatter_->text.empty()) {
        job.data = printFormatter_->text;
        job.documentFormat = "text/plain";
    } else {
        error = printError(NothingToPrint, "There is nothing to print.");
        return std::nullopt;
    }
    return job;
}

void PrintInteractionController::print() {
    if (!presented_ || worker_)
        return;
    Error error;
    auto job = currentJob(error);
    if (!job) {
        finish(false, &error);
        return;
    }
    // The lambda holds its own shared_ptr to the backend, so a later setBackend or reset does not
    // swap the backend under a running job.
    const std::uint64_t generation = ++generation_;
    worker_ = WorkerThread::start(
        [this, generation, backend = backend_, job = std::move(*job)](WorkerThread&) {
            Error failure;
            const bool completed = backend->submit(job, failure).has_value();
            MainLoop::main().post([this, generation, completed, failure] {
                // A reset after this job started has bumped generation_ and already joined the
                // worker, so the stale result is dropped.
                if (generation != generation_)
                    return;
                if (worker_) {
                    // The worker is joined and cleared before finish, so print and the panel calls
                    // accept work again once the completion runs.
                    worker_->join();
                    worker_.reset();
                }
                finish(completed, completed ? nullptr : &failure);
            });
        },
        "print job");
}

void PrintInteractionController::dismissAnimated(bool) {
    if (!presented_ || worker_)
        return;
    finish(false, nullptr);
}

void PrintInteractionController::finish(bool completed, const Error* error) {
    presented_ = false;
    anchor_ = nullptr;
    if (error)
        lastError_ = *error;
    // The completion is moved out and cleared before it runs, so it fires at most once per
    // presentation and may present again from inside itself.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion)
        completion(*this, completed, error);
}

void PrintInteractionController::reset() {
    // Joins any running job first; its posted callback then finds a newer generation and does
    // nothing.
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    ++generation_;
    backend_ = std::make_shared<CupsPrintBackend>();
    panel_ = nullptr;
    printInfo_.reset();
    printingItem_.reset();
    printFormatter_.reset();
    showsPageRange_ = false;
    presented_ = false;
    animated_ = false;
    anchor_ = nullptr;
    completion_ = nullptr;
    lastError_.reset();
}

} // namespace vx::platform::print
