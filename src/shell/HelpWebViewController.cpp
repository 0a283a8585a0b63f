/*
 * Shows one help page in a web view with scripts, plugins and network turned off; viewDidLoad
 * builds the view and loads any URL set before it. Navigations go through isHelpPage, which allows
 * only file URLs whose real path lies inside the help folder. Each finished load enlarges the text
 * by running kTextSizeScript with a percent that depends on the device. Releasing removes, stops
 * and blanks the view, then detaches it before dropping it.
 */
#include "shell/HelpWebViewController.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/HelpCategoryController.hpp"

#include <string_view>
#include <system_error>

namespace vx::shell {

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {
// The percent put into the body's text-size-adjust style: 200 on tablets, 300 on phones.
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
    // A URL set before the view loaded is loaded here; before that, loadData does nothing because
    // there is no web view yet.
    if (!url_.empty())
        loadData(url_);
}

void HelpWebViewController::initWebView() {
    const auto& root = view();
    webView_ = std::make_shared<WebView>(root->bounds());
    webView_->setDelegate(this);
    webView_->setScalesPageToFit(true);
    WebPreferences preferences;
    preferences.javaScriptEnabled = false;
    preferences.pluginsEnabled = false;
    preferences.networkEnabled = false;
    webView_->setPreferences(preferences);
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
    // Runs after every finished load, including links followed inside the help folder, so each
    // page gets the larger text.
    setWebViewFontsize(Application::sharedApplication().isPad() ? kTabletTextPercent : kPhoneTextPercent);
}

bool HelpWebViewController::shouldStartLoadWithRequest(WebView&, const std::string& url,
                                                       WebViewNavigationType) {
    return isHelpPage(url, platform::foundation::ApplicationHome::resources() /
                               std::string(HelpCategoryController::kHelpFolder));
}

bool HelpWebViewController::isHelpPage(const std::string& url, const fs::path& helpFolder) {
    std::string_view rest(url);
    constexpr std::string_view kScheme = "file://";
    if (!rest.starts_with(kScheme))
        return false;
    rest.remove_prefix(kScheme.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("localhost/"))
        rest.remove_prefix(std::string_view("localhost").size());
    // Any other host, or a path without a leading slash, is refused.
    if (!rest.starts_with('/'))
        return false;
    const auto path = percentDecode(rest);
    // A decoding failure or an embedded NUL, such as one decoded from %00, refuses the URL.
    if (!path || path->find('\0') != std::string::npos)
        return false;
    std::error_code ec;
    // canonical resolves links and ".." and fails on a path that does not exist, which refuses it
    // as well.
    const fs::path real = fs::canonical(*path, ec);
    if (ec)
        return false;
    const fs::path folder = fs::canonical(helpFolder, ec);
    if (ec)
        return false;
    // E.g. folder /r/help with real path /r/help/a.html gives "a.html" and passes; /r/other.html
    // gives "../other.html" and the folder itself gives "."; both are refused.
    const fs::path relative = real.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != "." &&
           fs::is_regular_file(real, ec);
}

void HelpWebViewController::setWebViewFontsize(int percent) {
    if (!webView_)
        return;
    std::string script(kTextSizeScript);
    const std::string value = std::to_string(percent) + "%";
    // The "%d%%" placeholder, four characters, becomes e.g. "300%", so the style is set to '300%'.
    script.replace(script.find("%d%%"), 4, value);
    webView_->evaluateJavaScript(script);
}

void HelpWebViewController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseHelpWebViewController();
}

void HelpWebViewController::releaseHelpWebViewController() {
    if (!webView_)
        return;
    // Taken out of the view tree, stopped and given an empty page, then detached as delegate
    // before this last reference is dropped.
    webView_->removeFromSuperview();
    if (webView_->isLoading())
        webView_->stopLoading();
    webView_->loadHTMLString("", "");
    webView_->setDelegate(nullptr);
    webView_.reset();
}

} // namespace vx::shell
