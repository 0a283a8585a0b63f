#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ScrollView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/UEmail.hpp"
#include "shell/WebViewPreviewDataSource.hpp"
#include "viewers/PDFScrollView.hpp"
#include "viewers/PageScrollView.hpp"
#include "viewers/ShownFileWatch.hpp"
#include "viewers/UPDFDocument.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// The PDF reader: one page at a time in a horizontally paging view with a gap between pages, a
// strip of page buttons along the bottom, bars that a tap shows for a while, and an action sheet
// (go to page, bookmark, open in, mail, print). At most three page views live; they are moved to
// the current page and its neighbours as the user pages.
class PDFViewScrollController : public shell::AppOtherUIViewController,
                                public platform::ui::ScrollViewDelegate,
                                public PDFScrollViewProtocol,
                                public platform::ui::ActionSheetDelegate,
                                public IPageScrollView,
                                public platform::ui::AlertViewDelegate,
                                public shell::IPDFViewer {
public:
    static constexpr double pageGap = 20;
    static constexpr double stripHeight = 44;
    static constexpr double stripButtonSide = 44;
    static constexpr double stripPitch = 54;
    static constexpr int stripButtonTag = 20000;
    static constexpr int pageViewTag = 100;
    static constexpr int actionSheetTag = 2002;
    static constexpr int goToPageAlertTag = 2100;
    static constexpr int goToPageFieldTag = 5001;
    static constexpr double barsAfterTapSeconds = 5.0;
    static constexpr double barsAfterUseSeconds = 10.0;

    explicit PDFViewScrollController(std::string nibName = "PDFViewScrollController");
    ~PDFViewScrollController() override;
    // "PDFViewScrollController" and, for the tablet, "PDFViewScrollController~ipad".
    static void registerScreens();

    void setFilepath(std::string path) override { filepath_ = std::move(path); }
    const std::string& filepath() const { return filepath_; }
    void setIsCancel(bool on) override { isCancel_ = on; }
    bool isCancel() const { return isCancel_; }
    void setIsLoadFromBookMark(bool on) override { isLoadFromBookMark_ = on; }
    bool isLoadFromBookMark() const { return isLoadFromBookMark_; }
    void setIsSupportBookMark(bool on) { isSupportBookMark_ = on; }
    bool isSupportBookMark() const { return isSupportBookMark_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) override { return true; }
    void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
    void willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                   double duration) override;
    void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

    // PDFScrollViewProtocol
    platform::ui::Size currentScreen() override;
    void showHoverView() override;
    void setDisplayScale(float scale) override { displayScale_ = scale; }
    float displayScale() override { return displayScale_; }
    void setDisplayLandScale(float scale) override { displayLandScale_ = scale; }
    float displayLandScale() override { return displayLandScale_; }

    // Arrows, Page Up and Page Down, Home and End turn the pages; Up and Down go through a page
    // larger than the window first, as the wheel does.
    bool keyCommand(const platform::ui::KeyEvent& key) override;

    // The paging view scrolled.
    void scrollViewDidScroll(platform::ui::ScrollView& view) override;
    // IPageScrollView
    void clickPageScrollPage(platform::ui::Button& button) override;
    // The action button and the answers of its sheet and of the go-to-page alert.
    void actionMethod();
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    // Bars.
    bool showControl();
    void onlyShowControll();
    void timerFired();
    void stopMyTimer();
    bool areBarsShown() const;

    void loadImages();
    void loadPage(std::int32_t index);
    void loadInScroll(std::int32_t index);
    void clickToPage(std::int32_t index);
    // Shows another page and its strip button; false for no such page or the page shown.
    bool goToPage(std::int32_t index);
    void scrollToPageScrollView(std::int32_t index);
    void setPageScrollViewDetailBgColor();
    void releaseImageViewScroll();

    // Geometry.
    platform::ui::Rect frameForPage(std::int32_t index) const;
    platform::ui::Rect frameForStripButton(std::int32_t index) const;
    platform::ui::Size pagingContentSize() const;
    platform::ui::Size stripContentSize() const;

    std::uint32_t currentIndex() const { return currentIndex_; }
    std::uint32_t pageCount() const { return pageCount_; }
    const std::shared_ptr<UPDFDocument>& pdfDocument() const { return pdfDocument_; }
    const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<PageScrollView>& pageScrollView() const { return pageScrollView_; }
    // Slot j's page view, or null for the placeholder.
    const std::shared_ptr<PDFScrollView>& slot(int j) const {
        return imageViews_[static_cast<std::size_t>(j)];
    }
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }
    const std::shared_ptr<shell::UEmail>& email() const { return email_; }
    bool hasBarsTimer() const { return myTimer_ && myTimer_->isValid(); }

private:
    bool isPortraitNow() const;
    void initDocument();
    std::int32_t findCurrentIndex();
    void setToolItemEnalbed();
    void loadScrollViewWithPage(int slot, std::int32_t index);
    void loadImageToImageView(const std::shared_ptr<PDFScrollView>& view, std::int32_t index);
    void pageScrollViewInitLoadPage();
    std::pair<int, int> pageDisplayRange() const;
    void setBarsShown(bool shown);
    void startBarsTimer(double seconds);
    void addBookMark();
    void showGoToPage();
    // Where the paging view stands, kept across a new layout of the pages.
    void rememberShownPage();
    // The paging view and its pages laid out again for the screen in that orientation.
    void layOutPages(bool portrait);
    // After the window was resized, once it has settled: the pages follow a new size of the screen.
    void followScreenSize();

    std::string filepath_;
    bool isCancel_ = false;
    std::atomic<bool> isSupportBookMark_{true};
    std::atomic<bool> isLoadFromBookMark_{false};
    std::array<std::shared_ptr<PDFScrollView>, 3> imageViews_;
    std::shared_ptr<platform::ui::ScrollView> scrollView_;
    std::shared_ptr<PageScrollView> pageScrollView_;
    bool isDynamicScroll_ = false;
    std::shared_ptr<UPDFDocument> pdfDocument_;
    std::uint32_t currentIndex_ = 0;
    bool isRotate_ = false;
    platform::ui::Size laidOutFor_;
    std::shared_ptr<platform::ui::View> sizeWatcher_;
    bool sizeCheckPosted_ = false;
    std::int32_t firstVisiblePageIndexBeforeRotation_ = 0;
    float percentScrolledIntoFirstVisiblePage_ = 0;
    float displayScale_ = 0;
    float displayLandScale_ = 0;
    std::shared_ptr<shell::UEmail> email_;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::shared_ptr<platform::foundation::Timer> myTimer_;
    std::uint32_t pageCount_ = 1;
    bool barsShown_ = true; // used when the screen is not in a navigation controller
    ShownFileWatch fileWatch_;
};

// The tablet's variant: the same screen made from its own interface file.
class PDFViewScrollController_ipad : public PDFViewScrollController {
public:
    PDFViewScrollController_ipad() : PDFViewScrollController("PDFViewScrollController_ipad") {}
};

} // namespace vx
