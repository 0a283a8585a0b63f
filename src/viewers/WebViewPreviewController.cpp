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
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {

constexpr int systemItemAction = 9;
constexpr double previewBarsAnimationSeconds = 0.3;
// Home and End pressed in a long text's page (it has the keyboard once clicked) would reach only the
// ends of the parts in it: the page keeps the key for the screen, and tells it with a scroll report.
constexpr std::string_view edgeKeysScript =
    "addEventListener('keydown', function(k) { if ((k.key == 'End' || k.key == 'Home') && !k.altKey) {"
    " k.preventDefault(); document.documentElement.dataset.edgeKey = k.key; dispatchEvent(new "
    "Event('scroll'));"
    " } }, true)";
constexpr std::string_view takeEdgeKeyScript =
    "(function(e) { var k = e.dataset.edgeKey || ''; delete e.dataset.edgeKey; return k; })"
    "(document.documentElement)";
// Where in its file the part a long text was left at starts, beside the scroll position into it.
constexpr std::string_view textPartKey = "TEXT_PART_OFFSET";
// Left at its end, a text opens at its end again, whatever height its window has then: a place
// counted from the top would be cut short by a taller window.
constexpr std::string_view textAtEndKey = "TEXT_AT_END";

WebViewPreviewController::ExternalOpener& externalOpener() {
    static WebViewPreviewController::ExternalOpener opener;
    return opener;
}

// Where texts were left, by path, while the pages that showed them are still asked: a text opened
// again meanwhile takes its place once the answer is kept, not the place kept before it. A page that
// does not answer within `placeWait` holds up no one.
constexpr platform::foundation::Seconds placeWait{1.0};
struct PlacesAsked {
    std::map<std::string, int> asked;
    std::multimap<std::string, std::shared_ptr<std::function<void()>>> waiting;
};

PlacesAsked& placesAsked() {
    // Never destroyed: a page's answer may still be dropped while the program exits.
    static auto* places = new PlacesAsked;
    return *places;
}

// One place being asked of a closed page; told, or dropped unanswered, when it goes.
class PlaceAsked {
public:
    explicit PlaceAsked(std::string path) : path_(std::move(path)) { ++placesAsked().asked[path_]; }
    ~PlaceAsked() {
        auto& places = placesAsked();
        if (--places.asked[path_] > 0)
            return;
        places.asked.erase(path_);
        const auto [from, to] = places.waiting.equal_range(path_);
        std::vector<std::shared_ptr<std::function<void()>>> ready;
        for (auto it = from; it != to; ++it)
            ready.push_back(it->second);
        places.waiting.erase(from, to);
        for (const auto& then : ready)
            if (*then)
                std::exchange(*then, {})();
    }
    PlaceAsked(const PlaceAsked&) = delete;
    PlaceAsked& operator=(const PlaceAsked&) = delete;

private:
    std::string path_;
};

// Runs `then` once the places still asked for `path` are kept, at once when none is.
void whenPlaceKept(const std::string& path, std::function<void()> then) {
    auto& places = placesAsked();
    if (!places.asked.contains(path)) {
        then();
        return;
    }
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    places.waiting.emplace(path, once);
    platform::foundation::MainLoop::main().performAfterDelay(nullptr, placeWait, [once] {
        if (*once)
            std::exchange(*once, {})();
    });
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
    partReading_.cancel();
    textPrinting_.cancel();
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
    partReading_.cancel();
    textPrinting_.cancel();
    printing_ = false;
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
        if (range < 0) {
            // Laid out before it had a height (a page made ahead, not yet shown): any text would
            // seem to scroll. Asked again until it has one, however long a busy machine takes: the
            // answer also takes a long text to the place it opens at.
            sliderPage_->setHidden(true);
            platform::foundation::MainLoop::main().performAfterDelay(this, platform::foundation::Seconds(0.1),
                                                                     [weak, this] {
                                                                         if (weak.lock())
                                                                             setSliderOffset();
                                                                     });
            return;
        }
        if (range > 0 && longText_ && !longText_->starts.empty()) {
            const LongText& text = *longText_;
            const auto from = static_cast<double>(text.starts[text.first]);
            const auto to = static_cast<double>(
                text.last + 1 < text.starts.size() ? text.starts[text.last + 1] : text.size);
            const double down = std::min(1.0, static_cast<double>(scrollY_) / range);
            sliderPage_->setMaximumValue(static_cast<float>(text.size));
            sliderPage_->setValue(static_cast<float>(from + (to - from) * down));
            sliderPage_->setHidden(!isShowControl());
        } else if (range > 0) {
            const auto maximum = static_cast<float>(range);
            sliderPage_->setMaximumValue(maximum);
            sliderPage_->setValue(std::min(static_cast<float>(scrollY_), maximum));
            sliderPage_->setHidden(!isShowControl());
        } else {
            sliderPage_->setHidden(true);
        }
        followReader(range);
    };
    defaultWebView_->evaluateJavaScript(std::string(kScrollRangeScript), placeSlider);
}

void WebViewPreviewController::changeSlider() {
    if (!sliderPage_)
        return;
    if (!longText_) {
        scrollTo(static_cast<std::int32_t>(sliderPage_->value()));
        return;
    }
    const auto at = static_cast<std::uint64_t>(std::max(0.0f, sliderPage_->value()));
    longText_->wanted = at >= longText_->size ? TextPlace{.end = true} : TextPlace{.offset = at};
    if (!longText_->moving && isCompleted_)
        goToWantedPlace();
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
    if (longText_)
        webView.evaluateJavaScript(std::string(takeEdgeKeyScript),
                                   [weak = weak_from_this(), this](const std::string& key) {
                                       if (!weak.lock() || (key != "End" && key != "Home"))
                                           return;
                                       ui::KeyEvent event;
                                       event.key = key == "End" ? ui::Key::End : ui::Key::Home;
                                       keyCommand(event);
                                   });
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

void WebViewPreviewController::askReaderPlace(std::function<void(std::int32_t, std::uint64_t, bool)> found) {
    if (!longText_ || !defaultWebView_)
        return;
    const LongText& text = *longText_;
    defaultWebView_->evaluateJavaScript(
        std::string(readerPlaceScript),
        [view = defaultWebView_, found = std::move(found), first = text.first, starts = text.starts,
         holdsEnd = text.allFound && text.last + 1 == text.starts.size()](const std::string& place) {
            const auto comma = place.find(',');
            if (comma == std::string::npos)
                return;
            const auto index = first + static_cast<std::size_t>(std::atoi(place.c_str()));
            const auto second = place.find(',', comma + 1);
            const bool atEnd = holdsEnd && second != std::string::npos && place.substr(second + 1) == "1";
            if (index < starts.size())
                found(std::atoi(place.c_str() + comma + 1), starts[index], atEnd);
        });
}

void WebViewPreviewController::saveBookMark() {
    if (!longText_) {
        UWebViewController::saveBookMark();
        return;
    }
    askReaderPlace([weak = weak_from_this(), this, path = fullpath_, size = pageTextSize(),
                    zoom = getZoomNumber()](std::int32_t y, std::uint64_t part, bool) {
        if (!weak.lock())
            return;
        CommonUtil::saveBookMarkPath(path, size, y, zoom);
        if (auto record = CommonUtil::getBookMarkByPath(path)) {
            (*record)[std::string(textPartKey)] = part;
            CommonUtil::saveBookMark(*record, path);
        }
        showMessage(localizedString("AddBookMarkSuccess"));
    });
}

void WebViewPreviewController::loadedSetFontSize() {
    using Value = platform::foundation::Value;
    std::optional<Value::Dictionary> record = CommonUtil::getBookMarkByPath(fullpath_);
    const auto placed = [](const Value::Dictionary& found) {
        return found.contains(std::string(textPartKey));
    };
    // A long text's bookmark from before its place was kept by part counts from whichever part was
    // in the page then: the last-open record, kept by part, knows better.
    if (record && longText_ && !placed(*record))
        if (auto lastOpen = UWebViewUtil::getLastOpenByPath(fullpath_); lastOpen && placed(*lastOpen))
            record = std::move(lastOpen);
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
    const auto y = record->find("SYSTEM_BOOKMARK_SCROLLY");
    if (!positional || y == record->end())
        return;
    const auto scrollY = static_cast<std::int32_t>(settings::integerOf(y->second));
    if (longText_) {
        // Into the part it was left at, once the parts found reach it.
        const auto part = record->find(std::string(textPartKey));
        const auto atEnd = record->find(std::string(textAtEndKey));
        if (atEnd != record->end() && settings::flagOf(atEnd->second))
            longText_->wanted = TextPlace{.end = true};
        else
            longText_->wanted = TextPlace{
                static_cast<std::uint64_t>(part != record->end() ? settings::integerOf(part->second) : 0),
                scrollY};
    } else if (scrollY != 0) {
        scrollTo(scrollY);
    }
}

void WebViewPreviewController::webViewDidFinishLoad(ui::WebView& webView) {
    completeFirstPart();
    UWebViewController::webViewDidFinishLoad(webView);
    if (longText_)
        webView.evaluateJavaScript(std::string(edgeKeysScript));
    setToolBarItemEnabled();
    if (mimeType_ && !mimeType_->empty()) {
        // Opened again as it closed, it waits for the place its page is still asked for.
        const bool waits = placesAsked().asked.contains(fullpath_);
        whenPlaceKept(fullpath_, [weak = weak_from_this(), this, path = fullpath_, waits] {
            if (!weak.lock() || path != fullpath_)
                return;
            loadedSetFontSize();
            if (waits)
                setSliderOffset();
        });
    }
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
    // The page holds only the parts of a long text near the reader.
    if (longText_) {
        printLongText(pdf);
        return;
    }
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
    partReading_.cancel();
    textPrinting_.cancel();
    if (defaultWebView_) {
        defaultWebView_->setDelegate(nullptr);
        defaultWebView_->setCustomDelegate(nullptr);
        // Left before its page was made (a text still being read, or one that could not be): the
        // place kept before stays, as for a page still loading.
        const bool noPage = readingText_ || (longText_ && longText_->starts.empty());
        if (defaultWebView_->isLoading() || noPage) {
            defaultWebView_->stopLoading();
            saveTextInfoToUserInfo();
        } else {
            const auto save = [path = fullpath_, size = pageTextSize(), zoom = getZoomNumber(),
                               asked = std::make_shared<PlaceAsked>(fullpath_)](
                                  std::int32_t y, std::optional<std::uint64_t> part, bool atEnd) {
                UWebViewUtil::saveLastOpenPath(path, size, y, zoom);
                if (auto record = UWebViewUtil::getLastOpenByPath(path); record && part) {
                    (*record)[std::string(textPartKey)] = *part;
                    if (atEnd)
                        (*record)[std::string(textAtEndKey)] = true;
                    else
                        record->erase(std::string(textAtEndKey));
                    UWebViewUtil::saveLastOpen(*record, path);
                }
            };
            // Where the page last told may lag behind the reader: the page's answer comes after this
            // screen has gone, so it holds the view (and its page) until then, and stores it.
            if (!longText_) {
                save(getScrollY(), std::nullopt, false);
                defaultWebView_->evaluateJavaScript("scrollY",
                                                    [view = defaultWebView_, save](const std::string& y) {
                                                        if (!y.empty())
                                                            save(std::atoi(y.c_str()), std::nullopt, false);
                                                    });
            } else {
                // A long text's place is in the part at the window's top.
                save(0, longText_->starts[longText_->first], false);
                askReaderPlace(
                    [save](std::int32_t y, std::uint64_t part, bool atEnd) { save(y, part, atEnd); });
            }
        }
    }
    settings::setNoWebCache();
    dismissModalViewControllerAnimated(false);
}

} // namespace vx
