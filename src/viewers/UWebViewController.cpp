/*
 * Keeps one web view for the screen and applies the reader's text size and zoom to it by script,
 * remembering what it applied. It also saves bookmarks and answers load reports. viewDidLoad
 * builds the view and toolbar and listens for encoding changes; releaseObjectsUWebView undoes both
 * and may run twice, from viewDidUnload and from the destructor. Each load start clears the
 * remembered size and zoom, so pageTextSize and getZoomNumber report only what was set on the page
 * now shown. Subclasses fill in loading, the toolbar and encoding changes through the empty
 * virtual hooks.
 */
#include "viewers/UWebViewController.hpp"

#include "common/CommonUtil.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/PickSystemLanguage.hpp"

#include <cstdio>
#include <cstdlib>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {

std::string printfText(const char* pattern, auto value) {
    // snprintf cuts text longer than the buffer short.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace

UWebViewController::UWebViewController(std::string nibName) : AppOtherUIViewController(std::move(nibName)) {}

UWebViewController::~UWebViewController() {
    releaseObjectsUWebView();
}

void UWebViewController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    initWebView();
    createToolbarItems();
    // The handler captures this; the token is kept so releaseObjectsUWebView can remove the
    // observer.
    encodingObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(keys::USEncodingChangeNotication), nullptr, [this](const auto&) { encodingChange(); });
}

void UWebViewController::initWebView() {
    defaultWebView_ = std::make_shared<shell::CustomWebView>(webViewFrame());
    defaultWebView_->setDelegate(this);
    defaultWebView_->setScalesPageToFit(true);
    // The page's own scripts, plug-ins and network stay off; the reader's scripts still run.
    ui::WebPreferences preferences;
    preferences.javaScriptEnabled = false;
    preferences.pluginsEnabled = false;
    preferences.networkEnabled = false;
    defaultWebView_->setPreferences(preferences);
    defaultWebView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth |
                                         ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                         ui::FlexibleHeight | ui::FlexibleBottomMargin);
    view()->addSubview(defaultWebView_);
    // Every new web view starts again at 100 percent.
    textFontSize_ = 100;
}

ui::Rect UWebViewController::webViewFrame() {
    return view()->bounds();
}

void UWebViewController::viewWillAppear(bool animated) {
    AppOtherUIViewController::viewWillAppear(animated);
    if (defaultWebView_)
        defaultWebView_->setDelegate(this);
}

void UWebViewController::viewWillDisappear(bool animated) {
    if (defaultWebView_) {
        // A load still running would report to a screen no longer shown. viewWillAppear sets the
        // delegate again.
        defaultWebView_->stopLoading();
        defaultWebView_->setDelegate(nullptr);
    }
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    AppOtherUIViewController::viewWillDisappear(animated);
}

void UWebViewController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsUWebView();
}

void UWebViewController::releaseObjectsUWebView() {
    // Zero marks no observer, so a second call skips the removal.
    if (encodingObserver_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(encodingObserver_);
        encodingObserver_ = 0;
    }
    if (defaultWebView_) {
        defaultWebView_->removeFromSuperview();
        defaultWebView_->stopLoading();
        defaultWebView_->setDelegate(nullptr);
        defaultWebView_.reset();
    }
}

void UWebViewController::setToolBarItemIndex(std::size_t index, bool enabled) {
    const auto& items = toolbarItems();
    // An index past the items, or a null slot, is ignored.
    if (index < items.size() && items[index])
        items[index]->setEnabled(enabled);
}

void UWebViewController::pickChangeEncoding() {
    auto picker = std::dynamic_pointer_cast<shell::PickSystemLanguage>(
        ui::ScreenRegistry::shared().make(shell::PickSystemLanguage::kNibName));
    // The registry may make nothing, or another type, for that name; then no picker is shown.
    if (!picker)
        return;
    picker->setFullpath(fullpath_);
    if (encodingName_)
        picker->setShownEncoding(*encodingName_);
    picker->setIsCancel(true);
    auto navigation = std::make_shared<ui::NavigationController>(picker);
    presentModalViewController(navigation, true);
}

void UWebViewController::changeTextFontSize(int tag) {
    // The size moves in steps of 10 between the limits. At 100, enlarge gives 110 and, when
    // sizeZoomType is 0, a zoom of 1.1. At a limit the size stays as it is but is applied again.
    if (tag == enlargeTag && textFontSize_ < maximumTextSize)
        textFontSize_ += 10;
    else if (tag == reduceTag && textFontSize_ > minimumTextSize)
        textFontSize_ -= 10;
    setWebViewFontsize(static_cast<std::int32_t>(textFontSize_));
    if (sizeZoomType_ == 0)
        setWebViewZoom(static_cast<float>(textFontSize_) / 100.0f);
}

bool UWebViewController::keyCommand(const ui::KeyEvent& key) {
    // Control or Alt combinations are left alone; returning false passes the key on.
    if (!defaultWebView_ || key.control() || key.alt())
        return false;
    const bool space = key.key == ui::Key::Character && key.text == " ";
    if (key.key != ui::Key::PageDown && key.key != ui::Key::PageUp && !space)
        return false;
    // Most of a window's height, keeping a line or two of the last page in sight.
    defaultWebView_->evaluateJavaScript(std::string("window.scrollBy(0, ") + (key.key == ui::Key::PageUp ? "-" : "") +
                                        "Math.round(window.innerHeight * 0.9))");
    return true;
}

void UWebViewController::setWebViewFontsize(std::int32_t size) {
    if (!defaultWebView_)
        return;
    // Stored before the script runs, so later reads need not ask the page. The pattern's %% writes
    // a literal percent sign, so a size of 120 sends '120%'.
    pageTextSize_ = size;
    defaultWebView_->evaluateJavaScript(
        printfText("document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '%d%%'", size));
}

void UWebViewController::setWebViewZoom(float zoom) {
    if (!defaultWebView_)
        return;
    const std::string text = platform::foundation::fixedText(zoom, 6);
    // As the page would read it back.
    pageZoom_ = platform::foundation::leadingNumber(text);
    defaultWebView_->evaluateJavaScript("document.body.style.zoom =" + text + ";");
}

void UWebViewController::setWebViewSizeZoom(std::int32_t size) {
    setWebViewFontsize(size);
    if (sizeZoomType_ == 0)
        setWebViewZoom(static_cast<float>(size) / 100.0f);
}

UWebViewController::Value UWebViewController::getZoomNumber() {
    // A null Value when no zoom has been set since the last load started.
    return pageZoom_ ? Value(*pageZoom_) : Value();
}

std::int32_t UWebViewController::pageTextSize() {
    return pageTextSize_.value_or(static_cast<std::int32_t>(textFontSize_));
}

void UWebViewController::saveBookMark() {
    const auto save = [this, path = fullpath_, size = pageTextSize(), zoom = getZoomNumber()](int scrollY) {
        CommonUtil::saveBookMarkPath(path, size, scrollY, zoom);
        showMessage(localizedString("AddBookMarkSuccess"));
    };
    if (!defaultWebView_) {
        // Without a web view, the bookmark is saved at once at the top of the page.
        save(0);
        return;
    }
    // Kept when the page answers, for the file shown when the user asked.
    defaultWebView_->evaluateJavaScript("scrollY", [weak = weak_from_this(), save](const std::string& y) {
        if (const auto self = weak.lock())
            save(std::atoi(y.c_str()));
    });
}

void UWebViewController::rewindWeb() {
    if (defaultWebView_ && defaultWebView_->canGoBack()) {
        // The current load is stopped before stepping through the history.
        defaultWebView_->stopLoading();
        defaultWebView_->goBack();
    }
}

void UWebViewController::nextWeb() {
    if (defaultWebView_ && defaultWebView_->canGoForward()) {
        defaultWebView_->stopLoading();
        defaultWebView_->goForward();
    }
}

void UWebViewController::webViewDidStartLoad(ui::WebView&) {
    isSuccessLoaded_ = false;
    // A new page starts without the size and zoom set on the last one, so pageTextSize falls back
    // to textFontSize until a size is set again.
    pageTextSize_.reset();
    pageZoom_.reset();
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    startAnimating();
}

void UWebViewController::webViewDidFinishLoad(ui::WebView&) {
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    stopAnimating();
    isCompleted_ = true;
    settings::setNoWebCache();
}

void UWebViewController::didFailLoadWithError(ui::WebView& webView, const ui::WebViewError& error) {
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    stopAnimating();
    const bool webKit = error.domain == "WebKitErrorDomain";
    // These codes, and 102 and 204 only in WebKit's domain, get no error page. Any other failure
    // replaces the page with the error text.
    const bool quiet =
        error.code == -999 || error.code == -1005 || (webKit && (error.code == 102 || error.code == 204));
    if (!quiet)
        webView.loadHTMLString("<html><center><font size=+10 color='red'>An error occurred:<br>" +
                                   error.localizedDescription + "</font></center></html>",
                               "");
    // A hook for subclasses to enable their items again after a failure. Completion is marked on
    // failure just as on success.
    setToolBarItemEnabled();
    isCompleted_ = true;
}

} // namespace vx
