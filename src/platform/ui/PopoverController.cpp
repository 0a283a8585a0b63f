/*
 * Shows a view controller's screen in a floating panel over the key window. Presenting records the
 * anchor, a bar item or a view with a rect, and show brackets addPanelView with the content's
 * appearance calls. addPanelView builds a clear full-window DimmingView shade that catches taps
 * outside and Escape, puts a white bordered PanelView holding the content view inside it, and
 * installs hooks that re-place the panel when the shade or the anchor is laid out. place asks
 * PanelView::floatBy for the frame and arrow every time. removePanelView tears the views down on
 * dismissal and from the destructor.
 */
#include "platform/ui/PopoverController.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/DimmingView.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/PanelView.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <functional>
#include <utility>

namespace vx::platform::ui {

namespace {

// An invisible view spanning its superview that hears each change of the superview's size.
class ResizeHook final : public View {
public:
    // Hidden and not interactive, so it neither draws nor takes touches. The flexible mask keeps
    // it the superview's size, so its own layout follows each resize.
    ResizeHook(Rect frame, std::function<void()> resized) : View(frame), resized_(std::move(resized)) {
        setHidden(true);
        setUserInteractionEnabled(false);
        setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    void layoutSubviews() override {
        if (resized_)
            resized_();
    }

private:
    std::function<void()> resized_;
};

// The hook is kept alive by the view's subviews. The returned pointer lets a caller remove it
// later, as anchorHook_ does.
std::shared_ptr<View> hookInto(View& view, std::function<void()> resized) {
    auto hook = std::make_shared<ResizeHook>(view.bounds(), std::move(resized));
    view.addSubview(hook);
    return hook;
}

} // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {
    // Without content, size_ keeps its 320x480 default.
    if (content_)
        size_ = content_->contentSizeForViewInPopover();
}

PopoverController::~PopoverController() {
    removePanelView();
}

void PopoverController::show() {
    // A second show while visible does nothing, so presenting again keeps the first anchor.
    if (visible_ || !content_)
        return;
    content_->beginAppearance(true, false);
    // Loads the content's view before the panel is built.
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
    // A bar item is resolved to the view showing it now, and its rect is dropped (empty stands for
    // the whole view).
    View* anchor = anchorItem_ ? PanelView::viewShowingItem(*window, anchorItem_) : anchorView_;
    // Held weakly so an anchor that goes away makes place centre the panel without an arrow
    // instead of pointing at a freed view.
    anchorShown_ = anchor ? anchor->weak_from_this() : std::weak_ptr<View>();
    anchorShownRect_ = anchorItem_ || !anchor ? Rect() : anchorRect_;
    auto shade = std::make_shared<DimmingView>(area, Color::clear());
    // Only touches that reach the shade count here. The panel and its arrow end the touches that
    // land on them.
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
    auto box = std::make_shared<PanelView>("UIPopoverView");
    // White matches the fill place passes to floatBy, so the arrow blends into the panel.
    box->setBackgroundColor(Color::white(1));
    box->setBorderWidth(0.5);
    box->setBorderColor(style::separator());
    shade->addSubview(box);
    box_ = box;
    panelView_ = shade;
    window->addSubviewInLayer(shade, PanelView::layerFor(anchorView_, WindowLayer::Popover));
    // Placed before the content view is added because that view takes the box's bounds as its
    // frame.
    place();
    const auto& view = content_->view();
    view->setFrame(box->bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    box->addSubview(view);
    // The window resized or turned, or the anchor laid out anew: the panel follows.
    hookInto(*shade, [this] { place(); });
    // The anchor's hook is kept so removePanelView can pull it back out of a view that outlives
    // the popover.
    if (anchor)
        anchorHook_ = hookInto(*anchor, [this] { place(); });
}

void PopoverController::place() {
    const auto box = box_.lock();
    Window* window = panelView_ ? panelView_->window() : nullptr;
    // Does nothing once the box is gone or the shade has left its window.
    if (!box || !window)
        return;
    const auto anchor = anchorShown_.lock();
    const Rect at =
        anchor ? PanelView::anchorInWindow(*window, anchor.get(), anchorShownRect_, nullptr) : Rect();
    // Recomputed from the anchor's current window position each time. A lost anchor gives an empty
    // rect, so the panel is centred without an arrow.
    auto spot = PanelView::floatBy(at, size_, window->bounds(), 20 + 8, Color::white(1));
    box->setFrame(spot.frame);
    // floatBy makes a new arrow on every call, so the old one is taken out first.
    if (arrow_)
        arrow_->removeFromSuperview();
    arrow_ = std::move(spot.arrow);
    // Added to the shade after the box, so it draws over the box's border.
    if (arrow_)
        panelView_->addSubview(arrow_);
}

void PopoverController::removePanelView() {
    // A null panelView_ makes repeated calls return at once.
    if (!panelView_)
        return;
    const auto view = std::move(panelView_);
    panelView_.reset();
    if (anchorHook_)
        anchorHook_->removeFromSuperview();
    anchorHook_.reset();
    arrow_.reset();
    // The content view is taken out only while it still sits in the box inside this shade. A
    // content view moved elsewhere in the meantime is left where it is.
    if (content_ && content_->isViewLoaded() && content_->view()->superview() &&
        content_->view()->superview()->superview() == view.get())
        content_->view()->removeFromSuperview();
    // Editing in the panel ends before its views leave the window.
    view->endEditing(true);
    view->removeFromSuperview();
}

// The animation flag is ignored. A bar item anchor clears any view anchor.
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
    // The delegate is not called on this path.
    content_->beginAppearance(false, false);
    visible_ = false;
    removePanelView();
    content_->endAppearance();
}

void PopoverController::tapOutside() {
    // The delegate may keep the popover open. It hears of the dismissal only after it has
    // happened.
    if (!visible_ || (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)))
        return;
    dismissPopoverAnimated(true);
    if (delegate_)
        delegate_->popoverControllerDidDismissPopover(*this);
}

} // namespace vx::platform::ui
