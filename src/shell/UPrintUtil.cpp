/*
 * Fills the shared print controller's print info, page-range choice and printing item or page
 * formatter, then shows the print panel, anchored to the bar item on a tablet and on its own on a
 * phone. Each print call fetches the one shared controller again, so settings from an earlier job
 * stay on it unless this call overwrites them. printImage and printPDF set a file as the printing
 * item, while printWeb sets a formatter built from the web view's page. Job names come from the
 * last path component of the URL, or from the caller's title for web pages.
 */
#include "shell/UPrintUtil.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/print/PrintInteractionController.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/WebView.hpp"

namespace vx {

using platform::foundation::LogLevel;
using platform::print::PrintInfo;
using platform::print::PrintInteractionController;

namespace {

// The last component of the URL's path ("manual.pdf" for file:///a/manual.pdf).
std::string jobNameOf(const std::string& url) {
    // A file URL gives its file name directly. Any other text is cut by hand below.
    if (const auto path = platform::print::pathOfFileURL(url))
        return path->filename().string();
    std::string_view text = url;
    text = text.substr(0, text.find_first_of("?#"));
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    // With no slash left, the whole remaining text is the name.
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// The tablet anchors the panel to the bar item; the phone shows it on its own.
void presentPanel(PrintInteractionController& controller, platform::ui::BarButtonItem* item,
                  PrintInteractionController::CompletionHandler completion) {
    if (platform::ui::Application::sharedApplication().isPad())
        controller.presentFromBarButtonItem(item, true, std::move(completion));
    else
        controller.presentAnimated(true, std::move(completion));
}

} // namespace

bool UPrintUtil::isSupportPrint() {
    return PrintInteractionController::sharedPrintController() != nullptr;
}

bool UPrintUtil::canPrintURL(const std::string& url) {
    return PrintInteractionController::canPrintURL(url);
}

void UPrintUtil::printImage(const std::string& url, platform::ui::BarButtonItem* barButtomItem) {
    auto* controller = PrintInteractionController::sharedPrintController();
    if (url.empty() || !controller)
        return;
    PrintInfo info;
    info.outputType = PrintInfo::OutputType::Photo;
    info.jobName = jobNameOf(url);
    controller->setPrintInfo(info);
    // The earlier job's item is cleared before the check. An image that cannot be printed
    // therefore leaves no older file set on the shared controller.
    controller->setPrintingItem(std::nullopt);
    if (!PrintInteractionController::canPrintURL(url))
        return;
    controller->setPrintingItem(url);
    presentPanel(*controller, barButtomItem, nullptr);
}

void UPrintUtil::printPDF(const std::string& url, platform::ui::BarButtonItem* barButtomItem) {
    auto* controller = PrintInteractionController::sharedPrintController();
    // Unlike printImage, this touches nothing on the shared controller when the URL cannot be
    // printed.
    if (url.empty() || !controller || !PrintInteractionController::canPrintURL(url))
        return;
    PrintInfo info;
    info.duplex = PrintInfo::Duplex::LongEdge;
    info.outputType = PrintInfo::OutputType::General;
    info.jobName = jobNameOf(url);
    controller->setPrintInfo(info);
    controller->setShowsPageRange(true);
    controller->setPrintingItem(url);
    presentPanel(*controller, barButtomItem, nullptr);
}

void UPrintUtil::printWeb(const platform::ui::WebView& webView, platform::ui::BarButtonItem* barButtonItem,
                          const std::string& title) {
    auto* controller = PrintInteractionController::sharedPrintController();
    if (!controller) {
        platform::foundation::log(LogLevel::Error, "Couldn't get shared UIPrintInteractionController!");
        return;
    }
    PrintInfo info;
    info.outputType = PrintInfo::OutputType::General;
    info.jobName = title;
    controller->setPrintInfo(info);
    controller->setShowsPageRange(true);
    // The page is printed from the view's HTML and URL through a formatter. No printing item is
    // set here.
    controller->setPrintFormatter(
        platform::print::ViewPrintFormatter::forWebPage(webView.html(), webView.url()));
    presentPanel(*controller, barButtonItem,
                 [](PrintInteractionController&, bool completed, const platform::foundation::Error* error) {
                     // Only a run that ends uncompleted and carries an error is logged. An
                     // uncompleted run without an error is not logged.
                     if (!completed && error)
                         platform::foundation::log(LogLevel::Error,
                                                   "FAILED! due to error in domain " + error->domain +
                                                       " with error code " +
                                                       std::to_string(static_cast<unsigned>(error->code)));
                 });
}

} // namespace vx
