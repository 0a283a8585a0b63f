#include "platform/ui/PopoverController.hpp"

#include "platform/ui/ViewController.hpp"

namespace vx::platform::ui {

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {
    if (content_)
        size_ = content_->contentSizeForViewInPopover();
}

void PopoverController::show() {
    if (visible_ || !content_)
        return;
    content_->beginAppearance(true, false);
    content_->view();
    visible_ = true;
    content_->endAppearance();
}

void PopoverController::presentFromBarButtonItem(BarButtonItem* item, bool) {
    anchorItem_ = item;
    anchorView_ = nullptr;
    show();
}

void PopoverController::presentFromRect(Rect rect, View* view, bool) {
    anchorItem_ = nullptr;
    anchorView_ = view;
    anchorRect_ = rect;
    show();
}

void PopoverController::dismissPopoverAnimated(bool) {
    if (!visible_)
        return;
    content_->beginAppearance(false, false);
    visible_ = false;
    content_->endAppearance();
}

void PopoverController::tapOutside() {
    if (!visible_ || (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)))
        return;
    dismissPopoverAnimated(true);
    if (delegate_)
        delegate_->popoverControllerDidDismissPopover(*this);
}

} // namespace vx::platform::ui
