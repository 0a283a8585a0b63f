/*
 * Runs the paging reader: a horizontal paging scroll view holds at most three PDFScrollView slots
 * that are reused as pages turn, a strip of numbered buttons sits below it, and an action sheet
 * and a go-to-page alert hang off the navigation bar. viewDidLoad builds the views and opens the
 * document; viewDidAppear calls loadImages, which loads the pages around the bookmarked one. After
 * that, scrollViewDidScroll hands the slots to the current page and its neighbours through
 * loadInScroll. As the PDFScrollViewProtocol of every slot, the controller keeps the zoom shared
 * per orientation and toggles the bars on a single tap. Rotation and resizing go through
 * rememberShownPage and layOutPages, while isRotate_ stops scroll callbacks from moving the
 * current page.
 */
#include "viewers/PDFViewScrollController.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/SizeWatcher.hpp"
#include "shell/UPrintUtil.hpp"
#include "viewers/WebURL.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace vx {

using platform::foundation::localizedString;
using platform::foundation::Value;
using platform::ui::Application;
using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// Edges count as inside, so a rectangle exactly filling the outer one is contained.
bool containsRect(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// The leading whole number of the text, as a typed page number reads: spaces, a sign, digits;
// anything else ends it, no digits give 0, and numbers too large saturate.
long long integerValue(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

PDFViewScrollController::PDFViewScrollController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {
    // The bottom bar is hidden whenever this screen is pushed.
    setHidesBottomBarWhenPushed(true);
}

PDFViewScrollController::~PDFViewScrollController() {
    // The views and their delegates go first, so nothing calls back into the parts being torn
    // down.
    releaseImageViewScroll();
    email_.reset();
}

void PDFViewScrollController::registerScreens() {
    auto& registry = platform::ui::ScreenRegistry::shared();
    // Two names are registered: the plain one and a "~ipad" one that builds the tablet subclass.
    registry.registerScreen("PDFViewScrollController",
                            [](const std::string&) { return std::make_shared<PDFViewScrollController>(); });
    registry.registerScreen("PDFViewScrollController~ipad", [](const std::string&) {
        return std::make_shared<PDFViewScrollController_ipad>();
    });
}

bool PDFViewScrollController::isPortraitNow() const {
    return platform::ui::isPortrait(interfaceOrientation());
}

Size PDFViewScrollController::currentScreen() {
    // The area a page is fitted to: the reader's own, below its navigation bar and above its page
    // strip while they show, the whole window (or screen below a device's status bar) once a tap
    // has hidden them.
    if (isViewLoaded()) {
        Size area = view()->bounds().size;
        if (pageScrollView_ && !pageScrollView_->isHidden())
            area.height -= stripHeight;
        if (area.width > 0 && area.height > 0)
            return area;
    }
    // The fallback applies before the view exists or while its area is empty. The screen's sides
    // are swapped for landscape: a 768x1024 screen reads as 1024x768.
    const Size screen = Application::sharedApplication().screenBounds().size;
    return isPortraitNow() ? screen : Size{screen.height, screen.width};
}

void PDFViewScrollController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // The bar is made translucent only when it shows, so the page can run under it.
    if (auto* navigation = navigationController(); navigation && !navigation->isNavigationBarHidden()) {
        navigation->setBarTranslucent(true);
        navigation->setBarStyle(1);
    }
    imageViews_ = {};
    view()->setBackgroundColor(Color::rgb(0.12, 0.13, 0.15));

    const Size screen = currentScreen();
    const Rect screenBounds = Application::sharedApplication().screenBounds();
    // The paging view is one pageGap wider than a page, so a paging step is width + pageGap, the
    // same pitch frameForPage uses. Each page therefore keeps its gap to its right.
    scrollView_ = std::make_shared<platform::ui::ScrollView>(
        Rect(screenBounds.origin, {screen.width + pageGap, screen.height}));
    scrollView_->setDelaysContentTouches(false);
    scrollView_->setBackgroundColor(Color::black());
    scrollView_->setScrollEnabled(true);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(this);
    view()->addSubview(scrollView_);
    // laidOutFor_ is the size the pages were last laid out for; loadImages and followScreenSize
    // compare currentScreen against it.
    laidOutFor_ = screen;
    sizeWatcher_ = std::make_shared<shell::SizeWatcher>(view()->bounds(), [this] { followScreenSize(); });
    view()->addSubview(sizeWatcher_);

    // The document must be opened before the content size is set, because pagingContentSize reads
    // pageCount_.
    initDocument();
    scrollView_->setContentSize(pagingContentSize());
    // A document removed behind the reader's back closes it with a notice.
    fileWatch_.watch(filepath_, [this] {
        ShownFileWatch::showRemovedNotice();
        dismissModalViewControllerAnimated(false);
    });

    const Rect b = view()->bounds();
    pageScrollView_ =
        std::make_shared<PageScrollView>(Rect(0, b.maxY() - stripHeight, b.maxX(), stripHeight));
    pageScrollView_->setPageScrollViewDelegate(this);
    pageScrollView_->setAutoresizingMask(platform::ui::FlexibleWidth | platform::ui::FlexibleRightMargin |
                                         platform::ui::FlexibleTopMargin);
    pageScrollView_->setDelaysContentTouches(false);
    pageScrollView_->setCanCancelContentTouches(true);
    pageScrollView_->setBackgroundColor(Color::black());
    pageScrollView_->setScrollEnabled(true);
    pageScrollView_->setShowsHorizontalScrollIndicator(false);
    pageScrollView_->setShowsVerticalScrollIndicator(false);
    pageScrollView_->setContentSize(stripContentSize());
    pageScrollView_->setClipsToBounds(false);
    view()->addSubview(pageScrollView_);

    shell::CommonUtil::createRightSystemItem(
        *this, [this] { actionMethod(); }, platform::ui::SystemItemAction);
    // A cancel item is added only when isCancel_ was set.
    if (isCancel_)
        createCancel();
}

void PDFViewScrollController::initDocument() {
    // The reader offers no password entry: a locked file shows as one blank page.
    pdfDocument_ = std::make_shared<UPDFDocument>(filepath_, std::nullopt);
    const std::int32_t count = pdfDocument_->pageCount();
    // A document with no pages (a locked one, for instance) still counts as one page.
    // displayDocument gets index 0 outside its range and shows a white page, and the paging and
    // the strip never have zero width.
    pageCount_ = count > 0 ? static_cast<std::uint32_t>(count) : 1;
}

void PDFViewScrollController::viewDidAppear(bool animated) {
    AppOtherUIViewController::viewDidAppear(animated);
    // The reader opens with its bars and strip shown, so that a reader sees where it is and how to
    // go on; a tap on the page hides them.
    loadImages();
}

void PDFViewScrollController::viewWillDisappear(bool animated) {
    AppOtherUIViewController::viewWillDisappear(animated);
    stopMyTimer();
    // When the bars were hidden, they are put back for the screen that comes next. Without a
    // navigation controller, only the flag is restored.
    if (!areBarsShown()) {
        Application::sharedApplication().setStatusBarHidden(false);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false, false);
        else
            barsShown_ = true;
    }
}

void PDFViewScrollController::viewDidUnload() {
    releaseImageViewScroll();
    AppOtherUIViewController::viewDidUnload();
}

void PDFViewScrollController::didReceiveMemoryWarning() {
    // Only the page on screen keeps its drawing; the neighbours draw again when shown.
    for (auto& slotView : imageViews_)
        if (slotView && slotView->currentIndex() != static_cast<std::int32_t>(currentIndex_))
            slotView->dropTiles();
    AppOtherUIViewController::didReceiveMemoryWarning();
}

void PDFViewScrollController::releaseImageViewScroll() {
    // Out of the view tree it hears no more changes, even where the view outlives this screen.
    if (sizeWatcher_)
        sizeWatcher_->removeFromSuperview();
    sizeWatcher_.reset();
    if (scrollView_) {
        scrollView_->setDelegate(nullptr);
        scrollView_->removeFromSuperview();
    }
    scrollView_.reset();
    if (pageScrollView_) {
        pageScrollView_->setPageScrollViewDelegate(nullptr);
        pageScrollView_->removeFromSuperview();
    }
    pageScrollView_.reset();
    for (auto& slotView : imageViews_)
        if (slotView)
            slotView->setParentdelegate(nullptr);
    imageViews_ = {};
    if (actionSheet_)
        actionSheet_->setDelegate(nullptr);
    actionSheet_.reset();
    stopMyTimer();
    pdfDocument_.reset();
}

// Geometry ------------------------------------------------------------------------------------------

Rect PDFViewScrollController::frameForPage(std::int32_t index) const {
    // Page i starts at (width + pageGap) × i. Example: on a 320-wide screen, page 2 starts at 640
    // + 2 × pageGap.
    const Size screen = const_cast<PDFViewScrollController*>(this)->currentScreen();
    const double y = isViewLoaded() ? const_cast<PDFViewScrollController*>(this)->view()->bounds().y() : 0;
    return {(screen.width + pageGap) * index, y, screen.width, screen.height};
}

Rect PDFViewScrollController::frameForStripButton(std::int32_t index) const {
    const double y = isViewLoaded() ? const_cast<PDFViewScrollController*>(this)->view()->bounds().y() : 0;
    return {stripPitch * index, y, stripButtonSide, stripButtonSide};
}

Size PDFViewScrollController::pagingContentSize() const {
    const Size screen = const_cast<PDFViewScrollController*>(this)->currentScreen();
    // The max keeps the content at least one page wide.
    return {(screen.width + pageGap) * std::max<std::uint32_t>(pageCount_, 1), screen.height};
}

Size PDFViewScrollController::stripContentSize() const {
    const double width = pageScrollView_ ? pageScrollView_->bounds().width() : 0;
    double content = stripPitch * pageCount_;
    // The content is rounded up to whole strip widths, so the last, partly filled screenful can
    // still scroll to its own start. Example: buttons filling 1.3 widths give 2 widths of content.
    if (width > 0)
        content = std::ceil(content / width) * width;
    return {content, stripHeight};
}

// Pages --------------------------------------------------------------------------------------------

std::int32_t PDFViewScrollController::findCurrentIndex() {
    // A bookmark is read only when the reader was opened from one; otherwise the first page shows.
    if (!isLoadFromBookMark_)
        return 0;
    const auto record = CommonUtil::getBookMarkByPath(filepath_);
    if (!record)
        return 0;
    std::int32_t index = 0;
    if (auto it = record->find(std::string(keys::SYSTEM_BOOKMARK_PAGEINDEX));
        it != record->end() && it->second.isNumber()) {
        const std::int64_t stored = it->second.asInteger();
        // A bookmark from another version of the file may point past its end.
        if (stored >= 0 && stored < static_cast<std::int64_t>(pageCount_))
            index = static_cast<std::int32_t>(stored);
    }
    const auto portrait = record->find(std::string(keys::SYSTEM_BOOKMARK_ISPORTRAIT));
    const auto scale = record->find(std::string(keys::SYSTEM_BOOKMARK_SCALE));
    // The saved zoom is used only when it was saved in the orientation the device is in now.
    if (portrait != record->end() && scale != record->end() && portrait->second.isNumber() &&
        scale->second.isNumber() && portrait->second.asBool() == isPortraitNow()) {
        const double value = scale->second.asReal();
        if (value > 0 && std::isfinite(value))
            (isPortraitNow() ? displayScale_ : displayLandScale_) = static_cast<float>(value);
    }
    return index;
}

void PDFViewScrollController::setToolItemEnalbed() {
    char numbers[64];
    // Example: page 3 of 12 gives "3/12-" followed by the file name without its extension.
    std::snprintf(numbers, sizeof numbers, "%u/%u-", currentIndex_ + 1, pageCount_);
    setTitle(numbers + CommonUtil::getFileNameNoExtension(filepath_));
}

void PDFViewScrollController::loadImages() {
    // loadImages works only once: as soon as a slot holds a view, later appearances do nothing.
    if (!scrollView_ || std::any_of(imageViews_.begin(), imageViews_.end(), [](auto& v) { return v; }))
        return;
    // The view has its place under the bar by now, and the strip stands over its bottom.
    if (currentScreen() != laidOutFor_)
        layOutPages(isPortraitNow());
    // The index is read only after the relayout, because findCurrentIndex checks the page count
    // and the orientation.
    currentIndex_ = static_cast<std::uint32_t>(findCurrentIndex());
    setToolItemEnalbed();
    loadPage(static_cast<std::int32_t>(currentIndex_));
    // The offset is set after the pages exist, so the scroll callback finds the current index
    // already equal and reloads nothing.
    scrollView_->setContentOffset(frameForPage(static_cast<std::int32_t>(currentIndex_)).origin);
    pageScrollViewInitLoadPage();
    if (currentIndex_ != 0)
        scrollToPageScrollView(static_cast<std::int32_t>(currentIndex_));
}

void PDFViewScrollController::loadPage(std::int32_t n) {
    std::vector<std::int32_t> taken;
    // The scan runs from n + 2 down to n − 2 and keeps the first three pages in range. They always
    // form a run, loaded from its smallest page. Examples with 10 pages: n = 0 gives pages 0–2, n
    // = 5 gives 5–7, n = 9 gives 7–9. With 2 pages, n = 0 gives 0–1.
    for (std::int32_t i = n + 2; i >= n - 2 && taken.size() < 3; --i)
        if (i >= 0 && i < static_cast<std::int32_t>(pageCount_))
            taken.push_back(i);
    if (taken.empty())
        return;
    const std::int32_t start = *std::min_element(taken.begin(), taken.end());
    for (int j = 0; j < static_cast<int>(taken.size()); ++j)
        loadScrollViewWithPage(j, start + j);
}

void PDFViewScrollController::loadScrollViewWithPage(int slotIndex, std::int32_t index) {
    auto& slotView = imageViews_[static_cast<std::size_t>(slotIndex)];
    // A slot already holding a view keeps it, whatever page it shows.
    if (slotView)
        return;
    const Rect frame = frameForPage(index);
    slotView = std::make_shared<PDFScrollView>(frame);
    slotView->setParentdelegate(this);
    slotView->setContentSize(frame.size);
    slotView->setTag(pageViewTag + slotIndex);
    // In its place first: a page out of sight waits for the frame that shows the one in sight.
    scrollView_->addSubview(slotView);
    slotView->displayDocument(pdfDocument_, index, isPortraitNow());
}

void PDFViewScrollController::scrollViewDidScroll(platform::ui::ScrollView& view) {
    if (&view != scrollView_.get() || isRotate_)
        return;
    const Rect b = view.bounds();
    if (b.width() <= 0)
        return;
    const auto page = static_cast<std::int32_t>(
        std::clamp<double>(std::round(b.x() / b.width()), 0, static_cast<double>(pageCount_) - 1));
    if (page != static_cast<std::int32_t>(currentIndex_)) {
        loadInScroll(page);
        // While clickToPage is moving the pages, the strip has already been placed and is left
        // alone.
        if (!isDynamicScroll_)
            scrollToPageScrollView(page);
    }
    setPageScrollViewDetailBgColor();
}

void PDFViewScrollController::loadInScroll(std::int32_t a) {
    currentIndex_ = static_cast<std::uint32_t>(a);
    const std::int32_t last = static_cast<std::int32_t>(pageCount_) - 1;
    // The reach is the page and its two neighbours, and at either end the two pages on the open
    // side. Examples with 10 pages: 0 gives {0, 2, 1}, 9 gives {9, 8, 7}, 4 gives {4, 3, 5}. Pages
    // out of range are dropped: with one page, only {0} remains.
    const std::int32_t first = a == 0 ? 2 : a - 1;
    const std::int32_t second = a == last ? a - 2 : a + 1;
    std::vector<std::int32_t> pages;
    for (const std::int32_t page : {a, first, second})
        if (page >= 0 && page <= last && std::find(pages.begin(), pages.end(), page) == pages.end())
            pages.push_back(page);

    // A view that shows one of the pages keeps it, drawing and all: a turn draws only the page that
    // comes into reach. The others are handed what is left, the current page first.
    std::vector<std::shared_ptr<PDFScrollView>> free;
    for (const auto& slotView : imageViews_)
        if (slotView)
            free.push_back(slotView);
    std::vector<std::int32_t> left;
    for (const std::int32_t page : pages) {
        const auto keeps = std::find_if(free.begin(), free.end(), [page](const auto& v) {
            return v->imageView() && v->currentIndex() == page;
        });
        if (keeps == free.end()) {
            left.push_back(page);
            continue;
        }
        (*keeps)->setFrame(frameForPage(page));
        free.erase(keeps);
    }
    // Free slots are matched to the remaining pages in list order; extra free slots keep their old
    // page and frame.
    for (std::size_t i = 0; i < left.size() && i < free.size(); ++i) {
        free[i]->setFrame(frameForPage(left[i]));
        loadImageToImageView(free[i], left[i]);
    }
    setToolItemEnalbed();
}

void PDFViewScrollController::loadImageToImageView(const std::shared_ptr<PDFScrollView>& v, std::int32_t p) {
    if (v->imageView() && v->currentIndex() == p)
        return;
    // Another slot showing p gives up its drawing, but only when v already shows a page of its
    // own.
    for (auto& other : imageViews_)
        if (other && other != v && other->imageView() && other->currentIndex() == p && v->imageView())
            other->removeImageView();
    v->displayDocument(pdfDocument_, p, isPortraitNow());
}

// Strip --------------------------------------------------------------------------------------------

void PDFViewScrollController::pageScrollViewInitLoadPage() {
    if (!pageScrollView_)
        return;
    pageScrollView_->setContentSize(stripContentSize());
    // A button is made for every page; its tag (stripButtonTag + i) is how clickPageScrollPage and
    // setPageScrollViewDetailBgColor find it again.
    for (std::uint32_t i = 0; i < pageCount_; ++i) {
        auto button = std::make_shared<platform::ui::Button>(
            platform::ui::ButtonType::Custom, frameForStripButton(static_cast<std::int32_t>(i)));
        button->setBorderWidth(2.0);
        button->setBorderColor(Color::white(1.0 / 3.0));
        button->setTitleColor(Color::white(1));
        button->setTag(stripButtonTag + static_cast<int>(i));
        button->setTitle(std::to_string(i + 1));
        pageScrollView_->addSubview(button);
    }
    setPageScrollViewDetailBgColor();
}

std::pair<int, int> PDFViewScrollController::pageDisplayRange() const {
    // Since a button's x is stripPitch × index, first comes out as the current index. count is how
    // many whole buttons fit across the strip.
    const int first =
        static_cast<int>(frameForStripButton(static_cast<std::int32_t>(currentIndex_)).x() / stripPitch);
    const int count = pageScrollView_ ? static_cast<int>(pageScrollView_->bounds().width() / stripPitch) : 0;
    return {first, count};
}

void PDFViewScrollController::setPageScrollViewDetailBgColor() {
    if (!pageScrollView_)
        return;
    const auto [first, count] = pageDisplayRange();
    // The buttons are recoloured from one stripful before the current one to two stripfuls after
    // it. Example: current 10 and count 6 recolour 4 to 21; only the current one is light.
    const int end = std::min(first + 2 * count, static_cast<int>(pageCount_));
    for (int i = std::max(0, first - count); i < end; ++i)
        if (auto* button = pageScrollView_->viewWithTag(stripButtonTag + i))
            button->setBackgroundColor(
                static_cast<std::uint32_t>(i) == currentIndex_ ? Color::white(2.0 / 3.0) : Color::black());
}

void PDFViewScrollController::scrollToPageScrollView(std::int32_t index) {
    if (!pageScrollView_)
        return;
    const Rect button = frameForStripButton(index);
    // The strip moves only when the button is not wholly in view, and the button then lands at its
    // left edge.
    if (!containsRect(pageScrollView_->visibleRect(), button))
        pageScrollView_->setContentOffset(button.origin);
}

void PDFViewScrollController::clickPageScrollPage(platform::ui::Button& button) {
    // Any use of the strip brings the bars back and restarts the longer hide timer.
    onlyShowControll();
    clickToPage(button.tag() - stripButtonTag);
}

bool PDFViewScrollController::keyCommand(const platform::ui::KeyEvent& key) {
    using platform::ui::Key;
    // Keys with Control or Alt are left to others; false means the key was not used here.
    if (!scrollView_ || key.control() || (key.modifiers & platform::ui::ModifierAlt))
        return false;
    const auto current = static_cast<std::int32_t>(currentIndex_);
    switch (key.key) {
    case Key::Left:
    case Key::PageUp:
        return goToPage(current - 1);
    case Key::Right:
    case Key::PageDown:
        return goToPage(current + 1);
    case Key::Home:
        return goToPage(0);
    case Key::End:
        return goToPage(static_cast<std::int32_t>(pageCount_) - 1);
    case Key::Up:
    case Key::Down: {
        // As the wheel: through a page larger than the window, then on to the next page.
        platform::ui::ScrollEvent step;
        step.dy = key.key == Key::Down ? 1 : -1;
        for (const auto& slotView : imageViews_)
            if (slotView && slotView->currentIndex() == current)
                return slotView->scrollWheel(step);
        return scrollView_->scrollWheel(step);
    }
    default:
        return false;
    }
}

bool PDFViewScrollController::goToPage(std::int32_t index) {
    // False for a page out of range or the page already shown, so the key falls through.
    if (index < 0 || index >= static_cast<std::int32_t>(pageCount_) ||
        index == static_cast<std::int32_t>(currentIndex_))
        return false;
    scrollToPageScrollView(index);
    clickToPage(index);
    return true;
}

void PDFViewScrollController::clickToPage(std::int32_t index) {
    if (!scrollView_ || index < 0 || index >= static_cast<std::int32_t>(pageCount_))
        return;
    const Rect page = frameForPage(index);
    if (!containsRect(scrollView_->visibleRect(), page)) {
        // The flag is set around the move, so scrollViewDidScroll does not move the strip again
        // while the move is under way.
        isDynamicScroll_ = true;
        scrollView_->setContentOffset(page.origin);
        isDynamicScroll_ = false;
    }
    setPageScrollViewDetailBgColor();
}

// Bars ---------------------------------------------------------------------------------------------

bool PDFViewScrollController::areBarsShown() const {
    // With a navigation controller, its bar is the truth; otherwise barsShown_ is.
    if (auto* navigation = navigationController())
        return !navigation->isNavigationBarHidden();
    return barsShown_;
}

void PDFViewScrollController::setBarsShown(bool shown) {
    // The status bar, the navigation bar, the flag and the strip are switched together, so
    // areBarsShown and the strip cannot disagree.
    Application::sharedApplication().setStatusBarHidden(!shown);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(!shown, false);
    barsShown_ = shown;
    if (pageScrollView_)
        pageScrollView_->setHidden(!shown);
    // The pages are fitted again to the area the bars leave (or give back).
    if (isViewLoaded())
        followScreenSize();
}

bool PDFViewScrollController::showControl() {
    setBarsShown(!areBarsShown());
    // The state after the toggle is returned, so the caller knows whether the bars just came on.
    return areBarsShown();
}

void PDFViewScrollController::startBarsTimer(double seconds) {
    // The timer holds the controller only weakly: a timer that fires after the screen is gone does
    // nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    myTimer_ = platform::foundation::Timer::scheduled(
        platform::foundation::Seconds(seconds), false, [weak](platform::foundation::Timer&) {
            if (auto self = weak.lock())
                static_cast<PDFViewScrollController&>(*self).timerFired();
        });
}

void PDFViewScrollController::showHoverView() {
    stopMyTimer();
    // A tap toggles the bars. When they come on, a timer is started that hides them again after
    // barsAfterTapSeconds.
    if (showControl())
        startBarsTimer(barsAfterTapSeconds);
}

void PDFViewScrollController::onlyShowControll() {
    stopMyTimer();
    // Unlike a tap, this never hides the bars; it keeps them on and restarts the timer with
    // barsAfterUseSeconds.
    if (!areBarsShown())
        setBarsShown(true);
    startBarsTimer(barsAfterUseSeconds);
}

void PDFViewScrollController::timerFired() {
    // The hide runs through showHoverView: the bars toggle off, showControl returns false, and no
    // new timer starts.
    if (areBarsShown())
        showHoverView();
}

void PDFViewScrollController::stopMyTimer() {
    if (myTimer_)
        myTimer_->invalidate();
    myTimer_.reset();
}

// Actions ------------------------------------------------------------------------------------------

void PDFViewScrollController::actionMethod() {
    // A sheet still showing is cancelled first, so only one sheet is ever up.
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), false);
    auto sheet = platform::ui::ActionSheet::create("", this, "", "");
    sheet->setTag(actionSheetTag);
    sheet->addButtonWithTitle(localizedString("GoToPage"));
    if (isSupportBookMark_)
        sheet->addButtonWithTitle(localizedString("AddBookMark"));
    sheet->addButtonWithTitle(localizedString("Open In..."));
    sheet->addButtonWithTitle(localizedString("Email"));
    if (UPrintUtil::isSupportPrint())
        sheet->addButtonWithTitle(localizedString("Print"));
    // The cancel index is taken from the add call itself, so it stays right whichever optional
    // buttons came before it.
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(localizedString("Cancel")));
    if (Application::sharedApplication().isPad())
        sheet->addButtonWithTitle("");
    actionSheet_ = sheet;
    sheet->showFromBarButtonItem(navigationItem().rightBarButtonItem().get(), true);
}

void PDFViewScrollController::clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex())
        return;
    onlyShowControll();
    const std::string title = sheet.buttonTitleAtIndex(index);
    // The choice is found by the button's title, not its index, because the bookmark and print
    // buttons may be absent.
    if (title == localizedString("AddBookMark")) {
        addBookMark();
    } else if (title == localizedString("Email")) {
        email_ = std::make_shared<shell::UEmail>(this);
        email_->emailFile({filepath_});
    } else if (title == localizedString("Print")) {
        // A plain full path: names with "%" in them stay as they are.
        UPrintUtil::printPDF(filepath_, navigationItem().rightBarButtonItem().get());
    } else if (title == localizedString("Open In...")) {
        // The desktop opens the document with the application the user chose for its kind.
        Application::sharedApplication().openURL(WebURL::fileURL(filepath_));
    } else if (title == localizedString("GoToPage")) {
        showGoToPage();
    }
}

void PDFViewScrollController::addBookMark() {
    std::shared_ptr<PDFScrollView> shown;
    // When two slots show the current page, the last one found is used.
    for (auto& slotView : imageViews_)
        if (slotView && slotView->imageView() &&
            slotView->currentIndex() == static_cast<std::int32_t>(currentIndex_))
            shown = slotView;
    double scale = 0;
    // The zoom saved is the orientation's shared one, or the page's own when none is shared yet,
    // or 1 when there is no page at all.
    if (shown) {
        scale = shown->isPortrait() ? displayScale_ : displayLandScale_;
        if (scale == 0)
            scale = shown->zoomScale();
    }
    if (scale == 0)
        scale = 1.0;
    Value::Dictionary record;
    record[std::string(keys::SYSTEM_BOOKMARK_PAGEINDEX)] = Value(static_cast<std::int64_t>(currentIndex_));
    record[std::string(keys::SYSTEM_BOOKMARK_ISPORTRAIT)] = Value(isPortraitNow());
    record[std::string(keys::SYSTEM_BOOKMARK_SCALE)] = Value(scale);
    CommonUtil::saveBookMark(record, filepath_);
    showMessage(localizedString("AddBookMarkSuccess"));
}

void PDFViewScrollController::showGoToPage() {
    char title[256];
    // The title is cut at 255 bytes; the blank lines leave room above the text field.
    std::snprintf(title, sizeof title, "%s ...\n\n", localizedString("GoToPage").c_str());
    auto alert =
        platform::ui::AlertView::create(title, "", this, localizedString("Cancel"), {localizedString("OK")});
    alert->setTag(goToPageAlertTag);
    alert->setAlertViewStyle(platform::ui::AlertViewStyle::PlainTextInput);
    if (auto* field = alert->textFieldAtIndex(0)) {
        field->setTag(goToPageFieldTag);
        field->setBackgroundColor(Color::white(1));
        field->setClearButtonMode(platform::ui::TextFieldViewMode::WhileEditing);
        // The phone pad keeps input to numbers, but typed text is still checked when the alert
        // closes.
        field->setKeyboardType(platform::ui::KeyboardType::PhonePad);
    }
    alert->show();
    if (auto* field = alert->textFieldAtIndex(0))
        field->becomeFirstResponder();
}

void PDFViewScrollController::clickedButtonAtIndex(platform::ui::AlertView& alert, int index) {
    // Index 0 is Cancel, so only OK (1) on this alert goes on.
    if (alert.tag() != goToPageAlertTag || index != 1)
        return;
    const auto* field = alert.textFieldAtIndex(0);
    if (!field || field->text().empty())
        return;
    long long n = integerValue(field->text());
    // Negative numbers read as huge unsigned ones: both go to the last page.
    if (n < 0 || n > static_cast<long long>(pageCount_))
        n = pageCount_;
    // Text with no digits reads as 0 and lands on the first page. Example: "999" in a 12-page file
    // becomes 12, which is page index 11.
    const auto target = static_cast<std::int32_t>(std::max<long long>(n - 1, 0));
    scrollToPageScrollView(target);
    clickToPage(target);
}

// Rotation -----------------------------------------------------------------------------------------

void PDFViewScrollController::willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                               double duration) {
    AppOtherUIViewController::willRotateToInterfaceOrientation(to, duration);
    // isRotate_ stays set until didRotateFromInterfaceOrientation, so scrolling while the pages
    // are moved cannot change the current page.
    isRotate_ = true;
    rememberShownPage();
}

void PDFViewScrollController::rememberShownPage() {
    if (!scrollView_)
        return;
    const double x = scrollView_->contentOffset().x;
    const double w = scrollView_->bounds().width();
    if (w == 0)
        return;
    // Example: an offset of 850 on a 340-wide paging view gives page 2 and a fraction of 0.5,
    // which layOutPages scales to the new width.
    firstVisiblePageIndexBeforeRotation_ = x >= 0 ? static_cast<std::int32_t>(std::floor(x / w)) : 0;
    percentScrolledIntoFirstVisiblePage_ = static_cast<float>(x / w - firstVisiblePageIndexBeforeRotation_);
}

void PDFViewScrollController::willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                                        double duration) {
    AppOtherUIViewController::willAnimateRotationToInterfaceOrientation(to, duration);
    // The pages are laid out for the orientation being turned to, since the interface has not
    // turned yet.
    layOutPages(platform::ui::isPortrait(to));
}

void PDFViewScrollController::followScreenSize() {
    // Checked once the resize is over: the window is resized before it turns, so in between the
    // screen's size and the orientation disagree. A turn has laid the pages out by then.
    if (sizeCheckPosted_)
        return;
    // Every resize notice before the posted check runs is folded into that one check.
    sizeCheckPosted_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    platform::foundation::MainLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto& reader = static_cast<PDFViewScrollController&>(*self);
        reader.sizeCheckPosted_ = false;
        if (!reader.scrollView_ || reader.isRotate_ || reader.currentScreen() == reader.laidOutFor_)
            return;
        reader.rememberShownPage();
        // The flag is set around the relayout, as during a turn, so the scroll callbacks it
        // triggers leave the current page alone.
        reader.isRotate_ = true;
        reader.layOutPages(reader.isPortraitNow());
        reader.isRotate_ = false;
    });
}

void PDFViewScrollController::layOutPages(bool portrait) {
    if (!scrollView_)
        return;
    const Size now = currentScreen();
    laidOutFor_ = now;
    scrollView_->setFrame(Rect(0, 0, now.width + pageGap, now.height));
    // The width per page is taken again from the new size, so paging, frameForPage and the scroll
    // callback share one pitch.
    scrollView_->setContentSize({(now.width + pageGap) * pageCount_, now.height});
    for (auto& slotView : imageViews_) {
        if (!slotView || !slotView->imageView())
            continue;
        const std::int32_t page = slotView->currentIndex();
        slotView->setFrame(Rect((now.width + pageGap) * page, 0, now.width, now.height));
        // The centre and the zoom are read before displayDocument, which rebuilds the drawing and
        // resets its zoom. They are put back only after the new limits are set, so
        // restoreCenterPoint clamps to the new range.
        const Point centre = slotView->pointToCenterAfterRotation();
        const double scale = slotView->scaleToRestoreAfterRotation();
        slotView->displayDocument(pdfDocument_, page, portrait);
        slotView->setMaxMinZoomScalesForCurrentBounds();
        slotView->restoreCenterPoint(centre, scale);
        // Pages shown later take the zoom of the page in view: the one kept for this orientation
        // was worked out for the screen's former size.
        if (page == static_cast<std::int32_t>(currentIndex_)) {
            const auto zoom = static_cast<float>(slotView->zoomScale());
            portrait ? setDisplayScale(zoom) : setDisplayLandScale(zoom);
        }
    }
    const double w = scrollView_->bounds().width();
    // Example: page 2 with a fraction of 0.5 and a new width of 500 scrolls to 1250, keeping the
    // same part of the page in view.
    scrollView_->setContentOffset(
        {firstVisiblePageIndexBeforeRotation_ * w + percentScrolledIntoFirstVisiblePage_ * w, 0});
}

void PDFViewScrollController::didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) {
    AppOtherUIViewController::didRotateFromInterfaceOrientation(from);
    // Scroll callbacks count again once the turn is complete.
    isRotate_ = false;
}

} // namespace vx
