/*
 * Decides from each touch phase whether a tap, long press or swipe happened; a recogniser that
 * succeeds records its location and calls fire, which sets the state and then runs the action.
 * Only the long press uses the main loop's delayed requests, keyed by the recogniser, so its timer
 * is cancelled before it goes away.
 */
#include "platform/ui/GestureRecognizer.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Touch.hpp"

#include <cmath>

namespace vx::platform::ui {

using foundation::MainLoop;
using foundation::Seconds;

bool GestureRecognizer::handleTouch(const Touch&) {
    return false;
}

void GestureRecognizer::fire(GestureState state) {
    state_ = state;
    recognize();
}

bool TapGestureRecognizer::handleTouch(const Touch& touch) {
    // Only the lift counts, and only with the finger within the slop and the exact tap count.
    if (touch.phase != TouchPhase::Ended || touch.distanceFromStart() > slop || touch.tapCount != taps_)
        return false;
    setLocation(touch.locationInView(view()));
    fire(GestureState::Ended);
    return true;
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    // Cancels a pending timer whose callback would otherwise reach a destroyed recogniser.
    stop();
}

void LongPressGestureRecognizer::stop() {
    if (armed_)
        MainLoop::main().cancelPerformRequests(this);
    armed_ = false;
}

bool LongPressGestureRecognizer::handleTouch(const Touch& touch) {
    switch (touch.phase) {
    case TouchPhase::Began:
        stop();
        began_ = false;
        setState(GestureState::Possible);
        setLocation(touch.locationInView(view()));
        armed_ = true;
        MainLoop::main().performAfterDelay(this, Seconds(duration_), [this] {
            armed_ = false;
            began_ = true;
            fire(GestureState::Began);
        });
        return false;
    case TouchPhase::Moved:
        if (!began_ && touch.distanceFromStart() > slop) {
            stop();
            setState(GestureState::Failed);
        }
        // Once the hold has begun, moves are claimed so the view hears the touch cancelled.
        return began_;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
        stop();
        const bool held = began_;
        began_ = false;
        // setState, not fire: the action already ran at Began and does not run again at the lift.
        setState(held ? GestureState::Ended : GestureState::Failed);
        return held;
    }
    case TouchPhase::Stationary:
        break;
    }
    return began_;
}

bool SwipeGestureRecognizer::handleTouch(const Touch& touch) {
    if (touch.phase == TouchPhase::Began) {
        done_ = false;
        setState(GestureState::Possible);
        return false;
    }
    // After a swipe is recognised, the touch's remaining phases are still claimed.
    if (done_)
        return true;
    if (touch.phase != TouchPhase::Moved && touch.phase != TouchPhase::Ended)
        return false;
    const double dx = touch.locationInWindow.x - touch.startLocationInWindow.x;
    const double dy = touch.locationInWindow.y - touch.startLocationInWindow.y;
    unsigned stroke = 0;
    // A stroke must travel 50 points and at least twice as far along its axis as across: dx 60, dy
    // 20 is a right swipe; dx 60, dy 40 is neither and goes unclaimed.
    if (std::abs(dx) >= minimumDistance && std::abs(dy) * 2 <= std::abs(dx))
        stroke = dx > 0 ? SwipeRight : SwipeLeft;
    else if (std::abs(dy) >= minimumDistance && std::abs(dx) * 2 <= std::abs(dy))
        stroke = dy > 0 ? SwipeDown : SwipeUp;
    if (!(stroke & direction_))
        return false;
    done_ = true;
    setLocation(touch.locationInView(view()));
    fire(GestureState::Ended);
    return true;
}

} // namespace vx::platform::ui
