/*
 * Keeps a stack of screen controllers and shows only the top one's view, between a navigation bar
 * and a toolbar made in loadView. Push, pop and replace take the old top's view out and put the
 * new one in. When this controller's view is loaded and visible, they wrap the switch in the
 * children's appearance calls. updateBars rebuilds both bars from the top screen's navigation item
 * and toolbar items. It also makes this controller the single observer of that item, so later
 * edits to the item redraw the bars.
 */
#include "platform/ui/NavigationController.hpp"

#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationBar.hpp"
#include "platform/ui/Toolbar.hpp"
#include "platform/ui/View.hpp"

namespace vx::platform::ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        // Every screen on the stack has this controller as its parent while it is there.
        root->setParentViewController(this);
        stack_.push_back(std::move(root));
    }
}

NavigationController::~NavigationController() {
    // The observer is cleared only through this controller's own key, so an item watched by
    // someone else is left alone.
    if (observed_)
        observed_->navigationItem().clearObserver(this);
    // A screen may outlive its stack (a listing's reply still due): it must not reach a gone parent.
    for (const auto& c : stack_)
        if (c && c->parentViewController() == this)
            c->setParentViewController(nullptr);
}

ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    // Follows the chain of modal controllers from the top screen to the last one.
    while (top && top->modalViewController())
        top = top->modalViewController().get();
    return top;
}

void NavigationController::loadView() {
    ViewController::loadView();
    const Rect b = view()->bounds();
    // The bars exist only from here on, so updateBars does nothing to them before the view loads.
    // Settings stored earlier are applied now.
    navigationBar_ = std::make_shared<NavigationBar>(Rect(0, 0, b.width(), navigationBarHeight));
    toolbar_ = std::make_shared<Toolbar>(Rect(0, b.height() - toolbarHeight, b.width(), toolbarHeight));
    navigationBar_->setBarStyle(barStyle_);
    navigationBar_->setTranslucent(barTranslucent_);
    view()->addSubview(navigationBar_);
    view()->addSubview(toolbar_);
    if (auto* top = topViewController())
        show(top);
    updateBars();
}

void NavigationController::observeTop() {
    ViewController* top = topViewController();
    // Only one item is watched at a time: the old top's observer is dropped before the new top is
    // watched.
    if (observed_ == top)
        return;
    if (observed_)
        observed_->navigationItem().clearObserver(this);
    observed_ = top;
    if (top)
        top->navigationItem().setObserver(this, [this] { updateBars(); });
}

void NavigationController::childItemsChanged(ViewController* child) {
    if (child == topViewController())
        updateBars();
}

void NavigationController::updateBars() {
    // The top item is watched even before the bars exist, so its later changes still call
    // updateBars.
    observeTop();
    if (!navigationBar_)
        return;
    ViewController* top = topViewController();
    std::optional<std::string> backTitle;
    if (stack_.size() > 1) {
        const NavigationItem& previous = stack_[stack_.size() - 2]->navigationItem();
        // The back title comes from the screen below the top: its back item's title if it has one,
        // else its title.
        backTitle = previous.backBarButtonItem() ? previous.backBarButtonItem()->title() : previous.title();
    }
    const NavigationItem* item = top ? &top->navigationItem() : nullptr;
    const Rect b = view()->bounds();
    // A prompt makes the bar taller, and the screen beneath it shorter.
    const double barHeight = NavigationBar::heightFor(item);
    // The top screen is laid out again only when a prompt has changed the bar's height, for
    // example from 44 to 74.
    const bool taller = navigationBar_->frame().height() != barHeight;
    navigationBar_->setFrame({0, 0, b.width(), barHeight});
    navigationBar_->showItem(item, backTitle, [this] { tapBackButton(); });
    navigationBar_->setHidden(navigationBarHidden_);
    if (taller)
        layoutTop();
    toolbar_->setItems(toolbarItemsShown());
    toolbar_->setHidden(toolbarHidden_);
    toolbar_->setFrame({0, b.height() - toolbarHeight, b.width(), toolbarHeight});
    // show adds the screen's view above the bars, so both bars are raised over it again.
    view()->bringSubviewToFront(navigationBar_.get());
    view()->bringSubviewToFront(toolbar_.get());
}

Rect NavigationController::contentFrame() const {
    if (!isViewLoaded())
        return {};
    const Rect b = const_cast<NavigationController*>(this)->view()->bounds();
    // The bar's real height counts, prompt included. In a 480-high view with the toolbar hidden
    // that gives (0, 44, width, 436), or 406 high under a 74-point bar.
    const double top = navigationBarHidden_ ? 0
                       : navigationBar_     ? navigationBar_->frame().height()
                                            : navigationBarHeight;
    const double bottom = toolbarHidden_ ? 0 : toolbarHeight;
    return {0, top, b.width(), b.height() - top - bottom};
}

void NavigationController::show(ViewController* controller) {
    auto v = controller->view();
    v->setFrame(contentFrame());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The new view is added on top; the caller takes the old top's view out.
    view()->addSubview(v);
    updateBars();
}

void NavigationController::layoutTop() {
    if (isViewLoaded())
        if (auto* top = topViewController(); top && top->isViewLoaded())
            top->view()->setFrame(contentFrame());
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool) {
    VX_ASSERT_MAIN_THREAD();
    ViewController* oldTop = topViewController();
    const bool live = isViewLoaded() && isVisible();
    if (oldTop && live)
        oldTop->beginAppearance(false, false);
    if (oldTop && oldTop->isViewLoaded())
        oldTop->view()->removeFromSuperview();
    if (oldTop && live)
        oldTop->endAppearance();
    for (auto& c : stack_)
        c->setParentViewController(nullptr);
    stack_ = std::move(controllers);
    for (auto& c : stack_)
        c->setParentViewController(this);
    if (auto* top = topViewController(); top && isViewLoaded()) {
        if (live)
            top->beginAppearance(true, false);
        show(top);
        if (live)
            top->endAppearance();
    }
    updateBars();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    VX_ASSERT_MAIN_THREAD();
    if (!controller)
        return;
    ViewController* oldTop = topViewController();
    const bool live = isViewLoaded() && isVisible();
    controller->setParentViewController(this);
    stack_.push_back(controller);
    // Before the view loads the screen is only stacked; loadView shows the top later.
    if (!isViewLoaded())
        return;
    controller->view();
    // Order: both will-calls, the new view in, the old view out, then both did-calls. The
    // appearance calls happen only when visible.
    if (oldTop && live)
        oldTop->beginAppearance(false, animated);
    if (live)
        controller->beginAppearance(true, animated);
    show(controller.get());
    if (oldTop && oldTop->isViewLoaded())
        oldTop->view()->removeFromSuperview();
    if (oldTop && live)
        oldTop->endAppearance();
    if (live)
        controller->endAppearance();
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    VX_ASSERT_MAIN_THREAD();
    // The root is never popped: with fewer than two screens nothing happens and an empty pointer
    // returns.
    if (stack_.size() < 2)
        return {};
    auto popped = stack_.back();
    stack_.pop_back();
    ViewController* newTop = topViewController();
    const bool live = isViewLoaded() && isVisible();
    if (isViewLoaded())
        newTop->view();
    if (live) {
        popped->beginAppearance(false, animated);
        newTop->beginAppearance(true, animated);
    }
    if (isViewLoaded()) {
        show(newTop);
        if (popped->isViewLoaded())
            popped->view()->removeFromSuperview();
    }
    if (live) {
        popped->endAppearance();
        newTop->endAppearance();
    }
    // The parent is cleared only after the did-calls, so the popped screen still has it during
    // them.
    popped->setParentViewController(nullptr);
    updateBars();
    return popped;
}

std::vector<std::shared_ptr<ViewController>>
NavigationController::popToViewController(const ViewController* target, bool animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    bool found = false;
    for (auto& c : stack_)
        found = found || c.get() == target;
    // A target that is not on the stack pops nothing.
    if (!found)
        return popped;
    // Stack A B C D with target A: C is erased and then B, which gives [B, C]. D is then popped
    // normally, giving [B, C, D] in stack order. Only D gets appearance calls.
    while (topViewController() != target) {
        // Screens between the target and the top leave without appearing.
        if (stack_.size() > 2 && stack_[stack_.size() - 2].get() != target) {
            auto middle = stack_[stack_.size() - 2];
            stack_.erase(stack_.end() - 2);
            middle->setParentViewController(nullptr);
            popped.insert(popped.begin(), middle);
            continue;
        }
        popped.push_back(popViewControllerAnimated(animated));
    }
    return popped;
}

std::vector<std::shared_ptr<ViewController>>
NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty())
        return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setBarStyle(int style) {
    // Stored so that a bar made later in loadView still gets the style.
    barStyle_ = style;
    if (navigationBar_)
        navigationBar_->setBarStyle(style);
}

void NavigationController::setBarTranslucent(bool translucent) {
    barTranslucent_ = translucent;
    if (navigationBar_)
        navigationBar_->setTranslucent(translucent);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // The animated flag is not used. The top view is resized first, then the bars follow.
    navigationBarHidden_ = hidden;
    layoutTop();
    updateBars();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    layoutTop();
    updateBars();
}

std::vector<std::shared_ptr<BarButtonItem>> NavigationController::toolbarItemsShown() const {
    auto* top = topViewController();
    return top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{};
}

bool NavigationController::hasBackButton() const {
    // Follows the bar's own rule: not for the root, not when the top hides it, and not when the
    // top has a left item.
    return stack_.size() > 1 && !stack_.back()->navigationItem().hidesBackButton() &&
           !stack_.back()->navigationItem().leftBarButtonItem();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    auto* top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void NavigationController::viewWillAppear(bool animated) {
    // Appearance is passed on to the top screen only; screens below it get no calls.
    if (auto* top = topViewController())
        top->beginAppearance(true, animated);
}

void NavigationController::viewDidAppear(bool) {
    if (auto* top = topViewController())
        top->endAppearance();
}

void NavigationController::viewWillDisappear(bool animated) {
    if (auto* top = topViewController())
        top->beginAppearance(false, animated);
}

void NavigationController::viewDidDisappear(bool) {
    if (auto* top = topViewController())
        top->endAppearance();
}

void NavigationController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
}

std::vector<ViewController*> NavigationController::childControllers() const {
    // Only the top screen is listed as a child.
    std::vector<ViewController*> out;
    if (auto* top = topViewController())
        out.push_back(top);
    return out;
}

} // namespace vx::platform::ui
