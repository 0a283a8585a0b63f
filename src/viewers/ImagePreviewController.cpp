/*
 * A full-screen viewer that pages through files_ one picture at a time, using a black scroll view
 * with an aspect-fit image view and toolbar buttons for previous, next and actions. currentIndex_
 * picks the path. Each move updates the buttons and calls loadImage, which decodes on a serial
 * queue and drops any reply whose token a later loadImage has reset. showHoverView flips the bars
 * and, when they end up shown, starts a one-shot timer that hides them again. stopMyTimer cancels
 * that timer when the user pages or the view goes away. The action sheet opens, emails or prints
 * the current file.
 */
#include "viewers/ImagePreviewController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/photos/MediaImage.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/ScreenUtil.hpp"
#include "shell/UPrintUtil.hpp"
#include "viewers/OpenInSheet.hpp"
#include "viewers/WebURL.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx {

using platform::foundation::localizedString;
namespace ui = platform::ui;

ImagePreviewController::ImagePreviewController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

ImagePreviewController::~ImagePreviewController() {
    // The timer is stopped so it cannot fire for a destroyed screen, and a visible sheet is
    // dismissed without animation.
    delegate_ = nullptr;
    stopMyTimer();
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), false);
}

void ImagePreviewController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    // Registered under two names; the "_ipad" name builds the iPad variant.
    registry.registerScreen("ImagePreviewController",
                            [](const std::string&) { return std::make_shared<ImagePreviewController>(); });
    registry.registerScreen("ImagePreviewController_ipad", [](const std::string&) {
        return std::make_shared<ImagePreviewController_ipad>();
    });
}

void ImagePreviewController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    imageScrollView_ = std::make_shared<ui::ScrollView>(view()->bounds());
    imageScrollView_->setBackgroundColor(ui::Color::black());
    imageScrollView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    imageScrollView_->setMultipleTouchEnabled(true);
    imageScrollView_->setDelegate(this);
    view()->addSubview(imageScrollView_);
    imageViewPreview_ = std::make_shared<ui::ImageView>(imageScrollView_->bounds());
    imageViewPreview_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageViewPreview_->setBackgroundColor(ui::Color::black());
    imageViewPreview_->setUserInteractionEnabled(true);
    imageScrollView_->addSubview(imageViewPreview_);
    // The content size matches the image view, so zooming scales the whole picture.
    imageScrollView_->setContentSize(imageViewPreview_->bounds().size);
    // loadImage runs here and again in viewDidAppear; the second call resets the token, so an
    // unanswered decode from this call is dropped.
    loadImage();
    auto space = [] { return shell::ControlUtil::createSpaceItem(); };
    auto previous = shell::ControlUtil::createCustomBarButtonItem(
        "rewindWeb.png", [this] { previousImage(); }, this);
    previous->setTag(previousTag);
    // Both buttons start disabled; setButtonStates at the end enables them by index.
    previous->setEnabled(false);
    auto next = shell::ControlUtil::createCustomBarButtonItem(
        "forwardWeb.png", [this] { fowardImage(); }, this);
    next->setTag(nextTag);
    next->setEnabled(false);
    actionBarItem_ = shell::ControlUtil::createSystemBarButtonItem(
        ui::SystemItemAction, [this] { actionItem(); }, this);
    setToolbarItems({space(), previous, space(), next, space(), actionBarItem_});
    if (auto* navigation = navigationController()) {
        navigation->setToolbarHidden(false);
        navigation->setBarStyle(1);
        navigation->setBarTranslucent(true);
    }
    createDone();
    // The cancel item is made only when the delegate handles cancelling.
    if (delegate_ && delegate_->respondsToCancelAction())
        cancelBarItem_ = shell::ControlUtil::createSystemBarButtonItem(
            ui::SystemItemCancel, [this] { cancelAct(); }, this);
    setButtonStates();
}

void ImagePreviewController::viewDidAppear(bool animated) {
    AppOtherUIViewController::viewDidAppear(animated);
    // Passing barsShown() flips the bars: shown ones hide, and hidden ones show.
    setBarsHidden(barsShown());
    loadImage();
}

void ImagePreviewController::viewDidDisappear(bool animated) {
    stopMyTimer();
    AppOtherUIViewController::viewDidDisappear(animated);
}

void ImagePreviewController::cancelAct() {
    if (delegate_ && delegate_->respondsToCancelAction())
        delegate_->cancelAction();
    // The screen is dismissed whether or not a delegate handled the cancel.
    dismissModalViewControllerAnimated(true);
}

std::shared_ptr<ui::BarButtonItem> ImagePreviewController::toolItem(int tag) const {
    // Found by tag; before viewDidLoad the toolbar is empty and this gives nullptr.
    for (const auto& item : toolbarItems())
        if (item && item->tag() == tag)
            return item;
    return nullptr;
}

std::string ImagePreviewController::currentPath() const {
    // Out of range, including an empty files_, gives an empty path, and loadImage then stops after
    // clearing the picture.
    return currentIndex_ < files_.size() ? files_[currentIndex_] : std::string();
}

void ImagePreviewController::setButtonStates() {
    if (auto previous = toolItem(previousTag))
        previous->setEnabled(!files_.empty() && currentIndex_ != 0);
    if (auto next = toolItem(nextTag))
        next->setEnabled(!files_.empty() && currentIndex_ + 1 < files_.size());
}

void ImagePreviewController::loadImage() {
    if (!imageViewPreview_)
        return;
    // Cleared first, so the old picture is not shown while the new one decodes.
    imageViewPreview_->setImage(nullptr);
    // A picture still being read for an earlier item is not shown.
    pictureReplies_.reset();
    const std::string path = currentPath();
    if (path.empty())
        return;
    // Decoded straight to the screen's pixels at most: a huge picture never lands whole in memory,
    // and one whose header claims too many pixels gives nothing.
    const auto real = ScreenUtil::screenRealSize();
    // The longer side of the screen in pixels; for 1170x2532 the decode is capped at 2532.
    const int longest = static_cast<int>(std::max(real.width, real.height));
    std::weak_ptr<void> wanted = pictureReplies_.token();
    // Nothing is read for an item paged on, or a screen closed, before its turn came. The token goes
    // on the main thread only, with the screen or the next item.
    platform::dispatch::queueJob(
        platform::dispatch::serialQueue("photo.preview"), wanted, "photo.preview",
        [path, longest]() -> std::shared_ptr<const platform::graphics::Image> {
            return platform::photos::loadImage(path, longest);
        },
        [this](std::shared_ptr<const platform::graphics::Image> picture) {
            imageViewPreview_->setImage(std::move(picture));
        });
    const auto bounds = imageScrollView_->bounds().size;
    const auto image = imageViewPreview_->bounds().size;
    // Taken from the image view's bounds, not the picture's size. For bounds 320x480 and an image
    // view of 640x480, min(0.5, 1) = 0.5. A zero-size view keeps the earlier minimum.
    if (image.width > 0 && image.height > 0)
        imageScrollView_->setMinimumZoomScale(
            std::min(bounds.width / image.width, bounds.height / image.height));
    imageScrollView_->setMaximumZoomScale(maximumZoom);
    // Each picture starts fully fitted at the minimum zoom.
    imageScrollView_->setZoomScale(imageScrollView_->minimumZoomScale());
    char title[64];
    // Index 1 of 5 gives "[2/5]", and the file name is appended after it.
    std::snprintf(title, sizeof title, "[%u/%zu]", currentIndex_ + 1, files_.size());
    setTitle(title + CommonUtil::getFileName(path));
}

void ImagePreviewController::previousImage() {
    if (currentIndex_ == 0 || files_.empty())
        return;
    stopMyTimer();
    showBarsIfHidden();
    --currentIndex_;
    setButtonStates();
    loadImage();
}

void ImagePreviewController::fowardImage() {
    // Also covers an empty files_, since 1 >= 0.
    if (currentIndex_ + 1 >= files_.size())
        return;
    stopMyTimer();
    showBarsIfHidden();
    ++currentIndex_;
    setButtonStates();
    loadImage();
}

void ImagePreviewController::swipe(bool left) {
    // Swipes page only at a zoom scale of exactly 1.0; a left swipe goes forward.
    if (!imageScrollView_ || imageScrollView_->zoomScale() != 1.0)
        return;
    if (left)
        fowardImage();
    else
        previousImage();
}

bool ImagePreviewController::barsShown() const {
    auto* navigation = navigationController();
    return navigation && !navigation->isNavigationBarHidden();
}

void ImagePreviewController::setBarsHidden(bool hidden) {
    // The status bar, navigation bar and toolbar are hidden or shown together.
    ui::Application::sharedApplication().setStatusBarHidden(hidden);
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(hidden);
        navigation->setToolbarHidden(hidden);
    }
}

void ImagePreviewController::showBarsIfHidden() {
    if (!barsShown())
        setBarsHidden(false);
}

void ImagePreviewController::showHoverView() {
    stopMyTimer();
    ui::Animation::animate(0.3, [this] { setBarsHidden(barsShown()); });
    // When the flip hid the bars, no timer is armed.
    if (!barsShown())
        return;
    const auto weak = weak_from_this();
    // A one-shot timer holding only a weak reference, so it never keeps the screen alive. If the
    // bars are still shown when it fires, showHoverView hides them, sees them hidden, and does not
    // arm again.
    myTimer_ = platform::foundation::Timer::scheduled(
        platform::foundation::Seconds(barsAfterTapSeconds), false, [weak](platform::foundation::Timer&) {
            if (auto self = std::static_pointer_cast<ImagePreviewController>(weak.lock()))
                if (self->barsShown())
                    self->showHoverView();
        });
}

void ImagePreviewController::stopMyTimer() {
    if (myTimer_)
        myTimer_->invalidate();
    myTimer_.reset();
}

void ImagePreviewController::actionItem() {
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), true);
    auto sheet = OpenInSheet::make(this, UPrintUtil::isSupportPrint());
    actionSheet_ = sheet;
    sheet->showFromBarButtonItem(actionBarItem_.get(), true);
}

void ImagePreviewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex())
        return;
    const std::string title = sheet.buttonTitleAtIndex(index);
    const std::string path = currentPath();
    // The choice is matched by localized title; a button whose title matches none of these does
    // nothing.
    if (title == localizedString("Open In...")) {
        ui::Application::sharedApplication().openURL(WebURL::fileURL(path));
    } else if (title == localizedString("Email")) {
        // Held in email_, so the mail composer outlives this call.
        email_ = std::make_shared<shell::UEmail>(this);
        email_->emailFile({path});
    } else if (title == localizedString("Print")) {
        UPrintUtil::printImage(WebURL::fileURL(path), actionBarItem_.get());
    }
}

} // namespace vx
