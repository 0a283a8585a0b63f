#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "viewers/WebViewPreviewController.hpp"

#include <string>

namespace vx {

// One page of an unpacked e-book, pushed from the book's contents. Its file's relative links and
// resources resolve against the book's folder (`baseURL`), and nothing outside that folder opens.
// The page's file is read off the main thread; the web view shows it once read.
class EpubInterfaceController : public WebViewPreviewController {
public:
    static constexpr std::string_view kNibName = "EpubInterfaceController";

    explicit EpubInterfaceController(std::string nibName = std::string(kNibName));
    static void registerScreens();

    const std::string& baseURL() const { return baseURL_; }
    void setBaseURL(std::string url) { baseURL_ = std::move(url); }

    void loadData() override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldStartLoadWithRequest(platform::ui::WebView& webView, const std::string& url,
                                    platform::ui::WebViewNavigationType type) override;

protected:
    // A file of the book: inside the folder that `baseURL` names.
    bool isInsideBook(const std::string& path) const;

    std::string baseURL_;
    // Reads the shown page; a newer read cancels it, and it answers only while the screen lives.
    platform::dispatch::Job pageReading_;
};

} // namespace vx
