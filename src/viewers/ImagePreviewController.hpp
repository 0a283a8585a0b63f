#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/ScrollView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/UEmail.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vx {

// Told when the user leaves the pager; optional.
class ImagePreviewControllerDelegate {
public:
    virtual ~ImagePreviewControllerDelegate() = default;
    virtual void cancelAction() {}
    virtual bool respondsToCancelAction() const { return false; }
};

// A single-page image viewer over a list of files: one zoomable picture (decoded no larger than the
// screen's pixels), previous and next buttons, swipes to page, and an action button. Main thread
// only: the picture is decoded off it and shown only while the screen and its item last.
class ImagePreviewController : public shell::AppOtherUIViewController,
                               public platform::ui::ScrollViewDelegate,
                               public platform::ui::ActionSheetDelegate {
public:
    static constexpr int previousTag = 1000;
    static constexpr int nextTag = 1001;
    static constexpr double maximumZoom = 4.0;
    static constexpr double barsAfterTapSeconds = 6.0;

    explicit ImagePreviewController(std::string nibName = "ImagePreviewController");
    ~ImagePreviewController() override;
    static void registerScreens();

    void setFiles(std::vector<std::string> files) { files_ = std::move(files); }
    void setCurrentIndex(std::uint32_t index) { currentIndex_ = index; }
    std::uint32_t currentIndex() const { return currentIndex_; }
    void setDelegate(ImagePreviewControllerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<platform::ui::ImageView>& imageViewPreview() const { return imageViewPreview_; }
    const std::shared_ptr<platform::ui::ScrollView>& imageScrollView() const { return imageScrollView_; }
    std::shared_ptr<platform::ui::BarButtonItem> toolItem(int tag) const;
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }

    bool initIsLoadBackground() override { return false; }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void cancelAct() override;

    void loadImage();
    void setButtonStates();
    void previousImage();
    void fowardImage();
    // A swipe pages only while the picture is not zoomed.
    void swipe(bool left);
    void showHoverView();
    void stopMyTimer();
    void actionItem();
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    platform::ui::View* viewForZoomingInScrollView(platform::ui::ScrollView&) override {
        return imageViewPreview_.get();
    }

private:
    std::string currentPath() const;
    void showBarsIfHidden();
    bool barsShown() const;
    void setBarsHidden(bool hidden);

    std::vector<std::string> files_;
    std::uint32_t currentIndex_ = 0;
    std::shared_ptr<platform::ui::ImageView> imageViewPreview_;
    std::shared_ptr<platform::ui::ScrollView> imageScrollView_;
    std::shared_ptr<platform::foundation::Timer> myTimer_;
    ImagePreviewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::shared_ptr<shell::UEmail> email_;
    std::shared_ptr<platform::ui::BarButtonItem> actionBarItem_;
    std::shared_ptr<platform::ui::BarButtonItem> cancelBarItem_;
    platform::foundation::ReplyOwner pictureReplies_;
};

class ImagePreviewController_ipad : public ImagePreviewController {
public:
    ImagePreviewController_ipad() : ImagePreviewController("ImagePreviewController_ipad") {}
};

} // namespace vx
