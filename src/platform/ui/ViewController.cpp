/*
 * Runs a screen's life on the main thread. It loads the view on first use and releases it on a
 * memory warning while the view is off screen. It brackets appearing and disappearing with
 * beginAppearance and endAppearance, passes rotations down to children and the presented screen,
 * and presents or dismisses one modal screen. Each controller registers with the shared
 * Application when built and unregisters when destroyed. The presenter owns its modal screen
 * through `modal_`, while the modal points back through the raw `presenting_`.
 */
#include "platform/ui/ViewController.hpp"

#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"

namespace vx::platform::ui {

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {
    Application::sharedApplication().registerViewController(this);
}

ViewController::~ViewController() {
    Application::sharedApplication().unregisterViewController(this);
    // The presented screen may outlive this one, so its back pointer is cleared and
    // presentingViewController() then returns null.
    if (modal_)
        modal_->presenting_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        // An overriding loadView may set no view. The fallback is sized to the application frame,
        // and viewDidLoad runs after either path. After a memory-warning unload, the next call
        // loads the view again.
        if (!view_)
            view_ = std::make_shared<View>(Application::sharedApplication().applicationFrame());
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    VX_ASSERT_MAIN_THREAD();
    view_ = std::move(view);
}

void ViewController::loadView() {
    const Rect frame = Application::sharedApplication().applicationFrame();
    view_ = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
    view_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

void ViewController::didReceiveMemoryWarning() {
    // Only a view in no window and with no superview is dropped, so a view on show is never
    // released here.
    if (view_ && !view_->window() && !view_->superview()) {
        view_.reset();
        viewDidUnload();
    }
}

void ViewController::beginAppearance(bool appearing, bool animated) {
    VX_ASSERT_MAIN_THREAD();
    // Saved so endAppearance can send the matching did-callback with the same animated flag. The
    // two calls must come in pairs, begin first.
    appearing_ = appearing;
    animatedAppearance_ = animated;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
}

void ViewController::endAppearance() {
    // `visible_` changes only here, so during the will-callbacks isVisible() still reports the old
    // state.
    visible_ = appearing_;
    if (appearing_)
        viewDidAppear(animatedAppearance_);
    else
        viewDidDisappear(animatedAppearance_);
}

void ViewController::setTitle(std::string title) {
    VX_ASSERT_MAIN_THREAD();
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    VX_ASSERT_MAIN_THREAD();
    toolbarItems_ = std::move(items);
    // Only a navigation controller parent is told, so it can refresh its toolbar. Other parents
    // are not notified.
    if (auto* nav = dynamic_cast<NavigationController*>(parent_))
        nav->childItemsChanged(this);
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::sharedApplication().statusBarOrientation();
}

void ViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
    // Children hear of the rotation first, then the presented screen. The same order holds in the
    // two methods below.
    for (auto* child : childControllers())
        child->willRotateToInterfaceOrientation(to, duration);
    if (modal_)
        modal_->willRotateToInterfaceOrientation(to, duration);
}

void ViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration) {
    for (auto* child : childControllers())
        child->willAnimateRotationToInterfaceOrientation(to, duration);
    if (modal_)
        modal_->willAnimateRotationToInterfaceOrientation(to, duration);
}

void ViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
    for (auto* child : childControllers())
        child->didRotateFromInterfaceOrientation(from);
    if (modal_)
        modal_->didRotateFromInterfaceOrientation(from);
}

void ViewController::presentModalViewController(const std::shared_ptr<ViewController>& controller,
                                                bool animated) {
    VX_ASSERT_MAIN_THREAD();
    // A null controller is ignored. A second request while a modal is already shown is also
    // ignored, so at most one modal exists per presenter.
    if (!controller || modal_)
        return;
    modal_ = controller;
    controller->presenting_ = this;
    auto& app = Application::sharedApplication();
    const auto host = view();
    Window* window = host->window();
    // In a window, the modal covers the whole application frame. Without one, it covers only the
    // host view's bounds.
    controller->view()->setFrame(window ? app.applicationFrame() : host->bounds());
    // A modal screen covers what it was presented over: where its bars are translucent they show
    // its own backdrop, never the titles and buttons of the screens beneath.
    if (controller->view()->backgroundColor().alpha <= 0)
        controller->view()->setBackgroundColor(Color::black());
    // The order is: the presenter's will-disappear, the modal's will-appear, the view is added,
    // the modal's did-appear, then the presenter's did-disappear. A presenter that is not visible
    // hears nothing.
    if (visible_)
        beginAppearance(false, animated);
    controller->beginAppearance(true, animated);
    if (window)
        window->addSubview(controller->view());
    else
        host->addSubview(controller->view());
    controller->endAppearance();
    if (visible_)
        endAppearance();
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    VX_ASSERT_MAIN_THREAD();
    // With nothing presented, the request goes to the presenter, so a modal screen can dismiss
    // itself. Otherwise it goes up to the parent container.
    if (!modal_) {
        if (presenting_)
            presenting_->dismissModalViewControllerAnimated(animated);
        else if (parent_)
            parent_->dismissModalViewControllerAnimated(animated);
        return;
    }
    // This local copy keeps the modal alive through its callbacks even after `modal_` is reset
    // below.
    const auto modal = modal_;
    modal->beginAppearance(false, animated);
    // Checking isViewLoaded avoids loading a view only to remove it.
    if (modal->isViewLoaded())
        modal->view()->removeFromSuperview();
    modal->endAppearance();
    modal->presenting_ = nullptr;
    modal_.reset();
    // The presenter hears of reappearing only when its view is in a window.
    if (isViewLoaded() && view()->window()) {
        beginAppearance(true, animated);
        endAppearance();
    }
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller never returns itself. The
    // nearest enclosing one wins.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

SplitViewController* ViewController::splitViewController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* split = dynamic_cast<SplitViewController*>(p))
            return split;
    return nullptr;
}

} // namespace vx::platform::ui
