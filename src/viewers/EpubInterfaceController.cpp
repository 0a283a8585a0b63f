/*
 * Shows one page of an unpacked e-book in a web view. loadData reads the page's file on a worker
 * and hands its bytes to the web view, with baseURL_ as the base so that relative links resolve
 * against the book's folder. shouldStartLoadWithRequest then allows only file URLs inside that
 * folder, plus a blank page while isCompleted_ is false. pageReading_ is cancelled before each new
 * read and when the view unloads.
 */
#include "viewers/EpubInterfaceController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "viewers/WebURL.hpp"

#include <filesystem>
#include <iterator>

namespace vx {

namespace ui = platform::ui;
namespace fs = std::filesystem;

EpubInterfaceController::EpubInterfaceController(std::string nibName)
    : WebViewPreviewController(std::move(nibName)) {
    isConnectedServer_ = true;
    isCancel_ = false;
}

void EpubInterfaceController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string&) {
        return std::make_shared<EpubInterfaceController>();
    });
}

void EpubInterfaceController::loadData() {
    isCompleted_ = false;
    struct Page {
        std::optional<std::string> mimeType;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    // Cancelled first, so a quick second loadData cannot let the earlier page's reply overwrite
    // the newer one.
    pageReading_.cancel();
    pageReading_ = platform::dispatch::startJob(
        weak_from_this(), "epub page",
        [path = fullpath_](platform::dispatch::JobContext<>&) {
            // The mime type comes from the path alone, so it is known even when the file cannot be
            // opened and the bytes stay none.
            Page page{CommonUtil::getEmailMimeType(path), std::nullopt};
            if (platform::foundation::InputFile in(path, std::ios::binary); in)
                page.bytes.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return page;
        },
        {.reply = [this](Page page) {
            // mimeType_ is stored even when no bytes were read; the page is then left unloaded.
            mimeType_ = std::move(page.mimeType);
            if (!page.bytes || !defaultWebView_)
                return;
            // Without a known mime type the bytes are shown as HTML.
            defaultWebView_->loadData(std::move(*page.bytes), mimeType_.value_or("text/html"), "UTF-8",
                                      baseURL_);
        }});
}

void EpubInterfaceController::viewDidDisappear(bool animated) {
    WebViewPreviewController::viewDidDisappear(animated);
    saveTextInfoToUserInfo();
}

void EpubInterfaceController::viewDidUnload() {
    pageReading_.cancel();
    WebViewPreviewController::viewDidUnload();
    // With baseURL_ empty, isInsideBook refuses every file until a new base URL is set.
    baseURL_.clear();
}

bool EpubInterfaceController::isInsideBook(const std::string& path) const {
    const std::string folder = WebURL::pathOfFileURL(baseURL_);
    if (folder.empty() || path.empty())
        return false;
    std::error_code error;
    // Both sides are made canonical, so links or ".." steps cannot make an outside file look as if
    // it lies in the book.
    const auto book = fs::weakly_canonical(folder, error);
    const auto file = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const auto relative = file.lexically_relative(book);
    // With book "/b": "/b/OEBPS/c.html" gives "OEBPS/c.html" and is inside, while "/etc/x" gives
    // "../../etc/x" and is refused. The folder itself gives "." and counts as inside.
    return !relative.empty() && *relative.begin() != "..";
}

bool EpubInterfaceController::shouldStartLoadWithRequest(ui::WebView&, const std::string& url,
                                                         ui::WebViewNavigationType type) {
    const std::string scheme = WebURL::scheme(url);
    // A clicked link never navigates this view: http and https go out, and every other scheme is
    // dropped.
    if (type == ui::WebViewNavigationType::LinkClicked) {
        // Web links go to the desktop's browser; a page of the book never leaves it.
        if (scheme == "http" || scheme == "https")
            openExternally(url);
        return false;
    }
    // Every other navigation (loads, frames, redirects) is allowed only for files inside the book.
    if (scheme == "file")
        return isInsideBook(WebURL::pathOfFileURL(url));
    if (url == "about:blank")
        return !isCompleted_;
    // A book reaches no network.
    return false;
}

} // namespace vx
