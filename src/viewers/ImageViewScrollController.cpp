/*
 * Runs the paging photo viewer over either a folder's pictures and videos or a list of library
 * assets. It shows a horizontal paging scroll view with three recycled ImageScrollView pages, a
 * toolbar, bars that come and go on taps, a slideshow drawn on one extra page laid over the view,
 * and actions for email, contact photo, print, open-in and delete. multiAssets_ is the item list
 * (file names in folder mode, asset URLs in library mode), and pages reach items only through the
 * ImageScrollViewProtocol methods here, while PhotoPageLoader delivers their pictures. Each scroll
 * works out the current index, and loadInScroll reassigns the three pages around it. The slideshow
 * and bar timers hold the viewer only weakly, and releaseImageViewScroll tears everything down
 * from both the destructor and viewDidUnload.
 */
#include "viewers/ImageViewScrollController.hpp"

#include "platform/addressbook/AddressBook.hpp"
#include "platform/photos/MediaImage.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "framework/image/ItemPictures.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Toolbar.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/UPrintUtil.hpp"
#include "viewers/MoviePlayerViewController.hpp"
#include "viewers/WebURL.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// How long the bars take to fade in or out in showHoverView.
constexpr double barsAnimationSeconds = 0.3;

// Lowercased so that "IMG.JPG" matches "jpg".
std::string lowerExtension(const std::string& name) {
    std::string extension = CommonUtil::getFileExtension(name);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Any listed name without one of these extensions counts as a video in isVideo.
bool isPhotoExtension(const std::string& extension) {
    return extension == "jpg" || extension == "jpeg" || extension == "bmp" || extension == "gif" ||
           extension == "ico" || extension == "png";
}

bool isListedExtension(const std::string& extension) {
    return isPhotoExtension(extension) || extension == "mp4" || extension == "mov" || extension == "m4v" ||
           extension == "3gp";
}

// The folder's pictures and videos by name, then newest or largest first for those display orders.
std::vector<std::string> listFolder(const std::string& folder, std::int32_t displayType) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads make an unreadable folder give an empty list instead of throwing,
    // and an entry whose type cannot be read is skipped.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && isListedExtension(lowerExtension(name)))
            names.push_back(name);
    }
    // Sorting by name first makes the stable sorts below keep name order among ties. Order 1 puts
    // the newest modification first and order 3 the largest file first; any other order stays by
    // name.
    std::sort(names.begin(), names.end());
    const auto full = [&folder](const std::string& name) { return folder + "/" + name; };
    if (displayType == 1) {
        std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            const auto da = CommonUtil::getFileModDate(full(a));
            const auto db = CommonUtil::getFileModDate(full(b));
            return da && db && *da > *db;
        });
    } else if (displayType == 3) {
        std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            return CommonUtil::getFileSize(full(a)) > CommonUtil::getFileSize(full(b));
        });
    }
    return names;
}

} // namespace

ImageViewScrollController::ImageViewScrollController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {
    // The tab bar is hidden while the viewer is pushed.
    setHidesBottomBarWhenPushed(true);
}

ImageViewScrollController::~ImageViewScrollController() {
    releaseImageViewScroll();
}

void ImageViewScrollController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    registry.registerScreen("ImageViewScrollController",
                            [](const std::string&) { return std::make_shared<ImageViewScrollController>(); });
    registry.registerScreen("ImageViewScrollController~ipad", [](const std::string&) {
        return std::make_shared<ImageViewScrollController_ipad>();
    });
}

// listGiven_ makes configureSections skip listing the folder.
void ImageViewScrollController::setMultiAssets(std::vector<std::string> names) {
    multiAssets_ = std::move(names);
    listGiven_ = true;
}

void ImageViewScrollController::setLibraryAssets(
    std::vector<std::shared_ptr<platform::photos::Asset>> assets) {
    // Nulls are dropped first, so multiAssets_ and assets_ stay index-aligned and item i's URL is
    // asset i's.
    std::erase(assets, nullptr);
    multiAssets_.clear();
    for (const auto& asset : assets)
        multiAssets_.push_back(asset->url());
    assets_ = std::move(assets);
    listGiven_ = true;
}

std::shared_ptr<platform::photos::Asset> ImageViewScrollController::assetAt(std::uint32_t index) const {
    return index < assets_.size() ? assets_[index] : nullptr;
}

std::string ImageViewScrollController::itemTitle(std::uint32_t index) const {
    // In library mode the title is the asset's file name; otherwise it is the item string itself.
    if (!isFolderMode())
        if (auto asset = assetAt(index))
            return asset->defaultRepresentation().filename();
    return itemAt(index);
}

std::vector<std::string> ImageViewScrollController::multiAssets() const {
    return multiAssets_;
}

std::size_t ImageViewScrollController::count() const {
    return multiAssets_.size();
}

std::string ImageViewScrollController::itemAt(std::uint32_t index) const {
    // Out of range gives "", which the callers here treat as no item.
    return index < multiAssets_.size() ? multiAssets_[index] : std::string();
}

std::vector<std::string> ImageViewScrollController::itemPaths() const {
    std::vector<std::string> paths;
    for (const auto& name : multiAssets())
        paths.push_back(folderpath_ + "/" + name);
    return paths;
}

// Screen set-up --------------------------------------------------------------------------------------

void ImageViewScrollController::viewDidLoad() {
    // The order matters: the bars turn black before the rest is set up, the loader is bound to
    // this viewer, and the paging view is created before configureSections, whose reply resizes
    // it.
    AppOtherUIViewController::viewDidLoad();
    useBlackBars(true);
    createCancel();
    // All three page slots start empty.
    imageViews_ = {};
    loader_ = std::make_unique<PhotoPageLoader>(*this);
    view()->setBackgroundColor(ui::Color::black());
    scrollView_ = std::make_shared<ui::ScrollView>(frameForPagingScrollView());
    scrollView_->setBackgroundColor(ui::Color::black());
    scrollView_->setScrollEnabled(true);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(this);
    view()->addSubview(scrollView_);
    configureSections();
    const auto screen = currentScreen();
    // Each item takes a screen width plus the gap; for example, five items on a 320-wide screen
    // need 5 × (320 + gap). In folder mode without a given list the count is still 0 here, and the
    // listing reply sets the real size.
    scrollView_->setContentSize({(screen.width + gap) * static_cast<double>(count()), screen.height});
    createToolBar();
}

void ImageViewScrollController::configureSections() {
    // Nothing is listed without a folder, or when the caller supplied the list.
    if (folderpath_.empty() || listGiven_)
        return;
    // Until the listing answers the viewer shows its black background and no page.
    listing_.cancel();
    // A new listing replaces any earlier one, and the job is tied to the viewer's weak pointer.
    listing_ = platform::dispatch::startJob(
        weak_from_this(), "viewer listing",
        [folder = folderpath_, order = displayType_](platform::dispatch::JobContext<>&) {
            return listFolder(folder, order);
        },
        {.reply = [this](std::vector<std::string> names) {
            multiAssets_ = std::move(names);
            if (!scrollView_)
                return;
            const auto screen = currentScreen();
            scrollView_->setContentSize({(screen.width + gap) * static_cast<double>(count()), screen.height});
            if (isVisible())
                showCurrentItem();
        }});
}

void ImageViewScrollController::createToolBar() {
    const auto bounds = view()->bounds();
    // Pinned to the bottom edge of the view, toolbarHeight tall.
    toolbar_ = std::make_shared<ui::Toolbar>(
        ui::Rect{0, bounds.origin.y + bounds.size.height - toolbarHeight, bounds.size.width, toolbarHeight});
    toolbar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleRightMargin);
    toolbar_->setBarStyle(1);
    toolbar_->setTranslucent(true);
    view()->addSubview(toolbar_);
    // Each button gets a tag so findByTag and replaceToolItem can find it later.
    auto item = [this](int systemItem, int tag, std::function<void()> action) {
        auto made = shell::ControlUtil::createSystemBarButtonItem(systemItem, std::move(action), this);
        made->setTag(tag);
        return made;
    };
    auto space = [] { return shell::ControlUtil::createSpaceItem(); };
    toolNoEditArray_ = {space(), item(ui::SystemItemAction, actionTag, [this] { actionSelect(); }), space(),
                        item(ui::SystemItemRewind, rewindTag, [this] { rewindPhoto(); }), space(),
                        item(ui::SystemItemPlay, playTag, [this] { playPhoto(); }), space(),
                        item(ui::SystemItemFastForward, forwardTag, [this] { fowardPhoto(); }), space(),
                        // Items of an album are not deleted from here.
                        group_ ? space() : item(ui::SystemItemTrash, trashTag, [this] { deletePhoto(); }),
                        space()};
    toolbar_->setItems(toolNoEditArray_);
}

// Returns null when no item has the tag, as for the trash slot of an album, which holds a spacer.
std::shared_ptr<ui::BarButtonItem> ImageViewScrollController::findByTag(int tag) const {
    for (const auto& item : toolNoEditArray_)
        if (item && item->tag() == tag)
            return item;
    return nullptr;
}

// Only the first item with oldTag is swapped, and the whole list is set again. A missing tag, such
// as pausing twice, changes nothing.
void ImageViewScrollController::replaceToolItem(int oldTag, std::shared_ptr<ui::BarButtonItem> item) {
    for (auto& slotItem : toolNoEditArray_)
        if (slotItem && slotItem->tag() == oldTag) {
            slotItem = std::move(item);
            toolbar_->setItems(toolNoEditArray_);
            return;
        }
}

// The navigation bar's style and translucency are saved the first time it turns black, and
// restored and forgotten when turned off. The barsBefore_ guard keeps a second call, from
// viewWillAppear after viewDidLoad, from saving black as the original. Without a navigation
// controller nothing happens.
void ImageViewScrollController::useBlackBars(bool on) {
    auto* navigation = navigationController();
    if (!navigation)
        return;
    if (!on) {
        if (barsBefore_) {
            navigation->setBarStyle(barsBefore_->first);
            navigation->setBarTranslucent(barsBefore_->second);
            barsBefore_.reset();
        }
        return;
    }
    if (!barsBefore_)
        barsBefore_ = std::pair{navigation->barStyle(), navigation->isBarTranslucent()};
    navigation->setBarStyle(1);
    navigation->setBarTranslucent(true);
}

void ImageViewScrollController::viewWillAppear(bool animated) {
    AppOtherUIViewController::viewWillAppear(animated);
    useBlackBars(true);
}

void ImageViewScrollController::viewDidAppear(bool animated) {
    AppOtherUIViewController::viewDidAppear(animated);
    // Coming back from a screen this viewer presented, the flag is cleared for the next
    // disappearance.
    presentedOther_ = false;
    // showControl() flips the bars: bars that are shown when the viewer appears get hidden.
    showControl();
    scrollView_->setFrame(frameForPagingScrollView());
    const auto screen = currentScreen();
    scrollView_->setContentSize({(screen.width + gap) * static_cast<double>(count()), screen.height});
    // Pages that already show a picture are kept; only an empty viewer loads the current item.
    const bool anyShown = std::any_of(imageViews_.begin(), imageViews_.end(),
                                      [](const auto& page) { return page && page->imageView()->image(); });
    if (!anyShown)
        showCurrentItem();
    if (loader_)
        loader_->imageLoaded(std::nullopt);
}

// The bars timer and the loader's thread stop first. Hidden bars are brought back, since the
// screen beneath expects its status and navigation bars.
void ImageViewScrollController::viewWillDisappear(bool animated) {
    stopMyTimer();
    if (loader_)
        loader_->stopThread();
    if (!areBarsShown()) {
        ui::Application::sharedApplication().setStatusBarHidden(false);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false);
    }
    // The screens beneath keep the bar style they had.
    useBlackBars(false);
    AppOtherUIViewController::viewWillDisappear(animated);
}

void ImageViewScrollController::viewDidDisappear(bool animated) {
    AppOtherUIViewController::viewDidDisappear(animated);
    // Email, the people picker and the movie player set presentedOther_, so a slideshow survives
    // being covered by them.
    if (!presentedOther_)
        pausePhoto();
}

void ImageViewScrollController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to,
                                                                 double duration) {
    AppOtherUIViewController::willRotateToInterfaceOrientation(to, duration);
    // isRotate_ keeps scrollViewDidScroll from paging while frames change during the rotation.
    isRotate_ = true;
    if (!scrollView_)
        return;
    const double offset = scrollView_->contentOffset().x;
    const double width = scrollView_->bounds().size.width;
    if (width <= 0)
        return;
    // Example: offset 700 on a 340-wide view gives page 2 and (700 − 680) / 340 ≈ 0.059. A
    // negative offset, bounced past the left edge, keeps page 0 with a negative fraction.
    if (offset >= 0) {
        const double index = std::floor(offset / width);
        firstVisiblePageIndexBeforeRotation_ = static_cast<std::uint32_t>(index);
        percentScrolledIntoFirstVisiblePage_ = (offset - index * width) / width;
    } else {
        firstVisiblePageIndexBeforeRotation_ = 0;
        percentScrolledIntoFirstVisiblePage_ = offset / width;
    }
}

void ImageViewScrollController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation to,
                                                                          double duration) {
    AppOtherUIViewController::willAnimateRotationToInterfaceOrientation(to, duration);
    if (!scrollView_)
        return;
    scrollView_->setFrame(frameForPagingScrollView());
    const auto screen = currentScreen();
    scrollView_->setContentSize({(screen.width + gap) * static_cast<double>(count()), screen.height});
    for (auto& page : imageViews_) {
        if (!page || page->imageIndex() == ImageScrollView::NSNotFound)
            continue;
        // Each page saves its centre and scale, then returns to scale 1 before getting a new frame
        // so the frame is not a zoomed one. Its content and image view are then made to fill the
        // new bounds, and its zoom limits are recomputed before the saved centre comes back.
        const ui::Point centre = page->pointToCenterAfterRotation();
        const double scale = page->scaleToRestoreAfterRotation();
        page->setZoomScale(1);
        page->setFrame(frameForPageAtIndex(page->imageIndex()));
        page->setContentSize(page->bounds().size);
        page->imageView()->setFrame(page->bounds());
        page->setMaxMinZoomScalesForCurrentBounds();
        page->restoreCenterPoint(centre, scale);
    }
    const double width = scrollView_->bounds().size.width;
    // The page index and fraction are applied to the new width; 2.059 on a 500-wide view gives an
    // offset of about 1029.
    scrollView_->setContentOffset(
        {(static_cast<double>(firstVisiblePageIndexBeforeRotation_) + percentScrolledIntoFirstVisiblePage_) *
             width,
         0});
}

void ImageViewScrollController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    AppOtherUIViewController::didRotateFromInterfaceOrientation(from);
    isRotate_ = false;
}

void ImageViewScrollController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseImageViewScroll();
}

void ImageViewScrollController::cancelAct() {
    // Any slideshow stops before the viewer is dismissed.
    pausePhoto();
    dismissModalViewControllerAnimated(true);
}

void ImageViewScrollController::releaseImageViewScroll() {
    // This runs from both viewDidUnload and the destructor. stopAutoPlay(true) clears isAutoPlay_,
    // so lockScreen runs at most once.
    listing_.cancel();
    fileWatch_.stop();
    loader_.reset();
    email_.reset();
    dismissActionSheet();
    // A slideshow still running gives its keep-awake hold back.
    if (isAutoPlay_)
        lockScreen();
    stopAutoPlay(true);
    stopMyTimer();
    for (auto& page : imageViews_)
        if (page) {
            // Each page's raw parent pointer is cleared before the page is let go. A page kept
            // alive a little longer, as handleSingleTap does, then calls nothing on the viewer.
            page->setParentdelegate(nullptr);
            page.reset();
        }
    if (slideShowView_) {
        slideShowView_->setParentdelegate(nullptr);
        slideShowView_.reset();
    }
    scrollView_.reset();
}

// Geometry and paging --------------------------------------------------------------------------------

ui::Size ImageViewScrollController::currentScreen() {
    const auto size = ui::Application::sharedApplication().screenBounds().size;
    // Outside portrait the screen's sides are swapped; for example, 320×480 becomes 480×320.
    return ui::isPortrait(interfaceOrientation()) ? size : ui::Size{size.height, size.width};
}

ui::Rect ImageViewScrollController::frameForPagingScrollView() {
    const auto origin = ui::Application::sharedApplication().screenBounds().origin;
    const auto screen = currentScreen();
    // The paging view is one gap wider than the screen, so each page plus its gap is one paging
    // step.
    return {origin.x, origin.y, screen.width + gap, screen.height};
}

ui::Rect ImageViewScrollController::frameForPageAtIndex(std::uint32_t index) {
    const auto screen = currentScreen();
    const double width = scrollView_ ? scrollView_->bounds().size.width : screen.width + gap;
    const double y = scrollView_ ? scrollView_->bounds().origin.y : 0;
    // Page i sits at x = width × i, where width is the paging view's width. With width 340, page 3
    // starts at 1020 and is 320 wide, leaving the gap black.
    return {width * index, y, screen.width, screen.height};
}

void ImageViewScrollController::scrollViewToPageIndex(std::uint32_t index) {
    if (scrollView_)
        scrollView_->setContentOffset(frameForPageAtIndex(index).origin);
}

void ImageViewScrollController::requestLoad(const std::shared_ptr<ImageScrollView>& page, std::uint32_t item,
                                            ImageScrollView::ImagePtr image) {
    // The index is set before posting, so the page's own index checks match this request.
    page->setImageIndex(item);
    if (loader_)
        loader_->postNotification(item, std::move(image), page);
}

void ImageViewScrollController::loadScrollViewWithPage(std::uint32_t item, std::size_t slotIndex) {
    // Only slots 0 to 2 exist, and a filled slot is left alone, so loadPage never replaces a page.
    if (slotIndex > 2 || imageViews_[slotIndex])
        return;
    auto page = std::make_shared<ImageScrollView>(frameForPageAtIndex(item));
    page->setParentdelegate(this);
    imageViews_[slotIndex] = page;
    scrollView_->addSubview(page);
    requestLoad(page, item);
}

// Loads a window of up to three items around c, widened at the ends, into slots in ascending
// order. With 10 items, c = 0 gives {0, 1, 2} and c = 9 gives {7, 8, 9}. Two items give {0, 1},
// and an empty list loads nothing.
void ImageViewScrollController::loadPage(std::uint32_t c) {
    const auto n = static_cast<std::int64_t>(count());
    std::vector<std::int64_t> window;
    for (std::int64_t i = static_cast<std::int64_t>(c) - 1; i <= static_cast<std::int64_t>(c) + 1; ++i)
        if (i >= 0 && i < n)
            window.push_back(i);
    if (window.size() < 3 && static_cast<std::int64_t>(c) + 2 < n)
        window.push_back(c + 2);
    if (window.size() < 3 && static_cast<std::int64_t>(c) - 2 >= 0)
        window.push_back(static_cast<std::int64_t>(c) - 2);
    std::sort(window.begin(), window.end());
    for (std::size_t slotIndex = 0; slotIndex < window.size(); ++slotIndex)
        loadScrollViewWithPage(static_cast<std::uint32_t>(window[slotIndex]), slotIndex);
}

void ImageViewScrollController::scrollViewDidScroll(ui::ScrollView& view) {
    if (isRotate_ || count() == 0)
        return;
    const double width = view.bounds().size.width;
    if (width <= 0)
        return;
    const auto last = static_cast<double>(count() - 1);
    // The offset is rounded to the nearest page and clamped to [0, count − 1]; for example, 510 on
    // a 340-wide view is 1.5, which rounds to page 2.
    const auto page =
        static_cast<std::uint32_t>(std::clamp(std::round(view.bounds().origin.x / width), 0.0, last));
    // During a slideshow only the index and toolbar follow the scroll, and pages are not
    // reassigned.
    if (isAutoPlay_) {
        if (page != currentIndex_) {
            currentIndex_ = page;
            setToolItemEnalbed();
        }
        return;
    }
    if (page != currentIndex_)
        loadInScroll(page);
}

// An image another page already shows for this item is reused, and erased from the list so it
// serves only once. A page already on the item requests nothing; otherwise requestLoad gets the
// image and no decode is needed.
void ImageViewScrollController::loadImageToImageView(
    ImageScrollView& page, std::uint32_t item,
    std::vector<std::pair<std::uint32_t, ImageScrollView::ImagePtr>>& images) {
    const auto found =
        std::find_if(images.begin(), images.end(), [item](const auto& entry) { return entry.first == item; });
    // Valid because every page is created by make_shared.
    auto shared = std::static_pointer_cast<ImageScrollView>(page.shared_from_this());
    if (found != images.end()) {
        const auto image = found->second;
        images.erase(found);
        if (page.imageIndex() != item)
            requestLoad(shared, item, image);
        return;
    }
    requestLoad(shared, item);
}

void ImageViewScrollController::loadInScroll(std::uint32_t a) {
    const auto n = static_cast<std::int64_t>(count());
    // Images currently on screen are collected before any page changes its item, so
    // loadImageToImageView can hand them to whichever page now takes that item.
    std::vector<std::pair<std::uint32_t, ImageScrollView::ImagePtr>> images;
    for (const auto& page : imageViews_)
        if (page && page->imageView()->image() && page->imageIndex() != NSNotFound)
            images.emplace_back(page->imageIndex(), page->imageView()->image());
    currentIndex_ = a;
    // At the ends the window stays three wide. With 5 items, a = 0 gives previous 2 and next 1,
    // and a = 4 gives previous 3 and next 2. A neighbour outside 0..n−1, as with one or two items,
    // is skipped below.
    const std::int64_t previous = a == 0 ? 2 : static_cast<std::int64_t>(a) - 1;
    const std::int64_t next =
        static_cast<std::int64_t>(a) == n - 1 ? static_cast<std::int64_t>(a) - 2 : a + 1;

    std::shared_ptr<ImageScrollView> e;
    std::shared_ptr<ImageScrollView> p;
    std::shared_ptr<ImageScrollView> nx;
    const auto shows = [](const std::shared_ptr<ImageScrollView>& page, std::int64_t item) {
        return page && static_cast<std::int64_t>(page->imageIndex()) == item;
    };
    // Slot 3 means no page shows item a yet.
    std::size_t current = 3;
    for (std::size_t i = 0; i < 3; ++i)
        if (shows(imageViews_[i], a))
            current = i;
    if (current < 3) {
        e = imageViews_[current];
        std::vector<std::shared_ptr<ImageScrollView>> others;
        for (std::size_t i = 0; i < 3; ++i)
            if (i != current)
                others.push_back(imageViews_[i]);
        // The remaining two pages are matched to the neighbour each already shows, so as few pages
        // as possible need a new picture.
        if (shows(others[0], next) || shows(others[1], next)) {
            nx = shows(others[0], next) ? others[0] : others[1];
            p = nx == others[0] ? others[1] : others[0];
        } else if (shows(others[0], previous) || shows(others[1], previous)) {
            p = shows(others[0], previous) ? others[0] : others[1];
            nx = p == others[0] ? others[1] : others[0];
        } else {
            nx = others[0];
            p = others[1];
        }
    } else {
        // Otherwise the slot whose frame holds the content offset becomes the current page, and
        // the other two become its neighbours.
        const auto offset = scrollView_->contentOffset();
        const auto contains = [&](const std::shared_ptr<ImageScrollView>& page) {
            const auto f = page->frame();
            return offset.x >= f.origin.x && offset.x < f.origin.x + f.size.width && offset.y >= f.origin.y &&
                   offset.y < f.origin.y + f.size.height;
        };
        if (imageViews_[0] && contains(imageViews_[0])) {
            e = imageViews_[0], p = imageViews_[1], nx = imageViews_[2];
        } else if (imageViews_[1] && contains(imageViews_[1])) {
            e = imageViews_[1], p = imageViews_[0], nx = imageViews_[2];
        } else if (imageViews_[2]) {
            e = imageViews_[2], p = imageViews_[0], nx = imageViews_[1];
        } else if (imageViews_[0]) {
            e = imageViews_[0], p = imageViews_[1];
        } else {
            e = imageViews_[1], p = imageViews_[0], nx = imageViews_[2];
        }
    }
    if (e) {
        e->setFrame(frameForPageAtIndex(a));
        loadImageToImageView(*e, a, images);
    }
    if (previous >= 0 && previous < n) {
        // With two items one neighbour is real; an empty slot borrows the other neighbour's page.
        if (n == 2 && !p)
            p = nx;
        if (p) {
            p->setFrame(frameForPageAtIndex(static_cast<std::uint32_t>(previous)));
            loadImageToImageView(*p, static_cast<std::uint32_t>(previous), images);
        }
    }
    if (next >= 0 && next < n) {
        if (n == 2 && !nx)
            nx = p;
        if (nx) {
            nx->setFrame(frameForPageAtIndex(static_cast<std::uint32_t>(next)));
            loadImageToImageView(*nx, static_cast<std::uint32_t>(next), images);
        }
    }
    setToolItemEnalbed();
}

void ImageViewScrollController::setToolItemEnalbed() {
    const auto n = count();
    const auto index = currentIndex_;
    // Rewind is enabled unless on the first item and forward unless on the last, and a button is
    // touched only when its state would change.
    if (auto rewind = findByTag(rewindTag); rewind && rewind->isEnabled() != (index != 0))
        rewind->setEnabled(index != 0);
    if (auto forward = findByTag(forwardTag); forward && forward->isEnabled() != (index + 1 < n))
        forward->setEnabled(index + 1 < n);
    char title[64];
    // For index 2 of 10 the title reads "3/10(" followed by the item's title and ")".
    std::snprintf(title, sizeof title, "%u/%zu(", index + 1, n);
    setTitle(title + itemTitle(index) + ")");
    // A picture removed behind the viewer's back closes it with a notice.
    if (const auto shown = getFullItem(index); !shown.empty() && shown != fileWatch_.path())
        fileWatch_.watch(shown, [this] {
            ShownFileWatch::showRemovedNotice();
            pausePhoto();
            dismissModalViewControllerAnimated(false);
        });
}

bool ImageViewScrollController::keyCommand(const ui::KeyEvent& key) {
    // Keys with Control or Alt pass through as shortcuts. The return value says whether the key
    // was consumed.
    if (key.control() || key.alt())
        return false;
    switch (key.key) {
    case ui::Key::Right:
    case ui::Key::PageDown:
        fowardPhoto();
        return true;
    case ui::Key::Left:
    case ui::Key::PageUp:
        rewindPhoto();
        return true;
    default:
        return false;
    }
}

void ImageViewScrollController::rewindPhoto() {
    // Arrows do nothing during a slideshow. At either end they only refresh the toolbar; otherwise
    // the offset moves and scrollViewDidScroll loads the pages.
    if (isAutoPlay_)
        return;
    if (currentIndex_ == 0) {
        setToolItemEnalbed();
        return;
    }
    scrollViewToPageIndex(currentIndex_ - 1);
}

void ImageViewScrollController::fowardPhoto() {
    if (isAutoPlay_)
        return;
    if (currentIndex_ + 1 >= count()) {
        setToolItemEnalbed();
        return;
    }
    scrollViewToPageIndex(currentIndex_ + 1);
}

// Bars -----------------------------------------------------------------------------------------------

bool ImageViewScrollController::areBarsShown() const {
    auto* navigation = navigationController();
    // Uses the navigation bar when there is one, else the toolbar; a missing toolbar counts as
    // shown.
    return navigation ? !navigation->isNavigationBarHidden() : !(toolbar_ && toolbar_->isHidden());
}

bool ImageViewScrollController::showControl(bool hidden) {
    ui::Application::sharedApplication().setStatusBarHidden(hidden);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(hidden);
    if (toolbar_)
        toolbar_->setHidden(hidden);
    // Returns whether the bars are now shown.
    return !hidden;
}

bool ImageViewScrollController::showControl() {
    return showControl(areBarsShown());
}

// Any earlier timer is stopped and the bars flip inside the animation. When they end up shown, a
// one-shot timer flips them back after barsAfterTapSeconds (6 s) if they are still shown, and that
// second flip hides them without starting another timer. The timer holds the viewer weakly.
void ImageViewScrollController::showHoverView() {
    stopMyTimer();
    bool shown = false;
    ui::Animation::animate(barsAnimationSeconds, [&] { shown = showControl(); });
    if (!shown)
        return;
    const auto weak = weak_from_this();
    myTimer_ = platform::foundation::Timer::scheduled(
        platform::foundation::Seconds(barsAfterTapSeconds), false, [weak](platform::foundation::Timer&) {
            if (auto self = std::static_pointer_cast<ImageViewScrollController>(weak.lock()))
                if (self->areBarsShown())
                    self->showHoverView();
        });
}

void ImageViewScrollController::stopMyTimer() {
    if (myTimer_)
        myTimer_->invalidate();
    myTimer_.reset();
}

// Items as the pages see them -------------------------------------------------------------------------

bool ImageViewScrollController::isVideo(std::int32_t index) {
    // A negative index or NSNotFound is never a video. In library mode any non-photo asset counts
    // as a video; in a folder it is any listed name without a photo extension, such as "clip.MOV".
    if (index < 0 || static_cast<std::uint32_t>(index) == NSNotFound)
        return false;
    if (isSystem()) {
        const auto asset = assetAt(static_cast<std::uint32_t>(index));
        return asset && asset->type() != platform::photos::Asset::Type::Photo;
    }
    const std::string name = itemAt(static_cast<std::uint32_t>(index));
    return !name.empty() && !isPhotoExtension(lowerExtension(name));
}

std::string ImageViewScrollController::getItemURL(std::int32_t index) {
    if (index < 0)
        return {};
    if (isSystem()) {
        // The media stack plays the item's stored file; the library's own URL names no file.
        const auto asset = assetAt(static_cast<std::uint32_t>(index));
        return asset ? WebURL::fileURL(asset->path().string()) : std::string();
    }
    return WebURL::fileURL(getFullItem(static_cast<std::uint32_t>(index)));
}

std::shared_ptr<const platform::graphics::Image>
ImageViewScrollController::CreateImageByIndex(std::uint32_t index) {
    // Runs the reader right here, on the calling thread.
    return imageReaderByIndex(index)();
}

std::function<std::shared_ptr<const platform::graphics::Image>()>
ImageViewScrollController::imageReaderByIndex(std::uint32_t index) {
    // The reader captures only the asset; NSNotFound or an out-of-range index gives a reader that
    // returns null.
    auto asset = index == NSNotFound ? nullptr : assetAt(index);
    return [asset] { return asset ? asset->defaultRepresentation().fullScreenImage() : nullptr; };
}

std::string ImageViewScrollController::currentFile() {
    // In folder mode this is the full path; in library mode it is the asset's stored file.
    if (!isSystem())
        return getFullItem(currentIndex_);
    const auto asset = assetAt(currentIndex_);
    return asset ? asset->path().string() : std::string();
}

std::string ImageViewScrollController::getFullItem(std::uint32_t index) {
    const std::string name = itemAt(index);
    // An out-of-range index or a missing folder gives "".
    return name.empty() || folderpath_.empty() ? std::string() : folderpath_ + "/" + name;
}

std::string ImageViewScrollController::getPictureFile(std::uint32_t index) {
    if (!isSystem())
        return getFullItem(index);
    const auto asset = assetAt(index);
    // A library video has no whole picture, so zooming its page loads nothing.
    return asset && asset->type() == platform::photos::Asset::Type::Photo ? asset->path().string()
                                                                          : std::string();
}

// Actions --------------------------------------------------------------------------------------------

void ImageViewScrollController::dismissActionSheet() {
    // A visible sheet is dismissed through its cancel index, and the pointer is dropped either
    // way.
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), true);
    actionSheet_.reset();
}

void ImageViewScrollController::actionSelect() {
    // No actions during a slideshow. The buttons vary (contact photo only for a non-video, print
    // only where supported), so clickedButtonAtIndex matches them by localized title rather than
    // by index.
    if (isAutoPlay_)
        return;
    dismissActionSheet();
    auto sheet = ui::ActionSheet::create("", this, "", "");
    sheet->setTag(actionSheetTag);
    sheet->addButtonWithTitle(localizedString("Email"));
    if (!isVideo(static_cast<std::int32_t>(currentIndex_)))
        sheet->addButtonWithTitle(localizedString("AssignToContact"));
    if (UPrintUtil::isSupportPrint())
        sheet->addButtonWithTitle(localizedString("Print"));
    sheet->addButtonWithTitle(localizedString("Open In..."));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(localizedString("Cancel")));
    if (ui::Application::sharedApplication().isPad())
        sheet->addButtonWithTitle("");
    actionSheet_ = sheet;
    // Anchored at the toolbar's action button.
    sheet->showFromBarButtonItem(findByTag(actionTag).get(), true);
}

void ImageViewScrollController::showPeoplePickerController() {
    // The picker is created by its registered name; if it is not an IPeoplePicker, nothing is
    // shown. presentedOther_ keeps viewDidDisappear from pausing a slideshow.
    auto screen = ui::ScreenRegistry::shared().make("PickMultiplePeopleController");
    auto* picker = dynamic_cast<IPeoplePicker*>(screen.get());
    if (!picker)
        return;
    picker->setDelegate(this);
    presentedOther_ = true;
    peoplePicker_ = std::make_shared<ui::NavigationController>(screen);
    presentModalViewController(peoplePicker_, true);
}

ImageScrollView::ImagePtr ImageViewScrollController::getCurrentImage() {
    // In library mode the asset's reader is used. In folder mode the cached screen picture comes
    // first; otherwise the picture is decoded bounded by the longer screen side, for example 480
    // on a 320×480 screen.
    if (isSystem())
        return CreateImageByIndex(currentIndex_);
    const std::string path = getFullItem(currentIndex_);
    if (path.empty())
        return nullptr;
    if (auto cached = image::ItemPictures::getFullScreenImage(path))
        return cached;
    // No picture maker to cache it: decode it screen-size here, header-checked like every load.
    const auto screen = currentScreen();
    return platform::photos::loadImage(path, static_cast<int>(std::max(screen.width, screen.height)));
}

bool ImageViewScrollController::PickMultiplePeopleControllerFinished(
    const std::vector<platform::addressbook::RecordRef>& people) {
    const auto image = getCurrentImage();
    // Only the first picked person is used. The old picture is removed and saved first, and the
    // book is saved again only if the new JPEG (quality 100) was accepted. The picker is dismissed
    // and the method returns true whatever happened.
    if (image && !people.empty() && people.front()) {
        // A book of our own: the picker's records belong to its book, which it saves on its own terms.
        platform::foundation::Error error;
        if (auto book = platform::addressbook::AddressBook::create(&error))
            if (auto person = book->personWithRecordID(people.front()->recordID())) {
                person->removeImageData();
                book->save();
                if (person->setImageData(image->encodeJPEG(100)))
                    book->save();
            }
    }
    dismissModalViewControllerAnimated(true);
    peoplePicker_.reset();
    return true;
}

void ImageViewScrollController::deletePhoto() {
    // Deleting is refused during a slideshow. The confirmation sheet offers OK beside Cancel.
    if (isAutoPlay_)
        return;
    dismissActionSheet();
    auto sheet = ui::ActionSheet::create("", this, localizedString("Cancel"), "", {localizedString("OK")});
    sheet->setTag(deleteSheetTag);
    if (ui::Application::sharedApplication().isPad())
        sheet->addButtonWithTitle("");
    actionSheet_ = sheet;
    sheet->showFromBarButtonItem(findByTag(trashTag).get(), true);
}

void ImageViewScrollController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex())
        return;
    const std::string title = sheet.buttonTitleAtIndex(index);
    const std::string path = currentFile();
    if (sheet.tag() == actionSheetTag) {
        if (title == localizedString("Email")) {
            presentedOther_ = true;
            email_ = std::make_shared<shell::UEmail>(this);
            email_->emailFile({path});
        } else if (title == localizedString("AssignToContact")) {
            showPeoplePickerController();
        } else if (title == localizedString("Open In...")) {
            if (!areBarsShown())
                showControl(false);
            // The desktop opens the picture with the application the user chose for its kind.
            ui::Application::sharedApplication().openURL(WebURL::fileURL(path));
        } else if (title == localizedString("Print")) {
            if (!areBarsShown())
                showControl(false);
            UPrintUtil::printImage(WebURL::fileURL(path), findByTag(actionTag).get());
        }
        return;
    }
    // A file is removed only after OK on the delete sheet, and only in folder mode.
    if (sheet.tag() != deleteSheetTag || title != localizedString("OK") || folderpath_.empty())
        return;
    const auto removed = currentIndex_;
    fileWatch_.stop(); // its own deletion is no surprise
    FileManagerUtil::removePath(path);
    std::size_t remaining = 0;
    if (removed < multiAssets_.size())
        multiAssets_.erase(multiAssets_.begin() + removed);
    remaining = multiAssets_.size();
    // With the last item gone, the bars come back and the viewer closes.
    if (remaining == 0) {
        ui::Application::sharedApplication().setStatusBarHidden(false);
        if (auto* navigation = navigationController())
            navigation->setNavigationBarHidden(false);
        dismissModalViewControllerAnimated(false);
        return;
    }
    // The same position stays shown, or the new last item. With 5 items, deleting index 4 shows
    // min(4, 3) = 3, and deleting index 2 shows 2, the former item 3.
    const auto shown = std::min<std::uint32_t>(removed, static_cast<std::uint32_t>(remaining - 1));
    // Pages are renumbered to match the shorter list: the page of the removed item is emptied and
    // marked NSNotFound, and later items move down by one so loadInScroll can reuse their
    // pictures.
    for (auto& page : imageViews_) {
        if (!page)
            continue;
        if (page->imageIndex() == removed) {
            page->setImageIndex(NSNotFound);
            page->imageView()->setImage(nullptr);
        } else if (page->imageIndex() != NSNotFound && page->imageIndex() > removed) {
            page->setImageIndex(page->imageIndex() - 1);
        }
    }
    const auto screen = currentScreen();
    scrollView_->setContentSize({(screen.width + gap) * static_cast<double>(remaining), screen.height});
    loadInScroll(shown);
    scrollViewToPageIndex(shown);
    setToolItemEnalbed();
}

// Slideshow ------------------------------------------------------------------------------------------

void ImageViewScrollController::playPhoto() {
    // Does nothing when already playing or when the list is empty. It takes the keep-awake hold,
    // hides the bars, freezes paging and swaps play for pause. Every page gets swipe gestures so a
    // swipe stops the show.
    if (isAutoPlay_ || count() == 0)
        return;
    stopMyTimer();
    unLockScreen();
    showControl(true);
    scrollView_->setScrollEnabled(false);
    isAutoPlay_ = true;
    auto pause = shell::ControlUtil::createSystemBarButtonItem(
        ui::SystemItemPause, [this] { pausePhoto(); }, this);
    pause->setTag(pauseTag);
    replaceToolItem(playTag, pause);
    for (const auto& page : imageViews_)
        if (page)
            page->addGestures();
    // The slideshow page is created once, over the whole view, and stays until pausePhoto.
    if (!slideShowView_) {
        slideShowView_ = std::make_shared<ImageScrollView>(view()->bounds());
        slideShowView_->setParentdelegate(this);
        slideShowView_->setImageIndex(NSNotFound);
        // Its pictures arrive later, read off the main thread: a swipe before the first one stops
        // the show too.
        slideShowView_->addGestures();
        view()->addSubview(slideShowView_);
    }
    // The show starts on the current item, showing a page's picture right away if one is already
    // loaded.
    slideShowView_->setImageIndex(currentIndex_);
    for (const auto& page : imageViews_)
        if (page && page->imageIndex() == currentIndex_) {
            if (auto image = page->imageView()->image())
                slideShowView_->displayImage(image);
            break;
        }
    // A video goes first to the player; its finish callback resumes the show.
    if (isVideo(static_cast<std::int32_t>(currentIndex_))) {
        playVideo();
        return;
    }
    const auto weak = weak_from_this();
    // The first step comes after slideFirstStepSeconds. The timer holds the viewer weakly, so a
    // released viewer does not step.
    autoPlayTimer_ = platform::foundation::Timer::scheduled(
        platform::foundation::Seconds(slideFirstStepSeconds), false, [weak](platform::foundation::Timer&) {
            if (auto self = std::static_pointer_cast<ImageViewScrollController>(weak.lock()))
                self->startAutoPlay();
        });
}

void ImageViewScrollController::startAutoPlay() {
    if (!isAutoPlay_)
        return;
    // stopAutoPlay(false) cancels the pending timer but keeps isAutoPlay_, so the step that
    // follows still counts as part of the show.
    stopAutoPlay(false);
    slideStep();
}

void ImageViewScrollController::slideStep() {
    const auto n = static_cast<std::uint32_t>(count());
    const auto shown = slideShowView_->imageIndex();
    // The index wraps to 0 after the last item: with 5 items, 4 goes to 0. NSNotFound also goes to
    // 0.
    const std::uint32_t next = n > 0 && shown < n - 1 ? shown + 1 : 0;
    currentIndex_ = next;
    // currentItem_ records the item by name, so pausing returns the pages to it.
    currentItem_ = itemAt(next);
    setToolItemEnalbed();
    slideShowView_->setImageIndex(next);
    slideShowView_->loadImage(next, nullptr);
    // The fade runs for its whole length before the next item comes; a video then plays in full.
    const auto weak = weak_from_this();
    autoPlayTimer_ = platform::foundation::Timer::scheduled(
        platform::foundation::Seconds(slideFadeSeconds), false, [weak](platform::foundation::Timer&) {
            // A pause or release before the timer fires ends the chain.
            auto self = std::static_pointer_cast<ImageViewScrollController>(weak.lock());
            if (!self || !self->isAutoPlay_)
                return;
            if (self->isVideo(static_cast<std::int32_t>(self->currentIndex_)))
                self->playVideo();
            else
                self->startAutoPlay();
        });
}

void ImageViewScrollController::playVideo() {
    // Videos play through the slideshow page, whose finish callback restarts the show.
    if (slideShowView_)
        slideShowView_->playVideo();
}

std::shared_ptr<MoviePlayerViewController> ImageViewScrollController::moviePlayer() const {
    // Null unless the screen presented over the viewer is the movie player.
    return std::dynamic_pointer_cast<MoviePlayerViewController>(modalViewController());
}

void ImageViewScrollController::presentModalViewController(const std::shared_ptr<ui::ViewController>& screen,
                                                           bool animated) {
    // The viewer covered by a screen of its own is still showing: a slideshow goes on.
    presentedOther_ = true;
    AppOtherUIViewController::presentModalViewController(screen, animated);
}

void ImageViewScrollController::stopAutoPlay(bool clear) {
    // With clear false, only the timer stops and isAutoPlay_ is kept.
    if (autoPlayTimer_)
        autoPlayTimer_->invalidate();
    autoPlayTimer_.reset();
    if (clear)
        isAutoPlay_ = false;
}

void ImageViewScrollController::rebuildPages() {
    // Pages are removed from the view and detached from the viewer before the window is rebuilt
    // around currentItem_.
    for (auto& page : imageViews_)
        if (page) {
            page->removeFromSuperview();
            page->setParentdelegate(nullptr);
            page.reset();
        }
    showCurrentItem();
}

void ImageViewScrollController::showCurrentItem() {
    const auto items = multiAssets();
    // The item is looked up by name, so it survives a reordered or shortened list. A name not
    // found, including an empty one, falls back to index 0.
    const auto found = std::find(items.begin(), items.end(), currentItem_);
    currentIndex_ = found == items.end() ? 0 : static_cast<std::uint32_t>(found - items.begin());
    setToolItemEnalbed();
    loadPage(currentIndex_);
    scrollViewToPageIndex(currentIndex_);
}

void ImageViewScrollController::pausePhoto() {
    // Does nothing unless playing. lockScreen gives back the keep-awake hold that playPhoto took,
    // pause becomes play again, and the pages are rebuilt around the item the show stopped on
    // before the slideshow page is removed and detached.
    if (!isAutoPlay_)
        return;
    lockScreen();
    auto play = shell::ControlUtil::createSystemBarButtonItem(
        ui::SystemItemPlay, [this] { playPhoto(); }, this);
    play->setTag(playTag);
    replaceToolItem(pauseTag, play);
    stopAutoPlay(true);
    currentItem_ = itemAt(currentIndex_);
    if (scrollView_) {
        rebuildPages();
        scrollView_->setScrollEnabled(true);
    }
    if (slideShowView_) {
        slideShowView_->removeFromSuperview();
        slideShowView_->setParentdelegate(nullptr);
        slideShowView_.reset();
    }
}

} // namespace vx
