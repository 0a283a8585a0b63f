/*
 * Inspects every event after normal delivery to detect gestures made with exactly one touch on
 * this window. A touch going down records its location and arms a delayed call on the main loop.
 * Moving, cancelling, lifting, or any event without exactly one touch disarms that call, so it
 * fires only while the finger stays still. Lifting a single tap inside the observed view posts the
 * tap notification. The armed flag means nothing is cancelled on the main loop when no call is
 * pending.
 */
#include "shell/MyWindow.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::MainLoop;
using platform::foundation::NotificationCenter;
using platform::foundation::Seconds;
using platform::foundation::Value;

MyWindow::~MyWindow() {
    // The pending delayed call captures this window, so it is cancelled before the window goes
    // away.
    stopMenuTimer();
}

void MyWindow::sendEvent(Event& event) {
    const auto keep = event.touches;
    Window::sendEvent(event);
    const auto touches = event.touchesForWindow(this);
    // Zero touches or several touches cancel any hold in progress.
    if (touches.size() != 1) {
        stopMenuTimer();
        return;
    }
    Touch* touch = touches.front();
    switch (touch->phase) {
    case TouchPhase::Began:
        tapLocation_ = touch->locationInWindow;
        startMenuTimer();
        break;
    case TouchPhase::Moved:
    case TouchPhase::Cancelled:
        stopMenuTimer();
        break;
    case TouchPhase::Ended:
        if (touch->tapCount == 1 && viewToObserve_ && touch->view &&
            touch->view->isDescendantOf(viewToObserve_.get()))
            NotificationCenter::defaultCenter().postNotification(std::string(TapOneNotification),
                                                                 touch->view);
        stopMenuTimer();
        break;
    // A finger that has not moved leaves the timer running, which is how a hold is detected.
    case TouchPhase::Stationary:
        break;
    }
}

void MyWindow::startMenuTimer() {
    // A pending request is cancelled first, so only one delayed hold call is queued for this
    // window at a time.
    stopMenuTimer();
    menuTimerArmed_ = true;
    MainLoop::main().performAfterDelay(this, Seconds(tapAndHoldSeconds), [this] { tapAndHoldAction(); });
}

void MyWindow::stopMenuTimer() {
    if (!menuTimerArmed_)
        return;
    menuTimerArmed_ = false;
    MainLoop::main().cancelPerformRequests(this);
}

void MyWindow::tapAndHoldAction() {
    // The request has already fired, so this mainly clears the armed flag before the notification
    // goes out.
    stopMenuTimer();
    Value::Dictionary where{{"x", Value(static_cast<float>(tapLocation_.x))},
                            {"y", Value(static_cast<float>(tapLocation_.y))}};
    NotificationCenter::defaultCenter().postNotification(std::string(TapAndHoldNotification), nullptr,
                                                         std::move(where));
}

} // namespace vx::shell
