#include "shell/HelpWebViewController.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"

namespace vx::shell {

using namespace platform::ui;

namespace {
constexpr int kTabletTextPercent = 200;
constexpr int kPhoneTextPercent = 300;
} // namespace

HelpWebViewController::HelpWebViewController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

HelpWebViewController::~HelpWebViewController() {
    releaseHelpWebViewController();
}

void HelpWebViewController::registerScreens() {
    ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<HelpWebViewController>(nibName);
    });
}

void HelpWebViewController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    initWebView();
    if (!url_.empty())
        loadData(url_);
}

void HelpWebViewController::initWebView() {
    const auto& root = view();
    webView_ = std::make_shared<WebView>(root->bounds());
    webView_->setDelegate(this);
    webView_->setScalesPageToFit(true);
    webView_->setContentMode(ContentMode::ScaleToFill);
    webView_->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin |
                                  FlexibleTopMargin | FlexibleHeight | FlexibleBottomMargin);
    root->addSubview(webView_);
}

void HelpWebViewController::loadData(const std::string& url) {
    if (webView_)
        webView_->loadRequest(url);
}

void HelpWebViewController::webViewDidFinishLoad(WebView&) {
    setWebViewFontsize(Application::sharedApplication().isPad() ? kTabletTextPercent : kPhoneTextPercent);
}

void HelpWebViewController::setWebViewFontsize(int percent) {
    if (!webView_)
        return;
    std::string script(kTextSizeScript);
    const std::string value = std::to_string(percent) + "%";
    script.replace(script.find("%d%%"), 4, value);
    webView_->stringByEvaluatingJavaScriptFromString(script);
}

void HelpWebViewController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseHelpWebViewController();
}

void HelpWebViewController::releaseHelpWebViewController() {
    if (!webView_)
        return;
    webView_->removeFromSuperview();
    if (webView_->isLoading())
        webView_->stopLoading();
    webView_->loadHTMLString("", "");
    webView_->setDelegate(nullptr);
    webView_.reset();
}

} // namespace vx::shell
