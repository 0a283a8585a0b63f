#include "viewers/WebViewPreviewController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/Settings.hpp"
#include "common/USupportFile.hpp"
#include "common/UWebViewUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Style.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/MyWindow.hpp"
#include "shell/UPrintUtil.hpp"
#include "viewers/OpenInSheet.hpp"
#include "viewers/WebURL.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {

constexpr int systemItemAction = 9;
constexpr double previewBarsAnimationSeconds = 0.3;

WebViewPreviewController::ExternalOpener& externalOpener() {
    static WebViewPreviewController::ExternalOpener opener;
    return opener;
}

shell::MyWindow* firstWindow() {
    const auto& windows = ui::Application::sharedApplication().windows();
    return windows.empty() ? nullptr : dynamic_cast<shell::MyWindow*>(windows.front().get());
}

} // namespace

WebViewPreviewController::WebViewPreviewController(std::string nibName)
    : UWebViewController(std::move(nibName)) {
    if (auto* navigation = navigationController())
        navigation->setToolbarHidden(false);
}

WebViewPreviewController::~WebViewPreviewController() {
    // The page engine may still report a load while the views are torn down after this body, when
    // this screen is no longer one to hear it.
    textReading_.cancel();
    if (defaultWebView_) {
        defaultWebView_->setDelegate(nullptr);
        defaultWebView_->setCustomDelegate(nullptr);
        defaultWebView_->stopLoading();
    }
    dismissActionSheet();
    releaseObjectsWebView();
}

void WebViewPreviewController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    registry.registerScreen(std::string(kNibName),
                            [](const std::string&) { return std::make_shared<WebViewPreviewController>(); });
    registry.registerScreen(std::string(kNibNameTablet), [](const std::string&) {
        return std::make_shared<WebViewPreviewController_ipad>();
    });
}

void WebViewPreviewController::setExternalOpener(ExternalOpener opener) {
    externalOpener() = std::move(opener);
}

bool WebViewPreviewController::openExternally(const std::string& url) {
    const ExternalOpener opener = externalOpener(); // a copy: the opener may replace itself
    return opener ? opener(url) : ui::Application::sharedApplication().openURL(url);
}

void WebViewPreviewController::viewDidLoad() {
    // What shows until the engine has drawn the page (up to a second, more on a busy machine): the
    // screens' own background, and its colour under a chosen picture that lets it through.
    view()->setBackgroundColor(ui::style::groupedBackground());
    UWebViewController::viewDidLoad();
    if (auto* navigation = navigationController())
        navigation->setToolbarHidden(false);
    defaultWebView_->setCustomDelegate(this);
    createSlider();
    // Swipes step through the browser's listing: left to the next file, right to the previous.
    for (const unsigned direction : {ui::SwipeLeft, ui::SwipeRight}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([this, direction](ui::GestureRecognizer&) {
            if (direction == ui::SwipeLeft)
                nextWeb();
            else
                rewindWeb();
        });
        swipe->setDirection(direction);
        defaultWebView_->addGestureRecognizer(swipe);
    }
    loadTypeTables();
    if (isCancel_)
        createCancel();
    loadData();
}

void WebViewPreviewController::loadTypeTables() {
    docMimeTypes_ = USupportFile::documentExtension();
    loadDataTypes_ = {
        {"text/plain", ""}, {"text/html", ""}, {"application/xhtml+xml", ""}, {"image/svg+xml", ""}};
    imageDataTypes_ = USupportFile::imageMimeType();
    textTypes_ = USupportFile::textExtension();
    mediaMimeTypes_ = USupportFile::mediasExtension();
}

void WebViewPreviewController::viewWillAppear(bool animated) {
    UWebViewController::viewWillAppear(animated);
    bindWindowObserver();
}

void WebViewPreviewController::viewWillDisappear(bool animated) {
    unBindWindowObserver();
    UWebViewController::viewWillDisappear(animated);
}

void WebViewPreviewController::viewDidUnload() {
    textReading_.cancel();
    readingText_ = false;
    UWebViewController::viewDidUnload();
    releaseObjectsWebView();
}

void WebViewPreviewController::bindWindowObserver() {
    if (!tapObserver_)
        tapObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(shell::TapOneNotification), nullptr,
            // A click the host held back to tell it from a double click may come after this screen went.
            [weak = weak_from_this(), this](const auto&) {
                if (auto self = weak.lock())
                    webVieTabOne();
            });
    if (auto* window = firstWindow())
        window->setViewToObserve(defaultWebView_);
}

void WebViewPreviewController::unBindWindowObserver() {
    if (auto* window = firstWindow(); window && defaultWebView_ && window->viewToObserve() == defaultWebView_)
        window->setViewToObserve(nullptr);
    if (tapObserver_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(tapObserver_);
        tapObserver_ = 0;
    }
}

void WebViewPreviewController::shownFileRemoved() {
    ShownFileWatch::showRemovedNotice();
    if (defaultWebView_) {
        defaultWebView_->setDelegate(nullptr);
        defaultWebView_->stopLoading();
    }
    dismissModalViewControllerAnimated(false);
}

void WebViewPreviewController::releaseObjectsWebView() {
    fileWatch_.stop();
    stopMyTimer();
    unBindWindowObserver();
    dataSource_ = nullptr;
    delegate_ = nullptr;
    currentIndexPath_.reset();
    addBookMarkItem_.reset();
    actionBarItem_.reset();
    rewindItem_.reset();
    forwardItem_.reset();
}

void WebViewPreviewController::createToolbarItems() {
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    if (!isConnectedServer_) {
        addBookMarkItem_ = shell::ControlUtil::createCustomBarButtonItem(
            "NewBookmark.png", [this] { saveBookMark(); }, this);
        items.push_back(addBookMarkItem_);
        items.push_back(shell::ControlUtil::createSpaceItem());
    }
    auto enlarge = shell::ControlUtil::createCustomBarButtonItem(
        "Enlarge.png", [this] { changeTextFontSize(enlargeTag); }, this);
    enlarge->setTag(enlargeTag);
    items.push_back(enlarge);
    items.push_back(shell::ControlUtil::createSpaceItem());
    auto reduce = shell::ControlUtil::createCustomBarButtonItem(
        "Decrease.png", [this] { changeTextFontSize(reduceTag); }, this);
    reduce->setTag(reduceTag);
    items.push_back(reduce);
    items.push_back(shell::ControlUtil::createSpaceItem());
    actionBarItem_ = shell::ControlUtil::createSystemBarButtonItem(
        systemItemAction, [this] { actionItem(); }, this);
    items.push_back(actionBarItem_);
    items.push_back(shell::ControlUtil::createSpaceItem());
    // Opened from a listing: previous and next step through its files.
    if (dataSource_ && delegate_) {
        rewindItem_ = shell::ControlUtil::createCustomBarButtonItem(
            "rewindWeb.png", [this] { rewindWeb(); }, this);
        forwardItem_ = shell::ControlUtil::createCustomBarButtonItem(
            "forwardWeb.png", [this] { nextWeb(); }, this);
        items.push_back(rewindItem_);
        items.push_back(shell::ControlUtil::createSpaceItem());
        items.push_back(forwardItem_);
    }
    setToolbarItems(std::move(items));
    setStepItemsEnabled();
}

void WebViewPreviewController::setStepItemsEnabled() {
    // The picture button is the item's view: it is dimmed and refuses taps with the item.
    const auto enable = [](const std::shared_ptr<ui::BarButtonItem>& item, bool enabled) {
        if (!item)
            return;
        item->setEnabled(enabled);
        if (auto* button = dynamic_cast<ui::Control*>(item->customView().get()))
            button->setEnabled(enabled);
    };
    enable(rewindItem_, delegate_ && delegate_->isCanGoBack(currentIndexPath_));
    enable(forwardItem_, delegate_ && delegate_->isCanGoForward(currentIndexPath_));
}

void WebViewPreviewController::setToolBarItemEnabled() {
    setToolBarItemIndex(4, true);
    setToolBarItemIndex(6, true);
}

void WebViewPreviewController::createSlider() {
    const auto web = defaultWebView_->frame();
    sliderPage_ =
        std::make_shared<ui::Slider>(ui::Rect{web.size.width / 2, web.size.height / 2, web.size.height, 7.0});
    sliderPage_->addTarget(
        this, [this](auto&&...) { changeSlider(); }, ui::ControlEventValueChanged);
    sliderPage_->setMinimumValue(0);
    sliderPage_->setMaximumValue(1);
    sliderPage_->setContinuous(false);
    sliderPage_->setValue(0);
    sliderPage_->setTransform(ui::AffineTransform::makeRotation(std::numbers::pi / 2));
    sliderPage_->setHidden(true);
    sliderPage_->setAutoresizingMask(defaultWebView_->autoresizingMask());
    view()->addSubview(sliderPage_);
    // Turned, the slider stands along the right edge: its frame is kept unturned about its centre.
    sliderPage_->setCenter({web.size.width - sliderPage_->frame().height() / 2,
                            web.origin.y + sliderPage_->frame().width() / 2});
}

void WebViewPreviewController::setSliderOffset() {
    if (!sliderPage_ || !defaultWebView_)
        return;
    // How far the page scrolls, as the page itself measures it: its height less its own viewport's,
    // in its own units and of one moment. The view's frame is neither: the engine takes a new frame
    // (the bars shown again) only later, and a zoomed page counts in other units. The scrolling
    // element is the root in standards mode and the body in quirks mode (a text file's page). The
    // page answers later, in the order asked; a busy page keeps the slider as it is meanwhile.
    const auto weak = weak_from_this();
    defaultWebView_->evaluateJavaScript("scrollY", [weak, this](const std::string& y) {
        if (const auto self = weak.lock())
            scrollY_ = std::atoi(y.c_str());
    });
    const auto placeSlider = [weak, this](const std::string& answer) {
        const auto self = weak.lock();
        if (!self || !sliderPage_)
            return;
        const std::int32_t range = std::atoi(answer.c_str());
        if (range > 0) {
            const auto maximum = static_cast<float>(range);
            sliderPage_->setMaximumValue(maximum);
            sliderPage_->setValue(std::min(static_cast<float>(scrollY_), maximum));
            sliderPage_->setHidden(!isShowControl());
        } else {
            sliderPage_->setHidden(true);
        }
        followReader(range);
    };
    defaultWebView_->evaluateJavaScript("(function(e) { return e ? Math.max(0, e.scrollHeight - "
                                        "e.clientHeight) : 0; })(document.scrollingElement)",
                                        placeSlider);
}

void WebViewPreviewController::changeSlider() {
    if (sliderPage_)
        scrollTo(static_cast<std::int32_t>(sliderPage_->value()));
}

void WebViewPreviewController::scrollTo(std::int32_t y) {
    if (!defaultWebView_)
        return;
    scrollY_ = y;
    defaultWebView_->evaluateJavaScript("window.scrollTo(0, " + std::to_string(y) + ");");
}

void WebViewPreviewController::webVieTabOne() {
    showHoverView();
}

void WebViewPreviewController::showHoverView() {
    stopMyTimer();
    ui::Animation::animate(previewBarsAnimationSeconds, [this] { showControl(); });
}

bool WebViewPreviewController::isShowControl() {
    auto* navigation = navigationController();
    return navigation && !navigation->isToolbarHidden();
}

bool WebViewPreviewController::showControl() {
    if (auto* navigation = navigationController()) {
        const bool hide = isShowControl();
        navigation->setNavigationBarHidden(hide);
        navigation->setToolbarHidden(hide);
    }
    setSliderOffset();
    return isShowControl();
}

void WebViewPreviewController::stopMyTimer() {
    if (myTimer_)
        myTimer_->invalidate();
    myTimer_.reset();
}

void WebViewPreviewController::endScroll(shell::CustomWebView& webView) {
    // The page tells where the reader scrolled it (the wheel and the page's own keys say nothing else).
    scrollY_ = static_cast<std::int32_t>(webView.contentOffset().y);
    if (!isSearching())
        setSliderOffset();
}

void WebViewPreviewController::rewindWeb() {
    if (!delegate_ || !delegate_->isCanGoBack(currentIndexPath_) || !dataSource_)
        return;
    if (defaultWebView_)
        defaultWebView_->stopLoading();
    fullpath_ = dataSource_->webViewPreviewBackIndexPath(*this, currentIndexPath_).value_or("");
    setStepItemsEnabled();
    if (!fullpath_.empty())
        loadData();
}

void WebViewPreviewController::nextWeb() {
    if (!delegate_ || !delegate_->isCanGoForward(currentIndexPath_) || !dataSource_)
        return;
    if (defaultWebView_)
        defaultWebView_->stopLoading();
    fullpath_ = dataSource_->webViewPreviewForwardIndexPath(*this, currentIndexPath_).value_or("");
    setStepItemsEnabled();
    if (!fullpath_.empty())
        loadData();
}

void WebViewPreviewController::loadedSetFontSize() {
    using Value = platform::foundation::Value;
    std::optional<Value::Dictionary> record = CommonUtil::getBookMarkByPath(fullpath_);
    if (!record)
        record = UWebViewUtil::getLastOpenByPath(fullpath_);
    const bool positional = record.has_value();
    std::string sizeKey = "SYSTEM_BOOKMARK_FONT_SIZE";
    if (!record && mimeType_) {
        record = CommonUtil::getWebViewFontSize(*mimeType_);
        sizeKey = "FONT_SIZE";
    }
    if (!record)
        return;
    if (const auto size = record->find(sizeKey); size != record->end()) {
        textFontSize_ = static_cast<std::uint32_t>(settings::integerOf(size->second));
        if (textFontSize_ != 100)
            setWebViewFontsize(static_cast<std::int32_t>(textFontSize_));
    }
    if (const auto zoom = record->find("ZOOM_SIZE"); zoom != record->end())
        setWebViewZoom(static_cast<float>(settings::realOf(zoom->second)));
    if (positional)
        if (const auto y = record->find("SYSTEM_BOOKMARK_SCROLLY"); y != record->end())
            if (const auto scrollY = settings::integerOf(y->second); scrollY != 0) {
                scrollTo(static_cast<std::int32_t>(scrollY));
                // A text shown in parts may not reach so far yet.
                if (inParts_)
                    wantedScrollY_ = static_cast<std::int32_t>(scrollY);
            }
}

void WebViewPreviewController::webViewDidFinishLoad(ui::WebView& webView) {
    UWebViewController::webViewDidFinishLoad(webView);
    setToolBarItemEnabled();
    if (mimeType_ && !mimeType_->empty())
        loadedSetFontSize();
    setSliderOffset();
    clearBusyFlag();
    isSuccessLoaded_ = true;
}

void WebViewPreviewController::saveTextInfoToUserInfo() {
    if (!mimeType_ || mimeType_->empty() || imageDataTypes_.contains(*mimeType_))
        return;
    CommonUtil::saveWebViewFontsize(static_cast<float>(pageTextSize()), *mimeType_, getZoomNumber());
}

void WebViewPreviewController::dismissActionSheet() {
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), true);
    actionSheet_.reset();
}

void WebViewPreviewController::actionItem() {
    dismissActionSheet();
    auto sheet = OpenInSheet::make(this, isSuccessLoaded_ && loadType_ != notSupportedLoadType &&
                                             UPrintUtil::isSupportPrint());
    actionSheet_ = sheet;
    sheet->showFromBarButtonItem(actionBarItem_.get(), true);
}

void WebViewPreviewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex())
        return;
    const std::string title = sheet.buttonTitleAtIndex(index);
    if (title == localizedString("Open In...")) {
        // The desktop opens the file with the application the user chose for its kind.
        openExternally(WebURL::fileURL(fullpath_));
    } else if (title == localizedString("Email")) {
        email_ = std::make_shared<shell::UEmail>(this);
        email_->emailFile({fullpath_});
    } else if (title == localizedString("Print")) {
        printPage();
    }
}

void WebViewPreviewController::printPage() {
    if (!defaultWebView_)
        return;
    // The page as the engine laid it out goes to the print panel as a PDF; without an engine the
    // panel prints the page's text.
    const std::string pdf =
        FileOpertion::getTempDirectory() + "/" + CommonUtil::getFileNameNoExtension(fullpath_) + ".pdf";
    defaultWebView_->printToPDF(pdf, [weak = weak_from_this(), pdf](bool written) {
        const auto self = std::static_pointer_cast<WebViewPreviewController>(weak.lock());
        if (!self || !self->defaultWebView_)
            return;
        if (written)
            UPrintUtil::printPDF(pdf, self->actionBarItem_.get());
        else
            UPrintUtil::printWeb(*self->defaultWebView_, self->actionBarItem_.get(),
                                 CommonUtil::getFileName(self->fullpath_));
    });
}

void WebViewPreviewController::cancelAct() {
    textReading_.cancel();
    if (defaultWebView_) {
        defaultWebView_->setDelegate(nullptr);
        defaultWebView_->setCustomDelegate(nullptr);
        if (defaultWebView_->isLoading()) {
            defaultWebView_->stopLoading();
            saveTextInfoToUserInfo();
        } else {
            const std::int32_t size = pageTextSize();
            const auto zoom = getZoomNumber();
            UWebViewUtil::saveLastOpenPath(fullpath_, size, getScrollY(), zoom);
            // Where the page last told may lag behind the reader: the page's answer comes after this
            // screen has gone, so it holds the view (and its page) until then, and stores it.
            defaultWebView_->evaluateJavaScript(
                "scrollY", [view = defaultWebView_, path = fullpath_, size, zoom](const std::string& y) {
                    if (!y.empty())
                        UWebViewUtil::saveLastOpenPath(path, size, std::atoi(y.c_str()), zoom);
                });
        }
    }
    settings::setNoWebCache();
    dismissModalViewControllerAnimated(false);
}

} // namespace vx
