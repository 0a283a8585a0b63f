#include "platform/ui/Window.hpp"

#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/ViewController.hpp"

#include <algorithm>

namespace vx::platform::ui {

Window::Window(Rect frame) : View(frame) {}

Window::~Window() {
    Application::sharedApplication().removeWindow(this);
}

void Window::invalidate(Rect rect) {
    if (host_)
        host_->invalidate(rect);
}

void Window::paint(Painter& painter, Rect dirty) {
    VX_ASSERT_MAIN_THREAD();
    painter.save();
    painter.clipRect(dirty);
    drawHierarchy(painter, dirty);
    auto& app = Application::sharedApplication();
    if (!app.isStatusBarHidden() && app.keyWindow() == this) {
        StatusBar& bar = statusBar();
        if (bar.frame().intersects(dirty))
            bar.drawHierarchy(painter, dirty);
    }
    painter.restore();
}

StatusBar& Window::statusBar() {
    if (!statusBar_)
        statusBar_ = std::make_shared<StatusBar>(Rect(0, 0, bounds().width(), StatusBar::height));
    return *statusBar_;
}

void Window::layoutSubviews() {
    if (statusBar_)
        statusBar_->setFrame({0, 0, bounds().width(), StatusBar::height});
}

void Window::addSubviewInLayer(const std::shared_ptr<View>& view, WindowLayer layer) {
    if (!view)
        return;
    view->setLayer(static_cast<int>(layer));
    if (view->superview() == this)
        view->removeFromSuperview();
    addSubview(view);
}

void Window::didAddSubview(View*) {
    orderSubviewsByLayer();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    VX_ASSERT_MAIN_THREAD();
    if (rootViewController_ == controller)
        return;
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        rootViewController_->view()->removeFromSuperview();
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_)
        return;
    auto view = rootViewController_->view();
    view->setFrame(Application::sharedApplication().applicationFrame());
    rootViewController_->beginAppearance(true, false);
    addSubview(view);
    rootViewController_->endAppearance();
}

void Window::makeKeyAndVisible() {
    VX_ASSERT_MAIN_THREAD();
    setHidden(false);
    Application::sharedApplication().addWindow(std::static_pointer_cast<Window>(shared_from_this()));
    Application::sharedApplication().setKeyWindow(this);
}

bool Window::isKeyWindow() const {
    return Application::sharedApplication().keyWindow() == this;
}

void Window::sendEvent(Event& event) {
    VX_ASSERT_MAIN_THREAD();
    std::vector<View*> views;
    for (auto& touch : event.touches) {
        touch->window = this;
        if (!touch->view) {
            View* hit = hitTest(touch->locationInWindow);
            touch->view = hit ? hit : this;
        }
        if (std::find(views.begin(), views.end(), touch->view) == views.end())
            views.push_back(touch->view);
    }
    for (View* view : views) {
        std::vector<Touch*> began, moved, ended, cancelled;
        for (Touch* t : event.touchesForView(view)) {
            switch (t->phase) {
            case TouchPhase::Began:
                began.push_back(t);
                break;
            case TouchPhase::Moved:
                moved.push_back(t);
                break;
            case TouchPhase::Ended:
                ended.push_back(t);
                break;
            case TouchPhase::Cancelled:
                cancelled.push_back(t);
                break;
            case TouchPhase::Stationary:
                break;
            }
        }
        if (!began.empty())
            view->touchesBegan(began, event);
        if (!moved.empty())
            view->touchesMoved(moved, event);
        if (!ended.empty())
            view->touchesEnded(ended, event);
        if (!cancelled.empty())
            view->touchesCancelled(cancelled, event);
    }
}

Event Window::sendTouch(TouchPhase phase, Point location, int tapCount, View* view) {
    Event event;
    auto touch = std::make_shared<Touch>();
    touch->phase = phase;
    touch->tapCount = tapCount;
    touch->locationInWindow = location;
    touch->view = view;
    event.touches.push_back(touch);
    sendEvent(event);
    return event;
}

} // namespace vx::platform::ui
