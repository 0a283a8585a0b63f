/*
 * Keeps a tree of views, each with a frame in its superview's space and bounds in its own space,
 * where the bounds origin is the scroll offset. Each view may also have a transform applied about
 * the frame's centre. Geometry setters report changes to Animation and pass size changes to
 * subviews through autoresizing and an immediate layoutIfNeeded. They mark dirty areas that are
 * mapped into window points and handed to a hosted window. drawHierarchy paints back to front,
 * skipping subviews outside the dirty area or hidden behind an opaque sibling, while hitTest
 * searches front to back. Touch, wheel, pinch and key events climb to the superview by default,
 * and the Application singleton holds first-responder status.
 */
#include "platform/ui/View.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/Painter.hpp"

#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Touch.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace vx::platform::ui {

namespace {
// The first responder leaves without resigning (removed or destroyed). Its editing ends with it: the
// keyboard must hear so, or it stays over the screens that follow.
// The ring the window draws round the first responder must be drawn again.
void focusRingChanged(View& view) {
    // The view and the ring's area in the window are both redrawn, since the ring lies outside the
    // view's bounds.
    view.setNeedsDisplay();
    if (Window* window = view.window())
        window->invalidate(Window::focusRingFrame(view));
}

// Bypasses resignFirstResponder, so the leaving view gets no chance to refuse.
void dropFirstResponder() {
    auto& app = Application::sharedApplication();
    app.setFirstResponder(nullptr);
    app.hideKeyboard();
}
} // namespace

View::View(Rect frame) : frame_(frame), bounds_(0, 0, frame.width(), frame.height()) {}

// Subviews are detached only by clearing their parent pointer; removeFromSuperview would erase
// from subviews_ while this loop walks it.
View::~View() {
    Animation::forget(*this);
    if (Application::sharedApplication().firstResponder() == this)
        dropFirstResponder();
    for (auto& sub : subviews_)
        sub->superview_ = nullptr;
}

void View::setFrame(Rect frame) {
    VX_ASSERT_MAIN_THREAD();
    const Rect old = frame_;
    // Recorded before frame_ changes, so Animation sees both the old and the new frame.
    Animation::recordFrame(*this, old, frame);
    // The old and new areas of the superview are both redrawn; a hidden view painted nothing, so
    // nothing needs redrawing.
    if (superview_ && old != frame && !hidden_) {
        superview_->setNeedsDisplay(old);
        superview_->setNeedsDisplay(frame);
    }
    frame_ = frame;
    const Size oldSize = bounds_.size;
    // The bounds origin, which is the scroll offset, is kept; only the size follows the frame.
    bounds_.size = frame.size;
    // Only a change of size runs autoresizing and layout, and layout runs at once; a pure move
    // does neither.
    if (oldSize != frame.size) {
        resizeSubviews(oldSize);
        needsLayout_ = true;
        layoutIfNeeded();
    }
}

void View::setBounds(Rect bounds) {
    VX_ASSERT_MAIN_THREAD();
    const Size oldSize = bounds_.size;
    const Rect oldFrame = frame_;
    const Rect oldBounds = bounds_;
    bounds_ = bounds;
    // A change of scroll origin or size redraws the whole view.
    if (bounds_.origin != oldBounds.origin || oldSize != bounds.size)
        displayChanged();
    // Keeps the frame's centre fixed: a frame (0,0,100,100) given bounds of 50x50 becomes
    // (25,25,50,50).
    frame_ = {frame_.midX() - bounds.width() * 0.5, frame_.midY() - bounds.height() * 0.5, bounds.width(),
              bounds.height()};
    Animation::recordFrame(*this, oldFrame, frame_);
    if (oldSize != bounds.size) {
        resizeSubviews(oldSize);
        needsLayout_ = true;
        layoutIfNeeded();
    }
}

void View::setCenter(Point center) {
    // Keeps the size and moves the origin: centre (50,50) on a 20x10 frame gives origin (40,45).
    setFrame(
        {center.x - frame_.width() * 0.5, center.y - frame_.height() * 0.5, frame_.width(), frame_.height()});
}

Rect View::presentationFrame() const {
    return Animation::presentationFrame(*this);
}

double View::presentationAlpha() const {
    return Animation::presentationAlpha(*this);
}

void View::setAlpha(double alpha) {
    VX_ASSERT_MAIN_THREAD();
    // Recorded even when unchanged; a redraw happens only on a real change.
    Animation::recordAlpha(*this, alpha_, alpha);
    const bool changed = alpha_ != alpha;
    alpha_ = alpha;
    if (changed)
        displayChanged();
}

void View::setHidden(bool hidden) {
    VX_ASSERT_MAIN_THREAD();
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    // The superview repaints the frame area, which makes this view's pixels appear or vanish.
    if (superview_)
        superview_->setNeedsDisplay(frame_);
}

void View::setBackgroundColor(Color color) {
    backgroundColor_ = color;
    displayChanged();
}

void View::setBackgroundPatternImage(std::shared_ptr<const graphics::Image> image) {
    pattern_ = std::move(image);
    displayChanged();
}

void View::displayChanged() {
    // A hidden view draws nothing, so nothing is invalidated; showing it again repaints through
    // setHidden.
    if (hidden_)
        return;
    needsDisplay_ = true;
    // Only a window attached to a host takes invalidations; elsewhere only the flag is set.
    if (Window* w = window(); w && w->host())
        if (const Rect shown = shownInWindow(bounds_); !shown.isEmpty())
            w->invalidate(shown);
}

Rect View::shownInWindow(Rect rect) const {
    // Starts from the part inside the view's own bounds. At each level it shifts by frame origin
    // minus bounds origin and clips to the parent's bounds. Example: a view with frame origin
    // (10,20) and bounds origin (0,30) maps its rect (0,30,50,50) to (10,20,50,50).
    Rect shown = rect.intersected(bounds_);
    for (const View* v = this; v->superview_; v = v->superview_) {
        // Once any level is transformed, clipping stops and the rect's bounding box in window
        // space is returned.
        if (!v->transform_.isIdentity())
            return convertRect(rect, nullptr);
        shown = shown.offsetBy(v->frame_.x() - v->bounds_.x(), v->frame_.y() - v->bounds_.y())
                    .intersected(v->superview_->bounds_);
    }
    return shown;
}

bool View::drawsOpaqueBounds() const {
    // Rounded corners leave the corner areas unpainted, so such a view does not count as opaque.
    return backgroundColor_.alpha >= 1 && cornerRadius_ <= 0;
}

bool View::coversOpaquely(Rect area) const {
    // Uses the presentation frame and alpha, so a view in mid-animation covers only where it is
    // drawn right now.
    return !hidden_ && transform_.isIdentity() && cornerRadius_ <= 0 && drawsOpaqueBounds() &&
           presentationAlpha() >= 1 && presentationFrame().contains(area);
}

bool View::contentMovesAsDrawn() const {
    // A border, a pattern and rounded corners stay where the bounds are while the content moves; a
    // see-through view shows what does not move beneath it.
    if (!drawsOpaqueBounds() || borderWidth_ > 0 || pattern_ || cornerRadius_ > 0)
        return false;
    // Every ancestor up to the root is checked: any hidden, transformed, rounded, fading or
    // animating level means moved pixels would not match a fresh drawing.
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_ || !v->transform_.isIdentity() || v->cornerRadius_ > 0 || v->presentationAlpha() < 1 ||
            v->presentationFrame() != v->frame_)
            return false;
    return true;
}

void View::scrollBoundsTo(Point origin) {
    VX_ASSERT_MAIN_THREAD();
    if (origin == bounds_.origin)
        return;
    Window* w = window();
    // Without a host, or when pixels cannot move along with the content, a plain setBounds redraws
    // the whole view.
    if (!w || !w->host() || !contentMovesAsDrawn()) {
        setBounds({origin, bounds_.size});
        return;
    }
    // Old origin minus new: scrolling from y 0 to y 40 gives delta (0,-40), so the drawn content
    // shifts up by 40.
    const Point delta{bounds_.x() - origin.x, bounds_.y() - origin.y};
    // Taken before the origin changes, so the window can repaint where the overlay used to be.
    const Rect overlayBefore = shownInWindow(overlayRect());
    // Set directly rather than through setBounds: frame, layout and displayChanged are skipped,
    // and the window redraws only what contentMoved decides.
    bounds_.origin = origin;
    w->contentMoved(*this, delta, overlayBefore);
}

void View::setTransform(const AffineTransform& transform) {
    Animation::recordTransform(*this, transform_, transform);
    // An untransformed view drew only within its frame; a transformed one may have drawn anywhere,
    // so the whole superview is dirtied.
    if (superview_)
        superview_->setNeedsDisplay(frame_.united(transform_.isIdentity() ? frame_ : superview_->bounds()));
    transform_ = transform;
    // A new non-identity transform may draw anywhere, so the whole superview is dirtied again.
    if (superview_ && !transform.isIdentity())
        superview_->setNeedsDisplay(superview_->bounds());
}

void View::addSubview(const std::shared_ptr<View>& view) {
    VX_ASSERT_MAIN_THREAD();
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    VX_ASSERT_MAIN_THREAD();
    // Null and the view itself are ignored.
    if (!view || view.get() == this)
        return;
    // A second owner, so the view survives being erased from subviews_ or from its old superview.
    const auto keep = view;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const auto at = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts positions before removal, and erasing shifts later positions down by
        // one. Example: moving A in [A,B,C] to index 2 erases A at 0, the index becomes 1, and the
        // result is [B,A,C].
        if (index > at)
            --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
        // A reorder within the same parent calls didAddSubview again but sends no move
        // notifications.
        didAddSubview(view.get());
        view->displayChanged();
        return;
    }
    // Leaving the old parent also drops any first responder inside this view.
    view->removeFromSuperview();
    // An index past the end is clamped, which appends.
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    // The parent pointer is set before the notifications, so window() already reaches the new
    // window in didMoveToWindow.
    view->superview_ = this;
    view->didMoveToSuperview();
    view->notifyMovedToWindow();
    didAddSubview(view.get());
    view->displayChanged();
}

void View::removeFromSuperview() {
    VX_ASSERT_MAIN_THREAD();
    View* parent = superview_;
    if (!parent)
        return;
    // The parent's list may hold the last owner; this keeps the view alive until the function
    // returns.
    const auto keep = shared_from_this();
    if (!hidden_)
        parent->setNeedsDisplay(frame_);
    // Drops first-responder status when it is this view or lies inside it, without asking the
    // responder to resign.
    if (isFirstResponder() || (Application::sharedApplication().firstResponder() &&
                               Application::sharedApplication().firstResponder()->isDescendantOf(this)))
        dropFirstResponder();
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
    // Cleared before the notifications, so window() in the subtree no longer reaches the old
    // window.
    superview_ = nullptr;
    didMoveToSuperview();
    notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Walks a copy, so a didMoveToWindow that adds or removes subviews does not disturb the loop.
    for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_))
        sub->notifyMovedToWindow();
}

void View::bringSubviewToFront(View* view) {
    VX_ASSERT_MAIN_THREAD();
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end())
        return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    // Redrawn because it may now paint over siblings that were in front of it.
    keep->displayChanged();
}

void View::sendSubviewToBack(View* view) {
    VX_ASSERT_MAIN_THREAD();
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end())
        return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void View::orderSubviewsByLayer() {
    // stable_sort keeps the existing order among views of the same layer.
    std::stable_sort(subviews_.begin(), subviews_.end(),
                     [](const auto& a, const auto& b) { return a->layer_ < b->layer_; });
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view)
            return true;
    return false;
}

Window* View::window() const {
    const View* top = this;
    while (top->superview_)
        top = top->superview_;
    // Non-null only when the root of the tree is a Window.
    return dynamic_cast<Window*>(const_cast<View*>(top));
}

View* View::viewWithTag(int tag) {
    // Depth-first search, this view before its subviews and subviews back to front; the first
    // match wins.
    if (tag_ == tag)
        return this;
    for (auto& sub : subviews_)
        if (View* found = sub->viewWithTag(tag))
            return found;
    return nullptr;
}

void View::layoutIfNeeded() {
    if (!needsLayout_)
        return;
    // Cleared before layoutSubviews, so a layout that marks itself again runs only on the next
    // call.
    needsLayout_ = false;
    layoutSubviews();
}

void View::sizeToFit() {
    // Keeps the origin and takes the fitted size.
    const Size s = sizeThatFits(bounds_.size);
    setFrame({frame_.x(), frame_.y(), s.width, s.height});
}

namespace {

// Shares the change of one axis among its flexible parts in proportion to their lengths.
void resizeAxis(double delta, bool flexLead, bool flexSize, bool flexTrail, double& lead, double& size,
                double trail) {
    // Only flexible parts take part, and their current lengths set each one's share.
    const double parts[3] = {flexLead ? lead : 0, flexSize ? size : 0, flexTrail ? trail : 0};
    const int count = int(flexLead) + int(flexSize) + int(flexTrail);
    if (count == 0)
        return;
    const double sum = parts[0] + parts[1] + parts[2];
    auto share = [&](int i, bool flex) {
        // Example: width grows by 30 with a flexible left margin of 10 and a flexible width of 50;
        // lead gets 30*10/60 = 5 and size gets 25. When every flexible part has length zero, they
        // share equally.
        return !flex ? 0.0 : sum > 0 ? delta * parts[i] / sum : delta / count;
    };
    lead += share(0, flexLead);
    // The trailing share is not stored, because the trailing margin follows from lead, size and
    // the parent's new length.
    size += share(1, flexSize);
}

} // namespace

void View::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_)
        return;
    const double dw = bounds_.width() - oldSize.width;
    const double dh = bounds_.height() - oldSize.height;
    // Walks a copy, so the loop is unaffected if a subview's setFrame and layout change this
    // view's subviews.
    for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) {
        const unsigned m = sub->autoresizingMask_;
        if (m == AutoresizingNone)
            continue;
        Rect f = sub->frame_;
        double x = f.x(), w = f.width(), y = f.y(), h = f.height();
        // The trailing margins are measured against the old size.
        resizeAxis(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, x, w,
                   oldSize.width - f.x() - f.width());
        resizeAxis(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, y, h,
                   oldSize.height - f.y() - f.height());
        sub->setFrame({x, y, w, h});
    }
}

AffineTransform View::toSuperview() const {
    // Without a transform, a point moves by frame origin minus bounds origin.
    const auto place = AffineTransform::makeTranslation(frame_.x() - bounds_.x(), frame_.y() - bounds_.y());
    if (transform_.isIdentity())
        return place;
    // Turned about the frame's centre, as drawn.
    const double cx = frame_.width() / 2, cy = frame_.height() / 2;
    // With a transform, points are moved so the frame's centre is the origin, transformed, then
    // moved onto the frame's centre in the superview.
    return AffineTransform::makeTranslation(-bounds_.x() - cx, -bounds_.y() - cy)
        .concat(transform_)
        .concat(AffineTransform::makeTranslation(frame_.x() + cx, frame_.y() + cy));
}

AffineTransform View::toWindow() const {
    AffineTransform t;
    // Composes each level's step from this view outward to the root, which adds its own frame
    // offset too.
    for (const View* v = this; v; v = v->superview_)
        t = t.concat(v->toSuperview());
    return t;
}

Point View::convertPoint(Point point, const View* to) const {
    const Point inWindow = toWindow().apply(point);
    // A null target means window coordinates.
    if (!to)
        return inWindow;
    return to->toWindow().inverted().apply(inWindow);
}

Point View::convertPointFrom(Point point, const View* from) const {
    if (from)
        return from->convertPoint(point, this);
    return toWindow().inverted().apply(point);
}

namespace {

// The box around a rectangle's corners carried by `t`.
Rect boxAround(Rect rect, const AffineTransform& t) {
    const Point corners[] = {t.apply(rect.origin), t.apply({rect.maxX(), rect.y()}),
                             t.apply({rect.x(), rect.maxY()}), t.apply({rect.maxX(), rect.maxY()})};
    // The bounding box of the four carried corners, so a rotated rect yields a larger box.
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const Point& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return {left, top, right - left, bottom - top};
}

} // namespace

Rect View::convertRect(Rect rect, const View* to) const {
    AffineTransform t = toWindow();
    // A null target gives window coordinates.
    if (to)
        t = t.concat(to->toWindow().inverted());
    return boxAround(rect, t);
}

Rect View::convertRectFrom(Rect rect, const View* from) const {
    if (from)
        return from->convertRect(rect, this);
    return boxAround(rect, toWindow().inverted());
}

void View::setNeedsDisplay(Rect rect) {
    VX_ASSERT_MAIN_THREAD();
    needsDisplay_ = true;
    // Only the visible part is passed on; a rect that ancestors clip away entirely sends nothing
    // but still sets the flag.
    if (Window* w = window(); w && w->host())
        if (const Rect shown = shownInWindow(rect); !shown.isEmpty())
            w->invalidate(shown);
}

void View::draw(Painter& painter, Rect) {
    const Rect box = bounds_;
    // A fully transparent background is skipped; the border follows the corner radius, which may
    // be 0 for square corners.
    if (backgroundColor_.alpha > 0) {
        if (cornerRadius_ > 0)
            painter.fillRoundedRect(box, cornerRadius_, backgroundColor_);
        else
            painter.fillRect(box, backgroundColor_);
    }
    if (pattern_)
        painter.drawPattern(*pattern_, box);
    if (borderWidth_ > 0 && borderColor_.alpha > 0)
        painter.strokeRoundedRect(box, cornerRadius_, borderWidth_, borderColor_);
}

void View::drawHierarchy(Painter& painter, Rect dirty) {
    if (hidden_)
        return;
    const double opacity = presentationAlpha();
    // Almost fully transparent views are skipped together with their subviews.
    if (opacity < 0.01)
        return;
    const bool layer = opacity < 1;
    // A partly transparent view paints its whole subtree into one layer, so overlapping subviews
    // do not show through each other.
    if (layer)
        painter.beginLayer(opacity);
    painter.save();
    // The clip also applies to subviews, since the save and restore enclose them.
    if (cornerRadius_ > 0)
        painter.clipRoundedRect(bounds_, cornerRadius_);
    draw(painter, dirty);
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        const auto& sub = subviews_[i];
        const Rect f = sub->presentationFrame();
        const Rect b = sub->bounds_;
        // Off-screen subviews cost nothing, nor do those an opaque sibling in front hides; transformed
        // ones are drawn whole.
        if (sub->transform_.isIdentity()) {
            const Rect seen = f.intersected(dirty);
            // Only later siblings are checked, as they draw in front; an opaque sibling must
            // contain the whole visible part.
            if (seen.isEmpty() || std::any_of(subviews_.begin() + static_cast<long>(i) + 1, subviews_.end(),
                                              [&](const auto& front) { return front->coversOpaquely(seen); }))
                continue;
        }
        painter.save();
        painter.translate(f.x(), f.y());
        if (!sub->transform_.isIdentity()) {
            // The transform turns the view about its centre, as the platform did.
            painter.translate(f.width() / 2, f.height() / 2);
            painter.concat(sub->transform_);
            painter.translate(-f.width() / 2, -f.height() / 2);
        }
        // Example: a frame at (10,20) with bounds origin (0,30) moves the painter by (10,20) and
        // then (0,-30), so the subview's own y = 30 lands at y = 20 in the parent.
        painter.translate(-b.x(), -b.y());
        painter.clipRect(b);
        // The dirty rect is mapped into the subview's own coordinates by the same offsets; a
        // transformed subview is given its whole bounds instead.
        Rect local{dirty.x() - f.x() + b.x(), dirty.y() - f.y() + b.y(), dirty.width(), dirty.height()};
        if (!sub->transform_.isIdentity())
            local = b;
        sub->drawHierarchy(painter, local);
        painter.restore();
    }
    drawOverlay(painter, dirty);
    painter.restore();
    if (layer)
        painter.endLayer();
    // Cleared only after this view and its subviews are drawn; a view that returns early keeps the
    // flag.
    needsDisplay_ = false;
}

View* View::hitTest(Point point) {
    // Own bounds are tested first, so subviews sticking out of them cannot be hit; the stored
    // alpha_ is used, not the animated one.
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_ || !pointInside(point))
        return nullptr;
    // Front-most subviews first, with the point carried into each one's own coordinates through
    // the inverse of its superview step.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        if (View* hit = sub->hitTest(sub->toSuperview().inverted().apply(point)))
            return hit;
    }
    return this;
}

void View::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    if (superview_)
        superview_->touchesBegan(touches, event);
}

void View::touchesMoved(const std::vector<Touch*>& touches, const Event& event) {
    if (superview_)
        superview_->touchesMoved(touches, event);
}

void View::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (superview_)
        superview_->touchesEnded(touches, event);
}

void View::touchesCancelled(const std::vector<Touch*>& touches, const Event& event) {
    if (superview_)
        superview_->touchesCancelled(touches, event);
}

bool View::interceptTouch(Touch& touch) {
    bool taken = false;
    // Walks a copy so recognisers may add or remove others during handleTouch; handleTouch runs
    // before the ||, so every recogniser sees the touch even after one takes it.
    const auto recognizers = gestures_;
    for (const auto& g : recognizers)
        taken = g->handleTouch(touch) || taken;
    return taken;
}

bool View::scrollWheel(const ScrollEvent& event) {
    return superview_ && superview_->scrollWheel(event);
}

bool View::zoomBy(Point location, double factor, bool ended) {
    return superview_ && superview_->zoomBy(location, factor, ended);
}

bool View::keyDown(const KeyEvent& key) {
    return superview_ && superview_->keyDown(key);
}

bool View::secondaryClick(Point point) {
    for (const auto& gesture : gestures_)
        if (dynamic_cast<LongPressGestureRecognizer*>(gesture.get())) {
            // Keeps the recogniser alive in case it is removed during recognizeAt; only the first
            // long-press recogniser runs.
            const auto keep = gesture;
            keep->recognizeAt(point, GestureState::Began);
            return true;
        }
    return false;
}

bool View::insertText(const std::string&) {
    return false;
}

std::string View::accessibilityLabel() const {
    // An empty label counts as unset.
    return accessibilityLabel_.empty() ? defaultAccessibilityLabel() : accessibilityLabel_;
}

AccessibilityRole View::accessibilityRole() const {
    return accessibilityRole_ ? *accessibilityRole_ : defaultAccessibilityRole();
}

std::string_view accessibilityRoleName(AccessibilityRole role) {
    switch (role) {
    case AccessibilityRole::None:
        return "none";
    case AccessibilityRole::Group:
        return "group";
    case AccessibilityRole::Button:
        return "button";
    case AccessibilityRole::Row:
        return "row";
    case AccessibilityRole::TextField:
        return "text field";
    case AccessibilityRole::Header:
        return "header";
    case AccessibilityRole::Image:
        return "image";
    case AccessibilityRole::StaticText:
        return "text";
    case AccessibilityRole::Switch:
        return "switch";
    case AccessibilityRole::Slider:
        return "slider";
    case AccessibilityRole::Table:
        return "table";
    case AccessibilityRole::ScrollArea:
        return "scroll area";
    case AccessibilityRole::ProgressIndicator:
        return "progress indicator";
    case AccessibilityRole::Picker:
        return "picker";
    case AccessibilityRole::Link:
        return "link";
    }
    // Reached only for values outside the named cases.
    return "none";
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer)
        return;
    recognizer->attach(this);
    gestures_.push_back(recognizer);
}

// Matches by pointer and removes every entry holding it.
void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    gestures_.erase(std::remove_if(gestures_.begin(), gestures_.end(),
                                   [recognizer](const auto& g) { return g.get() == recognizer; }),
                    gestures_.end());
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder())
        return false;
    auto& app = Application::sharedApplication();
    // Already first: succeeds without redrawing the ring.
    if (app.firstResponder() == this)
        return true;
    // The current responder may refuse to resign, and then this view does not become first.
    if (app.firstResponder() && !app.firstResponder()->resignFirstResponder())
        return false;
    app.setFirstResponder(this);
    focusRingChanged(*this);
    return true;
}

bool View::resignFirstResponder() {
    auto& app = Application::sharedApplication();
    // A view that is not first responder still reports success.
    if (app.firstResponder() == this) {
        app.setFirstResponder(nullptr);
        focusRingChanged(*this);
    }
    return true;
}

bool View::isFirstResponder() const {
    return Application::sharedApplication().firstResponder() == this;
}

bool View::endEditing(bool) {
    // Returns true when no first responder lies inside this view; otherwise that responder's
    // resignFirstResponder decides.
    View* responder = Application::sharedApplication().firstResponder();
    if (responder && responder->isDescendantOf(this))
        return responder->resignFirstResponder();
    return true;
}

} // namespace vx::platform::ui
