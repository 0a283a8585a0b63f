#pragma once

#include "contacts/IPickMultiplePeopleController.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/photos/Asset.hpp"
#include "platform/photos/AssetsGroup.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/Toolbar.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/UEmail.hpp"
#include "shell/WebViewPreviewDataSource.hpp"
#include "viewers/ImageScrollView.hpp"
#include "viewers/ImageScrollViewProtocol.hpp"
#include "viewers/PhotoPageLoader.hpp"
#include "viewers/ShownFileWatch.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class MoviePlayerViewController;

// The full-screen photo viewer: pages left and right through the images of a folder, keeping three
// page views and recycling them as the user pages; its toolbar mails, prints, hands over or deletes
// the shown picture and runs a slideshow that keeps the device awake while it runs. Main thread only:
// its pages' pictures, and the folder's listing when none was given, are read by jobs that hold
// copies of what they read, never the screen.
class ImageViewScrollController : public shell::AppOtherUIViewController,
                                  public shell::IImageViewer,
                                  public platform::ui::ScrollViewDelegate,
                                  public ImageScrollViewProtocol,
                                  public PhotoPageLoader::Owner,
                                  public platform::ui::ActionSheetDelegate,
                                  public IPickMultiplePeopleController {
public:
    static constexpr std::uint32_t NSNotFound = 0x7FFFFFFF;
    static constexpr double gap = 20;
    static constexpr double toolbarHeight = 44;
    static constexpr double barsAfterTapSeconds = 5.0;
    static constexpr double slideFadeSeconds = 4.0;
    static constexpr double slideFirstStepSeconds = 1.0;
    enum Tag : int {
        trashTag = 1000,
        actionTag = 1001,
        rewindTag = 1002,
        forwardTag = 1003,
        playTag = 1004,
        pauseTag = 1005,
        actionSheetTag = 2000,
        deleteSheetTag = 2002,
    };

    explicit ImageViewScrollController(std::string nibName = "ImageViewScrollController");
    ~ImageViewScrollController() override;
    static void registerScreens();

    // IImageViewer
    void setDisplayType(std::int32_t type) override { displayType_ = type; }
    void setFolderpath(std::string folder) override { folderpath_ = std::move(folder); }
    void setCurrentItem(std::string name) override { currentItem_ = std::move(name); }
    void setMultiAssets(std::vector<std::string> names) override;
    void setLibraryAssets(std::vector<std::shared_ptr<platform::photos::Asset>> assets) override;
    void setGroup(std::shared_ptr<platform::photos::AssetsGroup> group) override {
        group_ = std::move(group);
    }

    const std::string& currentItem() const { return currentItem_; }
    // Lists the folder when no list was given: its pictures and videos in the display order.
    const platform::dispatch::Job& listingJob() const { return listing_; }
    std::vector<std::string> multiAssets() const;
    std::uint32_t currentIndex() const override { return currentIndex_; }
    const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ImageScrollView>& slot(std::size_t i) const { return imageViews_[i]; }
    const std::shared_ptr<ImageScrollView>& slideShowView() const { return slideShowView_; }
    const std::vector<std::shared_ptr<platform::ui::BarButtonItem>>& toolItems() const {
        return toolNoEditArray_;
    }
    std::shared_ptr<platform::ui::BarButtonItem> findByTag(int tag) const;
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    bool areBarsShown() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    void cancelAct() override;
    // Turning keeps the shown page and each page's zoom and visible centre.
    void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
    void willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                   double duration) override;
    void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

    // Paging.
    void configureSections();
    platform::ui::Rect frameForPagingScrollView();
    platform::ui::Rect frameForPageAtIndex(std::uint32_t index);
    void scrollViewToPageIndex(std::uint32_t index);
    void loadPage(std::uint32_t index);
    void loadInScroll(std::uint32_t index);
    void scrollViewDidScroll(platform::ui::ScrollView& view) override;
    void setToolItemEnalbed();
    void rewindPhoto();
    void fowardPhoto();
    // Right and Page Down, Left and Page Up: the next or the previous picture, as the wheel turns.
    bool keyCommand(const platform::ui::KeyEvent& key) override;

    // Bars.
    bool showControl(bool hidden);
    bool showControl();
    void showHoverView() override;
    void stopMyTimer();

    // Actions.
    void actionSelect();
    void deletePhoto();
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    void dismissActionSheet();
    // "AssignToContact": the chosen person's picture becomes the shown photo.
    void showPeoplePickerController();
    ImageScrollView::ImagePtr getCurrentImage();
    bool PickMultiplePeopleControllerFinished(
        const std::vector<platform::addressbook::RecordRef>& people) override;
    const std::shared_ptr<platform::ui::ViewController>& peoplePicker() const { return peoplePicker_; }

    // Slideshow.
    void playPhoto();
    void pausePhoto() override;
    void startAutoPlay() override;
    bool isAutoPlay() override { return isAutoPlay_; }
    void stopAutoPlay(bool clear);
    // A video item of the show plays in full in the movie player; its end moves the show on.
    void playVideo();
    // The movie player shown over the viewer, if any.
    std::shared_ptr<MoviePlayerViewController> moviePlayer() const;

    // ImageScrollViewProtocol
    bool isVideo(std::int32_t index) override;
    platform::ui::Size currentScreen() override;
    std::string getItemURL(std::int32_t index) override;
    std::string getFullItem(std::uint32_t index) override;
    std::string getPictureFile(std::uint32_t index) override;
    void presentModalViewController(const std::shared_ptr<platform::ui::ViewController>& screen,
                                    bool animated) override;
    // The library item's screen-size picture (a video's still), decoded on the calling thread; and what
    // decodes it on another.
    std::shared_ptr<const platform::graphics::Image> CreateImageByIndex(std::uint32_t index) override;
    std::function<std::shared_ptr<const platform::graphics::Image>()>
    imageReaderByIndex(std::uint32_t index) override;
    bool isSystem() override { return folderpath_.empty(); }

    // PhotoPageLoader::Owner
    bool isFolderMode() const override { return !folderpath_.empty(); }
    std::vector<std::string> itemPaths() const override;

private:
    void createToolBar();
    // Black translucent bars while the viewer shows; off, the navigation bar's earlier look returns.
    void useBlackBars(bool on);
    void replaceToolItem(int oldTag, std::shared_ptr<platform::ui::BarButtonItem> item);
    void loadScrollViewWithPage(std::uint32_t item, std::size_t slotIndex);
    void loadImageToImageView(ImageScrollView& page, std::uint32_t item,
                              std::vector<std::pair<std::uint32_t, ImageScrollView::ImagePtr>>& images);
    void requestLoad(const std::shared_ptr<ImageScrollView>& page, std::uint32_t item,
                     ImageScrollView::ImagePtr image = nullptr);
    std::size_t count() const;
    std::string itemAt(std::uint32_t index) const;
    std::shared_ptr<platform::photos::Asset> assetAt(std::uint32_t index) const;
    // What the title names: the file name of the item.
    std::string itemTitle(std::uint32_t index) const;
    // The file the actions hand on: the folder's file, or the library item's stored file.
    std::string currentFile();
    void rebuildPages();
    // Pages around `currentItem` (the first item when it is not listed), and the view goes there.
    void showCurrentItem();
    void releaseImageViewScroll();
    void slideStep();

    std::shared_ptr<platform::ui::ScrollView> scrollView_;
    std::string folderpath_;
    std::string currentItem_;
    std::uint32_t currentIndex_ = 0;
    std::vector<std::string> multiAssets_; // names in folder mode, asset URLs in library mode
    std::vector<std::shared_ptr<platform::photos::Asset>> assets_;
    std::shared_ptr<platform::photos::AssetsGroup> group_;
    bool listGiven_ = false;
    std::array<std::shared_ptr<ImageScrollView>, 3> imageViews_;
    std::vector<std::shared_ptr<platform::ui::BarButtonItem>> toolNoEditArray_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_; // the viewer's own, over its pages
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::shared_ptr<shell::UEmail> email_;
    bool isAutoPlay_ = false;
    std::shared_ptr<platform::foundation::Timer> autoPlayTimer_;
    std::shared_ptr<platform::foundation::Timer> myTimer_;
    bool isRotate_ = false;
    std::uint32_t firstVisiblePageIndexBeforeRotation_ = 0;
    double percentScrolledIntoFirstVisiblePage_ = 0;
    std::int32_t displayType_ = 0;
    std::shared_ptr<ImageScrollView> slideShowView_;
    std::unique_ptr<PhotoPageLoader> loader_;
    platform::dispatch::Job listing_;
    bool presentedOther_ = false;
    std::optional<std::pair<int, bool>> barsBefore_; // the navigation bar's style and translucency
    std::shared_ptr<platform::ui::ViewController> peoplePicker_;
    ShownFileWatch fileWatch_;
};

class ImageViewScrollController_ipad : public ImageViewScrollController {
public:
    ImageViewScrollController_ipad() : ImageViewScrollController("ImageViewScrollController~ipad") {}
};

} // namespace vx
