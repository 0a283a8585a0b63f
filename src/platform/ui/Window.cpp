#include "platform/ui/Window.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/pasteboard/ExternalClipboard.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/DimmingView.hpp"
#include "platform/ui/DropEvent.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TabBarController.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

namespace vx::platform::ui {

Window::Window(Rect frame) : View(frame) {}

Window::~Window() {
    Application::sharedApplication().removeWindow(this);
}

void Window::invalidate(Rect rect) {
    if (!painting_)
        ++changesAsked_;
    if (host_)
        host_->invalidate(rect);
}

void Window::afterNextFrame(std::function<void()> task) {
    if (host_)
        host_->afterNextFrame(std::move(task));
    else
        task();
}

void Window::invalidateStep(Rect rect) {
    if (host_)
        host_->invalidate(rect);
}

void Window::paint(Painter& painter, Rect dirty) {
    VX_ASSERT_MAIN_THREAD();
    painting_ = true;
    painter.save();
    painter.clipRect(dirty);
    drawHierarchy(painter, dirty);
    drawFocusRing(painter, dirty);
    auto& app = Application::sharedApplication();
    if (!app.isStatusBarHidden() && app.keyWindow() == this) {
        StatusBar& bar = statusBar();
        if (bar.frame().intersects(dirty))
            bar.drawHierarchy(painter, dirty);
    }
    painter.restore();
    painting_ = false;
    // Animations change what is drawn with time alone, nothing invalidating: without more frames the
    // picture would stop mid-way (a busy box fading out would stay) until something else is drawn.
    // One that waits out a delay shows nothing new until it starts: a frame for each of the display's
    // frames meanwhile drew the whole window again the same (a notice that slides away after seconds).
    if (host_ && Animation::runningCount() > 0) {
        const double wait = Animation::secondsUntilMoving();
        if (wait <= 0 || weak_from_this().expired()) {
            host_->scheduleFrame();
        } else {
            auto& loop = foundation::MainLoop::main();
            loop.cancelPerformRequests(&host_);
            loop.performAfterDelay(&host_, foundation::Seconds(wait), [weak = weak_from_this()] {
                if (const auto self = std::static_pointer_cast<Window>(weak.lock()); self && self->host_)
                    self->host_->scheduleFrame();
            });
        }
    }
}

void Window::contentMoved(const View& view, Point delta, Rect overlayBefore) {
    const Rect shown = view.shownInWindow(view.bounds());
    if (!host_ || shown.isEmpty())
        return;
    host_->moveDrawn(shown, delta);
    const auto within = [&](Rect r) {
        if (const Rect part = r.intersected(shown); !part.isEmpty())
            invalidate(part);
    };
    // What came into view: a band along the edges the content left.
    within(delta.y > 0 ? Rect(shown.x(), shown.y(), shown.width(), delta.y)
                       : Rect(shown.x(), shown.maxY() + delta.y, shown.width(), -delta.y));
    within(delta.x > 0 ? Rect(shown.x(), shown.y(), delta.x, shown.height())
                       : Rect(shown.maxX() + delta.x, shown.y(), -delta.x, shown.height()));
    // What is painted over the view does not scroll: drawn again where it lies and where its pixels
    // were carried to.
    const auto over = [&](Rect r) {
        within(r);
        within(r.intersected(shown).offsetBy(delta.x, delta.y));
    };
    over(overlayBefore);
    over(view.shownInWindow(view.overlayRect()));
    for (const View* v = &view; v->superview(); v = v->superview()) {
        const View* parent = v->superview();
        over(parent->shownInWindow(parent->overlayRect()));
        const auto& siblings = parent->subviews();
        auto it = std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
        if (it == siblings.end())
            continue;
        for (++it; it != siblings.end(); ++it) {
            const View& front = **it;
            if (front.isHidden())
                continue;
            over(parent->shownInWindow(front.transform().isIdentity() ? front.presentationFrame()
                                                                      : parent->bounds()));
        }
    }
    auto& app = Application::sharedApplication();
    if (statusBar_ && !app.isStatusBarHidden() && app.keyWindow() == this)
        over(statusBar_->frame());
}

std::vector<Rect> Window::opaqueParts() const {
    if (isHidden() || presentationAlpha() < 1)
        return {};
    if (drawsOpaqueBounds())
        return {bounds()};
    std::vector<Rect> parts;
    for (const auto& sub : subviews())
        if (const Rect f = sub->presentationFrame(); sub->coversOpaquely(f))
            parts.push_back(f);
    auto& app = Application::sharedApplication();
    if (statusBar_ && !app.isStatusBarHidden() && app.keyWindow() == this &&
        statusBar_->coversOpaquely(statusBar_->frame()))
        parts.push_back(statusBar_->frame());
    return parts;
}

Rect Window::focusRingFrame(const View& view) {
    const Rect r = view.convertRect(view.bounds(), nullptr);
    const double out = view.focusRingOutset();
    return {r.x() - out, r.y() - out, r.width() + 2 * out, r.height() + 2 * out};
}

void Window::drawFocusRing(Painter& painter, Rect dirty) {
    View* responder = Application::sharedApplication().firstResponder();
    if (!responder || responder->drawsOwnFocusRing() || responder->window() != this ||
        !reachable(responder, inputBarrier()) || beneathFrontModal(*responder))
        return;
    for (const View* v = responder; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01)
            return;
    // Nothing rings a view that a popover, chooser or sheet covers.
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        const View& sub = **it;
        if (responder->isDescendantOf(&sub))
            break;
        if (!sub.isHidden() && sub.alpha() >= 0.01 && dynamic_cast<const DimmingView*>(&sub))
            return;
    }
    const Rect ring = focusRingFrame(*responder);
    if (!ring.intersects(dirty))
        return;
    painter.strokeRoundedRect({ring.x() + 1, ring.y() + 1, ring.width() - 2, ring.height() - 2}, 5, 2,
                              style::focusRing());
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
    // Already here, it only moves to the front of its layer: taking it out would end the editing
    // in it (the passcode's field, locked again) and send the keyboard away.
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

// ---- Input ---------------------------------------------------------------------------------------

namespace {

constexpr double doubleTapSeconds = 0.35;
constexpr double doubleTapDistance = 30;

void collectBarriers(View* view, View*& front) {
    if (view->isHidden() || view->alpha() < 0.01)
        return;
    if (view->isInputBarrier())
        front = view;
    for (const auto& sub : view->subviews())
        collectBarriers(sub.get(), front);
}

// The views Tab reaches inside `clip` (window points): what is scrolled or moved out of sight is
// not reached.
void collectFocusable(View* view, std::vector<View*>& out, Rect clip) {
    if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled())
        return;
    const Rect frame = view->convertRect(view->bounds(), nullptr);
    const double left = std::max(frame.x(), clip.x()), top = std::max(frame.y(), clip.y());
    const double right = std::min(frame.maxX(), clip.maxX()), bottom = std::min(frame.maxY(), clip.maxY());
    if (right - left < 1 || bottom - top < 1)
        return;
    if (view->canBecomeFirstResponder())
        out.push_back(view);
    for (const auto& sub : view->subviews())
        collectFocusable(sub.get(), out, {left, top, right - left, bottom - top});
}

void collectFocusable(View* view, std::vector<View*>& out) {
    collectFocusable(view, out, {-1e9, -1e9, 2e9, 2e9});
}

} // namespace

View* Window::inputBarrier() const {
    View* front = nullptr;
    for (const auto& sub : subviews())
        collectBarriers(sub.get(), front);
    return front;
}

bool Window::reachable(const View* view, const View* barrier) {
    if (!barrier || !view)
        return view != nullptr;
    if (view == barrier || view->isDescendantOf(barrier))
        return true;
    // Above the barrier in painting order (a panel the lock itself shows) is reachable too.
    std::vector<const View*> a, b;
    for (const View* v = view; v; v = v->superview())
        a.insert(a.begin(), v);
    for (const View* v = barrier; v; v = v->superview())
        b.insert(b.begin(), v);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == 0 || i == a.size() || i == b.size())
        return false; // another tree, or an ancestor of the barrier: beneath it
    const auto& siblings = a[i - 1]->subviews();
    auto index = [&](const View* v) {
        return std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
    };
    return index(a[i]) > index(b[i]);
}

View* Window::hitForInput(Point location) {
    View* hit = hitTest(location);
    return reachable(hit, inputBarrier()) ? hit : nullptr;
}

void Window::sendEvent(Event& event) {
    VX_ASSERT_MAIN_THREAD();
    // Touches that ended without a final phase here (a host that lost them) are forgotten.
    std::erase_if(tracking_, [](const auto& entry) { return entry.second.touch.expired(); });
    std::vector<View*> views;
    std::vector<std::shared_ptr<View>> keep;
    std::vector<std::shared_ptr<Touch>> delivered;
    for (auto& touch : event.touches) {
        touch->window = this;
        // A touch without a view (a host that reports only this phase) is hit-tested now.
        if (!touch->view) {
            View* hit = hitForInput(touch->locationInWindow);
            // Under an input barrier a touch outside it reaches nothing at all.
            if (!hit && inputBarrier())
                continue;
            touch->view = hit ? hit : this;
        }
        if (!touch->view)
            continue;
        if (touch->phase == TouchPhase::Began && !tracking_.count(touch.get())) {
            // As on any desktop, a click puts the keyboard in the pane it lands in.
            if (touch->view != this && Application::sharedApplication().isInDesktopWindow())
                focusPaneOf(*touch->view);
            Tracking t;
            t.touch = touch;
            for (View* v = touch->view; v; v = v->superview())
                t.watchers.push_back(v->weak_from_this());
            t.view = touch->view->weak_from_this();
            t.viewShared = !t.view.expired();
            tracking_[touch.get()] = std::move(t);
        }
        if (auto it = tracking_.find(touch.get()); it != tracking_.end()) {
            // What the touch hit may have gone meanwhile (a tap that closed its screen); a view that
            // took the touch over (a scroll view whose page was replaced under the finger) still
            // follows it to its end.
            auto alive = it->second.view.lock();
            const bool followed = it->second.owned && !it->second.owner.expired();
            if ((it->second.viewShared && !alive && !followed) || !deliverAfterTracking(*touch))
                continue;
            keep.push_back(std::move(alive));
        }
        delivered.push_back(touch);
        if (std::find(views.begin(), views.end(), touch->view) == views.end())
            views.push_back(touch->view);
    }
    for (View* view : views) {
        std::vector<Touch*> began, moved, ended, cancelled;
        for (const auto& t : delivered) {
            if (t->view != view)
                continue;
            switch (t->phase) {
            case TouchPhase::Began:
                began.push_back(t.get());
                break;
            case TouchPhase::Moved:
                moved.push_back(t.get());
                break;
            case TouchPhase::Ended:
                ended.push_back(t.get());
                break;
            case TouchPhase::Cancelled:
                cancelled.push_back(t.get());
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
    for (const auto& touch : event.touches)
        if (touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Cancelled)
            tracking_.erase(touch.get());
}

bool Window::deliverAfterTracking(Touch& touch) {
    auto it = tracking_.find(&touch);
    Tracking& t = it->second;
    if (t.owned) {
        // Only the view that took the touch over sees it now.
        if (auto owner = t.owner.lock())
            owner->interceptTouch(touch);
        return false;
    }
    const auto watchers = t.watchers;
    for (const auto& weak : watchers) {
        auto watcher = weak.lock();
        if (!watcher || !watcher->interceptTouch(touch))
            continue;
        t.owner = watcher;
        t.owned = true;
        // Everyone else watching hears the touch cancelled, the view it hit included.
        Touch cancelled = touch;
        cancelled.phase = TouchPhase::Cancelled;
        for (const auto& otherWeak : watchers)
            if (auto other = otherWeak.lock(); other && other != watcher)
                other->interceptTouch(cancelled);
        if (touch.phase != TouchPhase::Began)
            if (auto view = t.view.lock()) {
                Event event;
                event.touches.push_back(std::make_shared<Touch>(cancelled));
                view->touchesCancelled({event.touches.front().get()}, event);
            }
        return false;
    }
    return true;
}

void Window::sendFinger(int finger, TouchPhase phase, Point location, unsigned modifiers) {
    VX_ASSERT_MAIN_THREAD();
    const auto now = foundation::MainLoop::main().now();
    std::shared_ptr<Touch> touch;
    if (phase == TouchPhase::Began) {
        if (auto old = fingers_.find(finger); old != fingers_.end())
            sendFinger(finger, TouchPhase::Cancelled, old->second->locationInWindow);
        touch = std::make_shared<Touch>();
        touch->finger = finger;
        touch->startLocationInWindow = location;
        touch->locationInWindow = location;
        touch->startTime = now;
        const bool repeat =
            lastTapCount_ > 0 &&
            std::chrono::duration<double>(now - lastTapTime_).count() <= doubleTapSeconds &&
            std::hypot(location.x - lastTapLocation_.x, location.y - lastTapLocation_.y) <= doubleTapDistance;
        touch->tapCount = repeat ? lastTapCount_ + 1 : 1;
        touch->modifiers = modifiers;
        fingers_[finger] = touch;
    } else {
        auto it = fingers_.find(finger);
        if (it == fingers_.end())
            return;
        touch = it->second;
    }
    touch->previousLocationInWindow = touch->locationInWindow;
    touch->locationInWindow = location;
    touch->timestamp = now;
    touch->phase = phase;
    if (phase == TouchPhase::Ended) {
        lastTapTime_ = now;
        lastTapLocation_ = location;
        lastTapCount_ = touch->distanceFromStart() <= GestureRecognizer::slop ? touch->tapCount : 0;
    }
    Event event;
    event.touches.push_back(touch);
    for (const auto& [id, other] : fingers_)
        if (other != touch) {
            other->phase = TouchPhase::Stationary;
            event.touches.push_back(other);
        }
    const auto keep = shared_from_this();
    // A tap may take its own view away (a sheet's button closes the sheet); whoever looks at the
    // touch after it, a window watching for taps among them, still finds the view it hit.
    const auto keepView = touch->view ? touch->view->weak_from_this().lock() : nullptr;
    sendEvent(event);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        fingers_.erase(finger);
}

std::vector<Touch*> Window::activeTouches() const {
    std::vector<Touch*> out;
    for (const auto& [id, touch] : fingers_)
        out.push_back(touch.get());
    return out;
}

void Window::sendTap(Point location) {
    sendFinger(0, TouchPhase::Began, location);
    sendFinger(0, TouchPhase::Ended, location);
}

ViewController* Window::topViewController() const {
    return topFrom(rootViewController_.get());
}

ViewController* Window::frontModal() const {
    // A screen presented by one column of a split covers the window though the split's detail is
    // what the root leads to.
    ViewController* front = nullptr;
    std::vector<ViewController*> pending{rootViewController_.get()};
    while (!pending.empty()) {
        ViewController* controller = pending.back();
        pending.pop_back();
        if (!controller)
            continue;
        if (const auto& modal = controller->modalViewController();
            modal && modal->isViewLoaded() && modal->view()->window() == this) {
            front = modal.get();
            pending = {modal.get()};
            continue;
        }
        for (ViewController* child : controller->childControllers())
            pending.push_back(child);
    }
    return front;
}

View* Window::frontModalView() const {
    ViewController* modal = frontModal();
    return modal ? modal->view().get() : nullptr;
}

bool Window::beneathFrontModal(const View& view) const {
    const View* modal = frontModalView();
    if (!modal || &view == modal || view.isDescendantOf(modal))
        return false;
    const auto topmost = [this](const View* v) {
        while (v->superview() && v->superview() != this)
            v = v->superview();
        return v;
    };
    const View* mine = topmost(&view);
    const View* theirs = topmost(modal);
    if (mine == theirs)
        return true;
    // Under another of the window's layers: beneath only if that layer lies below the screen's.
    for (const auto& sub : subviews()) {
        if (sub.get() == mine)
            return true;
        if (sub.get() == theirs)
            return false;
    }
    return false;
}

ViewController* Window::frontScreen() const {
    ViewController* front = frontModal();
    return front ? topFrom(front) : topViewController();
}

ViewController* Window::topFrom(ViewController* top) {
    while (top) {
        if (top->modalViewController()) {
            top = top->modalViewController().get();
        } else if (auto* nav = dynamic_cast<NavigationController*>(top); nav && nav->topViewController()) {
            top = nav->topViewController();
        } else if (auto* tabs = dynamic_cast<TabBarController*>(top);
                   tabs && tabs->selectedViewController()) {
            top = tabs->selectedViewController();
        } else if (auto* split = dynamic_cast<SplitViewController*>(top); split && split->detail()) {
            top = split->detail();
        } else {
            break;
        }
    }
    return top;
}

const View* Window::paneOf(const View* view) const {
    // A column: narrower than the window and at least half its height; the outermost one counts.
    const View* pane = nullptr;
    for (const View* v = view; v && v != this; v = v->superview())
        if (v->frame().width() < bounds().width() - 1 && v->frame().height() >= bounds().height() / 2)
            pane = v;
    return pane;
}

bool Window::coveredInFront(const View& view) {
    const Rect shown = view.shownInWindow(view.bounds());
    for (const View* v = &view; v->superview(); v = v->superview()) {
        const auto& siblings = v->superview()->subviews();
        auto it = std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
        if (it == siblings.end())
            continue;
        for (++it; it != siblings.end(); ++it) {
            const View& front = **it;
            if (front.coversOpaquely(front.presentationFrame()) &&
                front.shownInWindow(front.bounds()).contains(shown))
                return true;
        }
    }
    return false;
}

View* Window::usableResponder() const {
    View* responder = Application::sharedApplication().firstResponder();
    if (!responder || responder->window() != this || beneathFrontModal(*responder))
        return nullptr;
    // A list whose screen went (a folder left) or is hidden keeps its place as responder, but keys
    // sent to it would change nothing anyone sees.
    for (const View* v = responder; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01)
            return nullptr;
    return responder;
}

void Window::focusPaneOf(View& hit) {
    // The on-screen keyboard, alerts, popovers and the lock keep the keyboard where it is.
    const View* top = &hit;
    while (top->superview() && top->superview() != this)
        top = top->superview();
    if (top == this || layerOf(*top) != WindowLayer::Content || inputBarrier() || beneathFrontModal(hit))
        return;
    const View* pane = paneOf(&hit);
    View* responder = usableResponder();
    // A click on a list's header, or below its rows, is a click on the list: it takes the keyboard
    // from a button that Tab left it on. A field being typed in keeps it.
    for (View* v = &hit; v && v != this; v = v->superview())
        if (dynamic_cast<TableView*>(v)) {
            if (v != responder && !(dynamic_cast<TextField*>(responder) && paneOf(responder) == pane) &&
                v->becomeFirstResponder())
                return;
            break;
        }
    if (responder && paneOf(responder) == pane)
        return;
    for (View* view : focusOrder())
        if (dynamic_cast<TableView*>(view) && paneOf(view) == pane && view->becomeFirstResponder())
            return;
    // A pane without a list: the keyboard leaves the other pane, whose list would take keys meant here.
    if (View* held = Application::sharedApplication().firstResponder())
        held->resignFirstResponder();
}

std::vector<View*> Window::focusOrder() const {
    std::vector<View*> out;
    // A popover, chooser or sheet in front keeps Tab inside it.
    const View* front = nullptr;
    for (auto it = subviews().rbegin(); it != subviews().rend() && !front; ++it) {
        const View& sub = **it;
        const int layer = sub.layer();
        if (!sub.isHidden() && sub.alpha() >= 0.01 && layer >= static_cast<int>(WindowLayer::Popover) &&
            layer < static_cast<int>(WindowLayer::Keyboard) && dynamic_cast<const DimmingView*>(&sub))
            front = &sub;
    }
    for (const auto& sub : subviews())
        if (!front || sub.get() == front)
            collectFocusable(sub.get(), out, bounds());
    const View* barrier = inputBarrier();
    // What a person cannot see is not reached: a screen beneath one presented over it, a view that
    // something opaque is painted over.
    std::erase_if(out, [&](const View* v) {
        return !reachable(v, barrier) || beneathFrontModal(*v) || coveredInFront(*v);
    });
    // Reading order: pane by pane (the split's columns) from the left, then top to bottom, then left
    // to right. A bar's items share a line though their heights differ; a list comes after what its
    // header holds. Panes go by where they lie, not by when they were added: the split adds its
    // left column again after the right one when the window turns.
    struct Place {
        double paneX;
        long line;
        double x;
    };
    auto placeOf = [&](const View* view) {
        const View* pane = paneOf(view);
        const double paneX = pane ? pane->convertRect(pane->bounds(), nullptr).x() : 0;
        const Rect r = view->convertRect(view->bounds(), nullptr);
        return Place{paneX, std::lround(r.midY() / 8), r.x()};
    };
    std::vector<std::pair<Place, View*>> placed;
    for (View* view : out)
        placed.emplace_back(placeOf(view), view);
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.paneX, a.first.line, a.first.x) <
               std::tie(b.first.paneX, b.first.line, b.first.x);
    });
    out.clear();
    for (const auto& [place, view] : placed)
        out.push_back(view);
    return out;
}

bool Window::moveFocus(bool backwards) {
    std::vector<View*> order = focusOrder();
    // An alert's fields take focus before anything beneath the alert.
    if (auto alert = AlertView::frontAlert();
        alert && alert->panelView() && reachable(alert->panelView(), inputBarrier())) {
        order.clear();
        collectFocusable(alert->panelView(), order);
    }
    if (order.empty())
        return false;
    View* current = Application::sharedApplication().firstResponder();
    auto it = std::find(order.begin(), order.end(), current);
    std::size_t next = 0;
    if (it == order.end()) {
        next = backwards ? order.size() - 1 : 0;
        // The first Tab goes to the list the keys act on (the file list), not to the first field.
        if (const auto list = std::find(order.begin(), order.end(), frontList());
            !backwards && list != order.end())
            next = static_cast<std::size_t>(list - order.begin());
    } else {
        const auto index = static_cast<std::size_t>(it - order.begin());
        next = backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
    }
    return order[next]->becomeFirstResponder();
}

bool Window::keyDown(const KeyEvent& key) {
    switch (key.key) {
    case Key::Tab:
        return moveFocus(key.shift());
    case Key::Escape: {
        View* barrier = inputBarrier();
        if (auto sheet = ActionSheet::frontSheet();
            sheet && (!barrier || reachable(sheet->panelView(), barrier))) {
            sheet->tapButton(sheet->cancelButtonIndex());
            if (sheet->isVisible())
                sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
            return true;
        }
        // The front-most popover or chooser closes as its own way out does.
        for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
            auto* shade = dynamic_cast<DimmingView*>(it->get());
            if (!shade || shade->isHidden() || shade->alpha() < 0.01 || !reachable(shade, barrier))
                continue;
            if (shade->escape())
                return true;
        }
        // A screen may leave a state of its own first (a search).
        if (!barrier && screenKeyCommand(key))
            return true;
        // Under the passcode lock there is nowhere to go back to.
        ViewController* top = barrier ? nullptr : frontScreen();
        if (!top)
            return false;
        // The screen's own way out as its bar shows it (a viewer's Done, a Cancel, a back picture).
        if (const auto& out = top->navigationItem().leftBarButtonItem(); out && out->isEnabled()) {
            const bool named = out->systemItem() == SystemItemDone || out->systemItem() == SystemItemCancel;
            const bool back = out->customView() && out->customView()->accessibilityIdentifier() == "back";
            if (named || back) {
                out->tap();
                return true;
            }
        }
        if (auto* nav = top->navigationController(); nav && nav->viewControllers().size() > 1) {
            nav->popViewControllerAnimated(true);
            return true;
        }
        for (ViewController* v = top; v; v = v->parentViewController())
            if (v->presentingViewController()) {
                v->dismissModalViewControllerAnimated(true);
                return true;
            }
        return false;
    }
    default:
        // Under the passcode lock no screen's shortcut runs.
        return !inputBarrier() && screenKeyCommand(key);
    }
}

ViewController* Window::controllerOwning(const View* view) const {
    if (!view)
        return nullptr;
    ViewController* owner = nullptr;
    std::vector<ViewController*> pending{rootViewController_.get()};
    while (!pending.empty()) {
        ViewController* controller = pending.back();
        pending.pop_back();
        if (!controller || !controller->isViewLoaded())
            continue;
        const View* own = controller->view().get();
        if (view != own && !view->isDescendantOf(own))
            continue;
        // Children's views lie inside their parents': the last one found is the deepest.
        owner = controller;
        pending.clear();
        for (ViewController* child : controller->childControllers())
            pending.push_back(child);
        if (controller->modalViewController())
            pending.push_back(controller->modalViewController().get());
    }
    return owner;
}

bool Window::screenKeyCommand(const KeyEvent& key) {
    // With nothing focused a shortcut is for the screen of the front list (the browser's, beside
    // the transfer screen on a tablet).
    View* responder = usableResponder();
    ViewController* owner = controllerOwning(responder ? responder : frontList());
    for (ViewController* v = owner; v; v = v->parentViewController())
        if (v->keyCommand(key))
            return true;
    for (ViewController* v = frontScreen(); v; v = v->parentViewController()) {
        bool asked = false;
        for (ViewController* o = owner; o && !asked; o = o->parentViewController())
            asked = o == v;
        if (!asked && v->keyCommand(key))
            return true;
    }
    return false;
}

View* Window::frontList() const {
    View* focusable = nullptr;
    for (View* view : focusOrder())
        if (dynamic_cast<TableView*>(view)) {
            focusable = view;
            break;
        }
    // A list without rows takes no focus, yet its screen takes the keys still (a paste into an empty
    // folder): a list in a pane left of the focusable one comes first, as the focus order goes.
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        const View& sub = **it;
        const int layer = sub.layer();
        // A popover, chooser or sheet in front keeps the keys inside it.
        if (!sub.isHidden() && sub.alpha() >= 0.01 && layer >= static_cast<int>(WindowLayer::Popover) &&
            layer < static_cast<int>(WindowLayer::Keyboard) && dynamic_cast<const DimmingView*>(&sub))
            return focusable;
    }
    std::vector<View*> lists;
    std::function<void(View*, Rect)> collect = [&](View* view, Rect clip) {
        if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled())
            return;
        const Rect frame = view->convertRect(view->bounds(), nullptr);
        const double left = std::max(frame.x(), clip.x()), top = std::max(frame.y(), clip.y());
        const double right = std::min(frame.maxX(), clip.maxX()),
                     bottom = std::min(frame.maxY(), clip.maxY());
        if (right - left < 1 || bottom - top < 1)
            return;
        if (dynamic_cast<TableView*>(view))
            lists.push_back(view);
        for (const auto& sub : view->subviews())
            collect(sub.get(), {left, top, right - left, bottom - top});
    };
    for (const auto& sub : subviews())
        collect(sub.get(), bounds());
    const View* barrier = inputBarrier();
    std::erase_if(lists, [&](const View* v) {
        return !reachable(v, barrier) || beneathFrontModal(*v) || coveredInFront(*v);
    });
    const auto paneX = [&](const View* v) {
        const View* pane = paneOf(v);
        return pane ? pane->convertRect(pane->bounds(), nullptr).x() : 0;
    };
    const auto left = std::min_element(lists.begin(), lists.end(),
                                       [&](const View* a, const View* b) { return paneX(a) < paneX(b); });
    if (left == lists.end() || (focusable && paneX(focusable) <= paneX(*left)))
        return focusable;
    return *left;
}

View* Window::focusFrontList() {
    // The first list that can take the focus: an empty one cannot.
    for (View* view : focusOrder())
        if (dynamic_cast<TableView*>(view))
            return view->becomeFirstResponder() ? view : nullptr;
    return nullptr;
}

bool Window::sendKey(const KeyEvent& key) {
    VX_ASSERT_MAIN_THREAD();
    const auto keep = shared_from_this();
    View* barrier = inputBarrier();
    // A shown alert answers Return and Escape before any field does, unless it lies beneath the
    // passcode lock (the lock's own alerts lie above it).
    if (auto alert = AlertView::frontAlert(); alert && (!barrier || reachable(alert->panelView(), barrier))) {
        if (key.key == Key::Escape && alert->cancelButtonIndex() >= 0) {
            alert->tapButton(alert->cancelButtonIndex());
            return true;
        }
        if (key.key == Key::Return) {
            const int index = alert->defaultButtonIndex();
            alert->tapButton(index);
            return index >= 0;
        }
    }
    // A sheet asking to confirm (it offers a destructive choice) takes Return as that choice.
    if (auto sheet = ActionSheet::frontSheet(); key.key == Key::Return && sheet &&
                                                sheet->destructiveButtonIndex() >= 0 &&
                                                (!barrier || reachable(sheet->panelView(), barrier))) {
        sheet->tapButton(sheet->destructiveButtonIndex());
        return true;
    }
    View* responder = usableResponder();
    if (responder && barrier && !reachable(responder, barrier))
        responder = nullptr;
    if (!responder && !barrier) {
        switch (key.key) {
        case Key::Up:
        case Key::Down:
        case Key::Home:
        case Key::End:
        case Key::PageUp:
        case Key::PageDown:
            // A screen that reads these keys itself (the PDF reader turns its pages) comes first.
            for (ViewController* v = frontScreen(); v; v = v->parentViewController())
                if (v->keyCommand(key))
                    return true;
            responder = focusFrontList();
            break;
        default:
            break;
        }
    }
    if (responder && responder != this && responder->keyDown(key))
        return true;
    return keyDown(key);
}

bool Window::sendText(const std::string& text) {
    VX_ASSERT_MAIN_THREAD();
    View* responder = usableResponder();
    View* barrier = inputBarrier();
    if (!responder && !barrier)
        responder = focusFrontList();
    if (responder && (!barrier || reachable(responder, barrier))) {
        const auto keep = responder->shared_from_this();
        return responder->insertText(text);
    }
    // Nothing to type into: a screen may take the key (Space pauses a film, pages a book).
    if (barrier)
        return false;
    KeyEvent key;
    key.text = text;
    return screenKeyCommand(key);
}

bool Window::sendSecondaryClick(Point location) {
    VX_ASSERT_MAIN_THREAD();
    // What keeps input to itself (the passcode lock) keeps this click too.
    View* barrier = inputBarrier();
    View* hit = barrier ? barrier->hitTest(barrier->convertPointFrom(location, this)) : hitTest(location);
    if (!hit)
        return false;
    const auto keep = hit->shared_from_this();
    for (View* view = hit; view; view = view->superview())
        if (view->secondaryClick(convertPoint(location, view)))
            return true;
    return false;
}

Window::ToolTip Window::toolTipAt(Point location) {
    VX_ASSERT_MAIN_THREAD();
    for (const View* view = hitForInput(location); view && view != this; view = view->superview())
        if (std::string text = view->toolTip(); !text.empty())
            return {std::move(text), view->convertRect(view->bounds(), nullptr)};
    return {};
}

bool Window::sendDrop(const DropEvent& drop) {
    VX_ASSERT_MAIN_THREAD();
    if (inputBarrier())
        return false;
    return offerToScreens(hitTest(drop.location),
                          [&drop](ViewController& screen) { return screen.performDrop(drop); });
}

bool Window::sendOutsidePaste() {
    VX_ASSERT_MAIN_THREAD();
    auto* outside = platform::pasteboard::ExternalClipboard::current();
    if (!outside || !outside->hasItems() || inputBarrier())
        return false;
    return offerToScreens(Application::sharedApplication().firstResponder(),
                          [](ViewController& screen) { return screen.pasteFromOutside(); });
}

bool Window::offerToScreens(const View* under, const std::function<bool(ViewController&)>& take) {
    std::vector<ViewController*> asked;
    const auto offer = [&](ViewController* from) {
        for (ViewController* screen = from; screen; screen = screen->parentViewController()) {
            if (std::find(asked.begin(), asked.end(), screen) != asked.end())
                continue;
            asked.push_back(screen);
            const auto keep = screen->weak_from_this().lock();
            if (take(*screen))
                return true;
        }
        return false;
    };
    // A screen covered by another one presented over it takes nothing through it.
    if (under && under->window() == this && !beneathFrontModal(*under) && offer(controllerOwning(under)))
        return true;
    for (ViewController* screen : screensOnShow())
        if (offer(screen))
            return true;
    return false;
}

std::vector<ViewController*> Window::screensOnShow() const {
    std::vector<ViewController*> shown;
    ViewController* front = frontScreen();
    if (!front)
        return shown;
    shown.push_back(front);
    // A split view shows its left column beside the detail, unless it hides it.
    ViewController* child = front;
    for (ViewController* holder = front->parentViewController(); holder;
         child = holder, holder = holder->parentViewController()) {
        auto* split = dynamic_cast<SplitViewController*>(holder);
        if (!split)
            continue;
        if (child == split->detail() && !split->isMasterHidden())
            if (ViewController* left = topFrom(split->master()); left && left != front)
                shown.push_back(left);
        break;
    }
    return shown;
}

bool Window::sendScroll(const ScrollEvent& scroll) {
    VX_ASSERT_MAIN_THREAD();
    if (scroll.modifiers & ModifierControl) {
        const double notches = scroll.precise ? scroll.dy / ScrollEvent::wheelStep : scroll.dy;
        return sendZoom(scroll.location, std::pow(1.1, -notches), true);
    }
    View* hit = hitForInput(scroll.location);
    if (!hit)
        return false;
    const auto keep = hit->shared_from_this();
    return hit->scrollWheel(scroll);
}

bool Window::sendZoom(Point location, double factor, bool ended) {
    VX_ASSERT_MAIN_THREAD();
    View* hit = hitForInput(location);
    if (!hit)
        return false;
    const auto keep = hit->shared_from_this();
    return hit->zoomBy(location, factor, ended);
}

} // namespace vx::platform::ui
