#include "platform/ui/PopoverController.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/DimmingView.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/PanelView.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

namespace vx::platform::ui {

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {
    if (content_)
        size_ = content_->contentSizeForViewInPopover();
}

PopoverController::~PopoverController() {
    removePanelView();
}

void PopoverController::show() {
    if (visible_ || !content_)
        return;
    content_->beginAppearance(true, false);
    content_->view();
    visible_ = true;
    addPanelView();
    content_->endAppearance();
}

void PopoverController::addPanelView() {
    Window* window = Application::sharedApplication().keyWindow();
    if (!window)
        return;
    const Rect area = window->bounds();
    const Rect anchor = PanelView::anchorInWindow(*window, anchorView_, anchorRect_, anchorItem_);
    auto shade = std::make_shared<DimmingView>(area, Color::clear());
    shade->addTarget(
        this, [this](Control&) { tapOutside(); }, ControlEventTouchUpInside);
    // Escape goes back inside the popover's own screens first, then closes it as a tap outside does.
    shade->setEscapeAction([this] {
        auto* nav = dynamic_cast<NavigationController*>(content_.get());
        if (nav && nav->viewControllers().size() > 1)
            nav->popViewControllerAnimated(true);
        else
            tapOutside();
    });
    const auto place = PanelView::floatBy(anchor, size_, area, 20 + 8, Color::white(1));
    auto box = std::make_shared<PanelView>("UIPopoverView", place.frame);
    box->setBackgroundColor(Color::white(1));
    box->setBorderWidth(0.5);
    box->setBorderColor(style::separator());
    const auto& view = content_->view();
    view->setFrame(box->bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    box->addSubview(view);
    shade->addSubview(box);
    if (place.arrow)
        shade->addSubview(place.arrow);
    panelView_ = shade;
    window->addSubviewInLayer(shade, PanelView::layerFor(anchorView_, WindowLayer::Popover));
}

void PopoverController::removePanelView() {
    if (!panelView_)
        return;
    const auto view = std::move(panelView_);
    panelView_.reset();
    if (content_ && content_->isViewLoaded() && content_->view()->superview() &&
        content_->view()->superview()->superview() == view.get())
        content_->view()->removeFromSuperview();
    view->endEditing(true);
    view->removeFromSuperview();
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
    removePanelView();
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
