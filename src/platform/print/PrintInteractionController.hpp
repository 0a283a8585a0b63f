#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/print/PrintFormatter.hpp"
#include "platform/print/PrintInfo.hpp"
#include "platform/print/PrintJob.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::platform::foundation {
class WorkerThread;
}
namespace vx::platform::ui {
class BarButtonItem;
}

namespace vx::platform::print {

// The print panel: what to print (a file URL or a web view's formatter) and how (the print info)
// are set, the panel is presented, and the user prints or cancels. Printing sends the job on a
// worker thread so that a slow print service never holds the main thread; the completion handler
// runs on the main thread with whether the job was handed over and, if not, why. Main thread.
class PrintInteractionController {
public:
    using CompletionHandler =
        std::function<void(PrintInteractionController&, bool completed, const foundation::Error* error)>;

    // The one controller; always there on this system (whether a printer answers is known only
    // when a job is sent).
    static PrintInteractionController* sharedPrintController();

    // Whether the file (a file URL or a full path) is a document the print service takes as it is.
    static bool canPrintURL(const std::string& url);

    // Jobs go to CUPS unless another backend is given (hosts and tests); null restores CUPS.
    void setBackend(std::shared_ptr<PrintBackend> backend);

    // What a presentation shows, set once by the program: the desktop's print dialog in a window
    // (it ends with panelFinished), or, without one, sending the job to the default queue at once.
    // None (tests) leaves the panel up for print() and dismissAnimated(). Runs on the main loop
    // after presentation.
    using Panel = std::function<void(PrintInteractionController&)>;
    void setPanel(Panel panel) { panel_ = std::move(panel); }
    static Panel sendAtOnce() {
        return [](PrintInteractionController& controller) { controller.print(); };
    }
    // The shown panel is done: the job went out, was cancelled (no error) or failed.
    void panelFinished(bool completed, const foundation::Error* error);

    const std::optional<PrintInfo>& printInfo() const { return printInfo_; }
    void setPrintInfo(std::optional<PrintInfo> info) { printInfo_ = std::move(info); }
    // A file URL or a full path; setting it clears the formatter and the other way round.
    const std::optional<std::string>& printingItem() const { return printingItem_; }
    void setPrintingItem(std::optional<std::string> url);
    const std::optional<ViewPrintFormatter>& printFormatter() const { return printFormatter_; }
    void setPrintFormatter(std::optional<ViewPrintFormatter> formatter);
    bool showsPageRange() const { return showsPageRange_; }
    void setShowsPageRange(bool shows) { showsPageRange_ = shows; }

    // Shows the panel, on its own or anchored to a bar item (the tablet). False, showing nothing,
    // when there is nothing to print or the panel is already up.
    bool presentAnimated(bool animated, CompletionHandler completion);
    bool presentFromBarButtonItem(ui::BarButtonItem* item, bool animated, CompletionHandler completion);
    bool isPresented() const { return presented_; }
    bool wasPresentedAnimated() const { return animated_; }
    ui::BarButtonItem* anchorItem() const { return anchor_; }

    // The user's choices in the panel. Print sends the job (the panel stays until it is handed
    // over or refused); cancel closes the panel with completed = false and no error.
    void print();
    void dismissAnimated(bool animated);
    bool isPrinting() const { return static_cast<bool>(worker_); }
    // Why the last job failed, for the panel to show; cleared by the next presentation.
    const std::optional<foundation::Error>& lastError() const { return lastError_; }
    // The job that print() sends now, from the item or formatter and the print info.
    std::optional<PrintJob> currentJob(foundation::Error& error) const;

    // Back to a fresh controller (tests); waits for a job in flight.
    void reset();

    ~PrintInteractionController();

private:
    PrintInteractionController();
    bool present(ui::BarButtonItem* item, bool animated, CompletionHandler completion);
    void finish(bool completed, const foundation::Error* error);

    std::shared_ptr<PrintBackend> backend_;
    Panel panel_;
    std::optional<PrintInfo> printInfo_;
    std::optional<std::string> printingItem_;
    std::optional<ViewPrintFormatter> printFormatter_;
    bool showsPageRange_ = false;
    bool presented_ = false;
    bool animated_ = false;
    ui::BarButtonItem* anchor_ = nullptr;
    CompletionHandler completion_;
    std::optional<foundation::Error> lastError_;
    std::shared_ptr<foundation::WorkerThread> worker_;
    std::uint64_t generation_ = 0;
};

} // namespace vx::platform::print
