#pragma once

#include "platform/ui/WebView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vx::shell {

// One page of the manual in a web view, its text enlarged once the page has loaded. The page runs no
// script of its own, reaches no network and shows only pages of the help folder.
class HelpWebViewController : public AppOtherUIViewController, public platform::ui::WebViewDelegate {
public:
    static constexpr std::string_view kNibName = "HelpWebViewController";
    static constexpr std::string_view kTextSizeScript =
        "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '%d%%'";

    explicit HelpWebViewController(std::string nibName = std::string(kNibName));
    ~HelpWebViewController() override;

    static void registerScreens();

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::shared_ptr<platform::ui::WebView>& webView() const { return webView_; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    void initWebView();
    void loadData(const std::string& url);
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    bool shouldStartLoadWithRequest(platform::ui::WebView& webView, const std::string& url,
                                    platform::ui::WebViewNavigationType type) override;
    // Whether a URL names a page inside the help folder (a "file:" URL whose real path, links
    // resolved, is a file inside it).
    static bool isHelpPage(const std::string& url, const std::filesystem::path& helpFolder);
    void setWebViewFontsize(int percent);
    void createToolBarItems() {}

protected:
    void releaseHelpWebViewController();

private:
    std::string url_;
    std::shared_ptr<platform::ui::WebView> webView_;
};

} // namespace vx::shell
