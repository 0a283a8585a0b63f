/*
 * Turns touches, wheel steps and trackpad pinches into moves of the content offset, which is the
 * bounds origin. Drags past the slop go to a ScrollMotion that is built on first use and reaches
 * back through the Target lambdas set up in motion(). Two-finger pinches scale the zoom view about
 * a point that stays put. Paging views turn wheel input into whole pages. Every zoom method first
 * calls zoomView(), which refreshes the cached base size and scale when the delegate hands back a
 * different view.
 */
#include "platform/ui/ScrollView.hpp"

#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Touch.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace vx::platform::ui {

// The content size starts at the frame's size, so maximumOffset() is zero on both axes until
// setContentSize grows it.
ScrollView::ScrollView(Rect frame) : View(frame), contentSize_(frame.size) {}

void ScrollView::setContentOffset(Point offset, bool /*animated*/) {
    // A move the program asks for ends any glide, which would otherwise pull the content back.
    if (motion_)
        motion_->stop();
    setOffsetUnclamped(offset);
}

void ScrollView::setOffsetUnclamped(Point offset) {
    // An unchanged offset returns here, so a motion step that lands on the same point causes no
    // layout and no scrollViewDidScroll.
    if (offset == contentOffset())
        return;
    scrollBoundsTo(offset);
    // The layout is forced now so that subviews placed by layoutSubviews match the new offset
    // before the delegate hears of the scroll.
    setNeedsLayout();
    layoutIfNeeded();
    if (delegate_)
        delegate_->scrollViewDidScroll(*this);
}

View* ScrollView::zoomView() const {
    // Asks the delegate on every call; the cache fields are mutable so this const method can
    // update them. With no delegate the old cache is left as it is.
    if (!delegate_)
        return nullptr;
    View* view = delegate_->viewForZoomingInScrollView(const_cast<ScrollView&>(*this));
    if (!view) {
        zoomView_.reset();
        return nullptr;
    }
    // A view seen for the first time is at its own size: that is its base and its scale is 1.
    if (zoomView_.lock().get() != view) {
        zoomView_ = view->weak_from_this();
        zoomBase_ = view->frame().size;
        zoomScale_ = 1;
    }
    return view;
}

double ScrollView::zoomScale() const {
    // Called for its side effect: if the zoom view has changed, the scale is reset to 1 before it
    // is read.
    zoomView();
    return zoomScale_;
}

void ScrollView::setZoomScale(double scale, bool animated) {
    View* view = zoomView();
    if (!view)
        return;
    // The upper bound is max(minimum, maximum), so std::clamp never gets lo above hi. If maximum
    // is set below minimum, the minimum wins: with min 2 and max 1, a scale of 5 becomes 2.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    const bool changed = scale != zoomScale_;
    zoomScale_ = scale;
    const Rect frame = view->frame();
    // The size is computed from zoomBase_, not the current frame, so repeated zooms do not
    // compound. A base of 200x100 at scale 1.5 becomes 300x150, and the origin stays where it was.
    view->setFrame({frame.origin, {zoomBase_.width * scale, zoomBase_.height * scale}});
    // The content size follows the zoom view and replaces any size set earlier with
    // setContentSize.
    contentSize_ = view->frame().size;
    // Keep the offset inside the new content.
    const Point offset = contentOffset();
    // With content 300 wide and bounds 200 wide, x is held to [0, 100]. Content narrower than the
    // bounds pins x to 0.
    const Point clamped{std::clamp(offset.x, 0.0, std::max(0.0, contentSize_.width - bounds().width())),
                        std::clamp(offset.y, 0.0, std::max(0.0, contentSize_.height - bounds().height()))};
    Rect b = bounds();
    b.origin = clamped;
    // The bounds are set directly rather than through setOffsetUnclamped, so this clamp sends no
    // scrollViewDidScroll; the delegate hears scrollViewDidZoom below instead.
    setBounds(b);
    setNeedsLayout();
    layoutIfNeeded();
    if (delegate_ && changed)
        delegate_->scrollViewDidZoom(*this);
    // Sent on every animated call, even when the scale did not change.
    if (delegate_ && animated)
        delegate_->scrollViewDidEndZooming(*this, view, scale);
}

void ScrollView::zoomToRect(Rect rect, bool animated) {
    View* view = zoomView();
    if (!view || rect.isEmpty())
        return;
    // Chooses the scale that fits the rectangle on both axes. For a 100x50 rectangle in 300x300
    // bounds, min(3, 6) gives 3.
    const double scale = std::min(bounds().width() / rect.width(), bounds().height() / rect.height());
    const bool wasAnimated = animated;
    // Zooming without animation keeps the end notification to the single one sent below. The scale
    // actually applied may differ from `scale` once it has been clamped to the limits.
    setZoomScale(scale, false);
    // Converted after the zoom, so the origin uses the new scale.
    const Point origin = convertFromZoomView(rect.origin);
    const double applied = zoomScale_;
    // Centre the asked rectangle as far as the content allows.
    const Point wanted{origin.x - (bounds().width() - rect.width() * applied) * 0.5,
                       origin.y - (bounds().height() - rect.height() * applied) * 0.5};
    const Point clamped{std::clamp(wanted.x, 0.0, std::max(0.0, contentSize_.width - bounds().width())),
                        std::clamp(wanted.y, 0.0, std::max(0.0, contentSize_.height - bounds().height()))};
    // setContentOffset also stops any glide that is running.
    setContentOffset(clamped, false);
    if (delegate_ && wasAnimated)
        delegate_->scrollViewDidEndZooming(*this, view, applied);
}

void ScrollView::userZoomed(double scale) {
    setZoomScale(scale, false);
    if (View* view = zoomView(); view && delegate_)
        delegate_->scrollViewDidEndZooming(*this, view, zoomScale_);
}

Point ScrollView::convertToZoomView(Point point) const {
    View* view = zoomView();
    if (!view)
        return point;
    const Rect f = view->frame();
    // Removes the frame origin, then the scale. With the frame at (10, 0) and scale 2, the point
    // (30, 40) maps to (10, 20); convertFromZoomView is the inverse.
    return {(point.x - f.x()) / zoomScale_, (point.y - f.y()) / zoomScale_};
}

Point ScrollView::convertFromZoomView(Point point) const {
    View* view = zoomView();
    if (!view)
        return point;
    const Rect f = view->frame();
    return {point.x * zoomScale_ + f.x(), point.y * zoomScale_ + f.y()};
}

bool ScrollView::touchesShouldCancelInContentView(View* view) {
    // Controls keep their touch unless the subclass says otherwise, as on the platform.
    return view && view->className() != "UIButton" && view->className() != "UIControl";
}

Point ScrollView::maximumOffset() const {
    // Zero on an axis where the content fits inside the bounds.
    return {std::max(0.0, contentSize_.width - bounds().width()),
            std::max(0.0, contentSize_.height - bounds().height())};
}

ScrollMotion& ScrollView::motion() {
    // The lambdas capture this; the motion lives in motion_, so it is destroyed with the view.
    // pagingEnabled_ is read at each let-go, so turning paging on or off needs no rebuild.
    if (!motion_) {
        ScrollMotion::Target target;
        target.offset = [this] { return contentOffset(); };
        target.setOffset = [this](Point p) {
            setOffsetUnclamped(p);
            indicators_.contentMoved();
        };
        target.minimum = [] { return Point{}; };
        target.maximum = [this] { return maximumOffset(); };
        target.rest = [this](Point offset, Point velocity, Point start) -> std::optional<Point> {
            if (!pagingEnabled_)
                return std::nullopt;
            return restingPage(offset, velocity, start);
        };
        motion_ = std::make_unique<ScrollMotion>(std::move(target));
    }
    return *motion_;
}

bool ScrollView::interceptTouch(Touch& touch) {
    View::interceptTouch(touch);
    // Holds a strong reference for the rest of this call, so the view stays alive even if a
    // callback made during it drops its other owners.
    const auto keep = shared_from_this();
    // While the scroll bar's thumb is held, every touch goes to followThumb until it is released.
    if (indicators_.holdsThumb())
        return followThumb(touch);
    if (touch.phase == TouchPhase::Began) {
        if (finger_ >= 0 && touch.finger != finger_ && zoomView() && touch.window) {
            // A second finger: a pinch between the two.
            pinching_ = true;
            dragging_ = false;
            if (motion_)
                motion_->stop();
            pinchStartScale_ = zoomScale();
            // If the first finger is not among the active touches, the distance stays 0 and the
            // first Moved event supplies it.
            pinchStartDistance_ = 0;
            for (const Touch* other : touch.window->activeTouches())
                if (other->finger == finger_)
                    pinchStartDistance_ = std::hypot(touch.locationInWindow.x - other->locationInWindow.x,
                                                     touch.locationInWindow.y - other->locationInWindow.y);
            return true;
        }
        // A new first finger resets the gesture state and stops any coasting, so a finger landing
        // on a moving list halts it.
        finger_ = touch.finger;
        dragging_ = false;
        pinching_ = false;
        if (motion_)
            motion_->stop();
        // A paging view rests on whole pages, which a thumb held anywhere along its track would not.
        if (scrollEnabled_ && showsVertical_ && !pagingEnabled_ &&
            indicators_.grabThumb(touch.locationInView(this), touch.locationInWindow.y, bounds(),
                                  contentSize_))
            return true;
        // The touch is claimed only when touchesShouldBegin refuses the content view; the default
        // accepts, so the touch passes through.
        return !touchesShouldBegin(touch.view);
    }
    if (pinching_) {
        // The distance between the fingers against the distance when the second one landed.
        const Point a = touch.locationInWindow;
        // If no other finger is found, b equals a, the distance is 0, and the Moved branch does
        // nothing.
        Point b = a;
        for (const auto& other : touch.window ? touch.window->activeTouches() : std::vector<Touch*>{})
            if (other->finger != touch.finger)
                b = other->locationInWindow;
        const double distance = std::hypot(a.x - b.x, a.y - b.y);
        if (touch.phase == TouchPhase::Moved && distance > 0) {
            if (pinchStartDistance_ <= 0)
                pinchStartDistance_ = distance;
            const Point mid = convertPointFrom({(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}, nullptr);
            // The scale follows the ratio of distances: starting at scale 1 and 100 points apart,
            // 150 points apart gives 1.5, applied about the midpoint.
            zoomAbout(mid, pinchStartScale_ * distance / pinchStartDistance_);
            if (delegate_)
                delegate_->scrollViewDidZoom(*this);
        }
        if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Cancelled) {
            // Either finger lifting ends the pinch and clears finger_, so the finger that remains
            // does not drag until a new Began.
            pinching_ = false;
            finger_ = -1;
            userZoomed(zoomScale());
        }
        return true;
    }
    if (touch.finger != finger_)
        return false;
    switch (touch.phase) {
    case TouchPhase::Moved:
        if (dragging_) {
            motion().drag(touch.locationInWindow, touch.timestamp);
            return true;
        }
        // Below the slop the touch stays with the content view.
        if (!scrollEnabled_ || touch.distanceFromStart() <= GestureRecognizer::slop)
            return false;
        if (touch.view != this && !(canCancelContentTouches_ && touchesShouldCancelInContentView(touch.view)))
            return false;
        if (!canFollow({touch.locationInWindow.x - touch.startLocationInWindow.x,
                        touch.locationInWindow.y - touch.startLocationInWindow.y}))
            return false;
        dragging_ = true;
        // The drag begins at the touch's starting point and time, so the slop already covered
        // counts toward the offset and the speed; the drag call that follows catches the content
        // up to the finger.
        motion().beginDrag(touch.startLocationInWindow, touch.startTime);
        motion().drag(touch.locationInWindow, touch.timestamp);
        return true;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
        const bool was = dragging_;
        dragging_ = false;
        finger_ = -1;
        if (was)
            motion().endDrag(touch.timestamp);
        // Returns false for a touch that never dragged, so a tap reaches the content.
        return was;
    }
    default:
        // Other phases are claimed only while dragging.
        return dragging_;
    }
}

bool ScrollView::followThumb(Touch& touch) {
    if (touch.finger != finger_)
        return false;
    switch (touch.phase) {
    case TouchPhase::Moved:
        setContentOffset(
            {contentOffset().x, indicators_.draggedOffset(touch.locationInWindow.y, bounds(), contentSize_)});
        return true;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        indicators_.releaseThumb();
        finger_ = -1;
        // A cancelled thumb drag reports false; an ended one reports true.
        return touch.phase == TouchPhase::Ended;
    default:
        return true;
    }
}

bool ScrollView::canFollow(Point finger) const {
    // A content that cannot move the way the finger goes leaves the drag to whatever scrolls
    // around it (a page that fits, inside the view that pages).
    const Point offset = contentOffset(), maximum = maximumOffset();
    // The axis with the larger movement decides, and a tie goes to horizontal. A finger moving
    // left (x < 0) pushes the offset up, so a finger at (-30, 10) needs offset.x < maximum.x.
    if (std::abs(finger.x) >= std::abs(finger.y))
        return finger.x < 0 ? offset.x < maximum.x : offset.x > 0;
    return finger.y < 0 ? offset.y < maximum.y : offset.y > 0;
}

Point ScrollView::restingPage(Point offset, Point velocity, Point start) const {
    const Point maximum = maximumOffset();
    // Per axis: the page nearest to where the finger let go, or the next one a flick heads for;
    // never more than one page from where the drag began.
    const auto axis = [](double at, double speed, double from, double page, double most) {
        // With no page size or nothing to scroll, the offset is only clamped into range.
        if (page <= 0 || most <= 0)
            return std::clamp(at, 0.0, std::max(0.0, most));
        const double first = std::round(from / page);
        double to = std::round(at / page);
        if (speed > flickSpeed && at > from)
            to = std::max(to, first + 1);
        else if (speed < -flickSpeed && at < from)
            to = std::min(to, first - 1);
        // Example: page 320, drag begun at 0, let go at 100 with a speed of 500. The first page is
        // 0 and round(0.3125) is 0, but the flick raises the target to 1, giving an offset of 320.
        // The result is never more than one page from the start.
        return std::clamp(std::clamp(to, first - 1, first + 1) * page, 0.0, most);
    };
    return {axis(offset.x, velocity.x, start.x, bounds().width(), maximum.x),
            axis(offset.y, velocity.y, start.y, bounds().height(), maximum.y)};
}

bool ScrollView::turnPage(const ScrollEvent& event) {
    const Point maximum = maximumOffset();
    // When the content overflows both ways, the horizontal axis decides the pages.
    const bool across = maximum.x > 0, down = maximum.y > 0;
    if (!across && !down)
        return false;
    // A wheel turned the other way than the pages lie turns them all the same.
    const Point delta = event.deltaInPoints();
    double along = across ? delta.x : delta.y;
    // The other axis is used only when pages lie in one direction.
    if (along == 0 && !(across && down))
        along = across ? delta.y : delta.x;
    if (along == 0)
        return false;
    const double page = across ? bounds().width() : bounds().height();
    const int pages = along > 0 ? 1 : -1;
    if (event.precise) {
        // A trackpad's small steps add up to a quarter of a page before one page turns.
        if ((wheelPending_ > 0) != (along > 0))
            wheelPending_ = 0;
        wheelPending_ += along;
        // With a 400-point page the threshold is 100: steps of 30 turn the page on the fourth
        // (120). A change of direction clears the sum. Returning true while the sum builds keeps
        // the wheel from passing on.
        if (std::abs(wheelPending_) < page / 4)
            return true;
        wheelPending_ = 0;
    }
    const Point offset = contentOffset();
    const double at = across ? offset.x : offset.y;
    // From the nearest page plus one step: at 350 with a 400-point page, round(0.875) + 1 gives
    // 800, then clamped to the maximum. An unchanged result returns false, so the view around this
    // one gets the wheel.
    const double to = std::clamp((std::round(at / page) + pages) * page, 0.0, across ? maximum.x : maximum.y);
    if (to == at)
        return false;
    setContentOffset(across ? Point{to, offset.y} : Point{offset.x, to});
    indicators_.contentMoved();
    return true;
}

bool ScrollView::scrollWheel(const ScrollEvent& event) {
    // A paging view turns whole pages; at its ends the wheel goes on to whatever lies around it.
    if (pagingEnabled_ && scrollEnabled_)
        return turnPage(event) || View::scrollWheel(event);
    const Point before = contentOffset();
    // With scrolling disabled the offset cannot change, so the event is passed on below.
    if (scrollEnabled_)
        motion().scrollBy(event.deltaInPoints());
    // At an end the wheel goes on to whatever scrolls around this view.
    return contentOffset() != before || View::scrollWheel(event);
}

void ScrollView::zoomAbout(Point anchor, double scale) {
    View* view = zoomView();
    if (!view)
        return;
    const Point content = convertToZoomView(anchor);
    // The anchor's position relative to the visible top-left corner, which the zoom should keep.
    const Point onScreen{anchor.x - contentOffset().x, anchor.y - contentOffset().y};
    setZoomScale(scale, false);
    const Point after = convertFromZoomView(content);
    const Point m = maximumOffset();
    // With the anchor at (150, 150), the offset at 0 and the frame at 0, going from scale 1 to 2
    // gives an after point of (300, 300) and an offset of (150, 150). The clamp can shift the
    // anchor near the edges.
    setOffsetUnclamped(
        {std::clamp(after.x - onScreen.x, 0.0, m.x), std::clamp(after.y - onScreen.y, 0.0, m.y)});
    indicators_.contentMoved();
}

bool ScrollView::zoomBy(Point location, double factor, bool ended) {
    // The default limits, both 1, forbid zooming, so View handles the pinch instead.
    if (!zoomView() || maximumZoomScale_ <= minimumZoomScale_)
        return View::zoomBy(location, factor, ended);
    const auto keep = shared_from_this();
    // The location is converted from window coordinates into this view's bounds space.
    zoomAbout(convertPointFrom(location, nullptr), zoomScale() * factor);
    if (ended)
        userZoomed(zoomScale());
    return true;
}

void ScrollView::drawOverlay(Painter& painter, Rect) {
    // The indicators are painted over the content, using the same bounds and content size that
    // overlayRect measures.
    indicators_.draw(painter, bounds(), contentSize_, showsVertical_, showsHorizontal_);
}

Rect ScrollView::overlayRect() const {
    return indicators_.area(bounds(), contentSize_, showsVertical_, showsHorizontal_);
}

} // namespace vx::platform::ui
