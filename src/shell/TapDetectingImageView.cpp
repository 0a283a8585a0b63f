/*
 * Turns raw touches on an image view into single, double and two-finger taps and left and right
 * swipes for its delegate. touchesBegan and touchesEnded share two flags, multipleTouches_ and
 * twoFingerTapIsPossible_, which are set while fingers are down and reset once every touch lifts
 * or is cancelled. A single tap is scheduled on the main loop and reported only if no new touch
 * begins within singleTapDelay, because touchesBegan cancels pending requests. A double tap is
 * reported at once. Swipes come from the recognizers that addGestures adds, and they report the
 * last recorded tap location.
 */
#include "shell/TapDetectingImageView.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Touch.hpp"

#include <cmath>

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::MainLoop;
using platform::foundation::Seconds;

TapDetectingImageView::TapDetectingImageView(Rect frame) : ImageView(frame) {
    setUp();
}

TapDetectingImageView::TapDetectingImageView(ImagePtr image) : ImageView(std::move(image)) {
    setUp();
}

// Drops a single tap still scheduled for this view so the delayed call cannot run after the view
// is destroyed.
TapDetectingImageView::~TapDetectingImageView() {
    MainLoop::main().cancelPerformRequests(this);
}

void TapDetectingImageView::setUp() {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    twoFingerTapIsPossible_ = true;
    multipleTouches_ = false;
}

void TapDetectingImageView::addGestures() {
    auto left = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer&) { handleSwipeFrom(); });
    left->setDirection(SwipeLeft);
    addGestureRecognizer(left);
    auto right =
        std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer&) { handleRightSwipeFrom(); });
    right->setDirection(SwipeRight);
    addGestureRecognizer(right);
}

void TapDetectingImageView::removeGestures() {
    // Iterates over a copy, since each removal changes the list that gestureRecognizers() returns.
    for (const auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(gestureRecognizers()))
        removeGestureRecognizer(g.get());
}

// Reports tapLocation_, the last tap position recorded by touchesEnded, not where the swipe
// happened.
void TapDetectingImageView::handleSwipeFrom() {
    if (delegate_)
        delegate_->swapeLeftImageView(*this, tapLocation_);
}

void TapDetectingImageView::handleRightSwipeFrom() {
    if (delegate_)
        delegate_->swapeRightImageView(*this, tapLocation_);
}

void TapDetectingImageView::touchesBegan(const std::vector<Touch*>&, const Event& event) {
    // A new touch cancels a pending single tap, which is how a second tap becomes a double tap
    // instead.
    MainLoop::main().cancelPerformRequests(this);
    const auto mine = event.touchesForView(this).size();
    // Counts every touch on this view in the event, not only the new ones. Two touches allow a
    // two-finger tap, and three or more rule it out.
    if (mine > 1)
        multipleTouches_ = true;
    if (mine > 2)
        twoFingerTapIsPossible_ = false;
}

namespace {

// Example: (10, 20) and (30, 40) give (20, 30).
Point midpoint(Point a, Point b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

} // namespace

void TapDetectingImageView::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    const auto all = event.touchesForView(this);
    // True when the touches lifting now are all that this view still has, so the gesture is over.
    const bool allTouchesEnded = touches.size() == all.size();
    // One finger only: a first tap waits singleTapDelay for a possible second, a second tap is
    // reported as a double tap at once, and higher tap counts report nothing.
    if (!multipleTouches_) {
        Touch* touch = touches.front();
        tapLocation_ = touch->locationInView(this);
        if (touch->tapCount == 1)
            MainLoop::main().performAfterDelay(this, Seconds(singleTapDelay), [this] { handleSingleTap(); });
        else if (touch->tapCount == 2)
            handleDoubleTap();
    } else if (twoFingerTapIsPossible_) {
        // Both fingers lift together, each as a first tap, so the tap is reported at their
        // midpoint.
        if (touches.size() == 2 && allTouchesEnded) {
            if (touches[0]->tapCount == 1 && touches[1]->tapCount == 1) {
                tapLocation_ = midpoint(touches[0]->locationInView(this), touches[1]->locationInView(this));
                handleTwoFingerTap();
            }
        } else if (touches.size() == 1 && !allTouchesEnded) {
            // One finger lifts while the other stays down: its position is kept, unless it was a
            // repeated tap, which rules out the two-finger tap.
            if (touches[0]->tapCount == 1)
                tapLocation_ = touches[0]->locationInView(this);
            else
                twoFingerTapIsPossible_ = false;
        } else if (touches.size() == 1 && allTouchesEnded) {
            // The second finger lifts last, so the tap is reported at the midpoint of its position
            // and the one kept from the first finger.
            if (touches[0]->tapCount == 1) {
                tapLocation_ = midpoint(tapLocation_, touches[0]->locationInView(this));
                handleTwoFingerTap();
            }
        }
    }
    // The flags are reset only once no finger remains, ready for the next gesture.
    if (allTouchesEnded) {
        twoFingerTapIsPossible_ = true;
        multipleTouches_ = false;
    }
}

// A cancelled gesture clears the flags just as if every finger had lifted.
void TapDetectingImageView::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    twoFingerTapIsPossible_ = true;
    multipleTouches_ = false;
}

void TapDetectingImageView::handleSingleTap() {
    if (delegate_)
        delegate_->gotSingleTapAtPoint(*this, tapLocation_);
}

void TapDetectingImageView::handleDoubleTap() {
    if (delegate_)
        delegate_->gotDoubleTapAtPoint(*this, tapLocation_);
}

void TapDetectingImageView::handleTwoFingerTap() {
    if (delegate_)
        delegate_->gotTwoFingerTapAtPoint(*this, tapLocation_);
}

} // namespace vx::shell
