/*
 * Implements Control's target-action table and its touch tracking. Touches set tracking_, inside_
 * and the highlight, call the begin, continue and end tracking hooks, then send the matching
 * control-event bits through sendActionsForControlEvents, which runs every entry whose mask
 * overlaps. A Return key or a typed space activates the control through activateByKey. Handlers
 * hold a shared_ptr to the control while actions run, since an action may release the control.
 */
#include "platform/ui/Control.hpp"

#include "platform/ui/InputEvents.hpp"

#include "platform/ui/Touch.hpp"

#include <algorithm>

namespace vx::platform::ui {

void Control::addTarget(const void* target, Action action, unsigned events) {
    entries_.push_back({target, std::move(action), events});
}

// Clears the given event bits from each entry of the target, and events 0 clears all bits. Entries
// left with no bits are dropped, e.g. removing TouchDown from a TouchDown|TouchUpInside entry
// leaves TouchUpInside.
void Control::removeTarget(const void* target, unsigned events) {
    for (auto& e : entries_)
        if (e.target == target)
            e.events &= events ? ~events : 0u;
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
        entries_.end());
}

void Control::sendActionsForControlEvents(unsigned events) {
    if (!enabled_)
        return;
    // A disabled control sends nothing. weak_from_this yields empty rather than throwing when the
    // control is not owned by a shared_ptr, and the copy of entries_ lets actions add or remove
    // targets mid-loop.
    const auto keep = weak_from_this().lock();
    const auto entries = entries_;
    for (const auto& e : entries)
        if ((e.events & events) && e.action)
            e.action(*this);
}

std::size_t Control::actionCount(unsigned events) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [events](const Entry& e) { return e.events & events; }));
}

// Focusable only when enabled, interactive and holding at least one action for any event.
bool Control::canBecomeFirstResponder() const {
    return enabled_ && isUserInteractionEnabled() && actionCount(~0u) > 0;
}

bool Control::keyDown(const KeyEvent& key) {
    // Return with Control or Alt held passes on to View's handling.
    if (key.key == Key::Return && !key.control() && !key.alt()) {
        const auto keep = shared_from_this();
        activateByKey();
        return true;
    }
    return View::keyDown(key);
}

bool Control::insertText(const std::string& text) {
    if (text != " ")
        return false;
    const auto keep = shared_from_this();
    activateByKey();
    return true;
}

// A disabled control and its subviews take no touches.
View* Control::hitTest(Point point) {
    return enabled_ ? View::hitTest(point) : nullptr;
}

// The touch area extends touchMargin past the bounds on each side, so a drag slightly beyond the
// edge still counts as inside.
bool Control::touchInside(Point point) const {
    const Rect b = bounds();
    return point.x >= b.x() - touchMargin && point.x <= b.x() + b.width() + touchMargin &&
           point.y >= b.y() - touchMargin && point.y <= b.y() + b.height() + touchMargin;
}

void Control::touchesBegan(const std::vector<Touch*>& touches, const Event&) {
    if (!enabled_ || touches.empty())
        return;
    const auto keep = shared_from_this();
    tracking_ = true;
    inside_ = true;
    setHighlighted(true);
    const Point at = touches.front()->locationInView(this);
    beginTracking(at);
    // A repeated tap sends TouchDown and TouchDownRepeat together in one call.
    sendActionsForControlEvents(touches.front()->tapCount > 1
                                    ? ControlEventTouchDown | ControlEventTouchDownRepeat
                                    : ControlEventTouchDown);
}

void Control::touchesMoved(const std::vector<Touch*>& touches, const Event&) {
    if (!tracking_ || touches.empty())
        return;
    const auto keep = shared_from_this();
    const Point at = touches.front()->locationInView(this);
    const bool inside = touchInside(at);
    unsigned events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Enter and Exit bits are added only on the move that crosses the edge; every move also sends
    // DragInside or DragOutside.
    if (inside != inside_)
        events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    inside_ = inside;
    setHighlighted(inside);
    continueTracking(at);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const std::vector<Touch*>& touches, const Event&) {
    if (!tracking_ || touches.empty())
        return;
    const auto keep = shared_from_this();
    const Point at = touches.front()->locationInView(this);
    const bool inside = touchInside(at);
    tracking_ = false;
    setHighlighted(false);
    endTracking(at, inside);
    // Only the first touch decides between the up-inside and up-outside events.
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    if (!tracking_)
        return;
    const auto keep = shared_from_this();
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

// The flags combine, so a highlighted, selected control reports both bits.
unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_)
        s |= ControlStateHighlighted;
    if (!enabled_)
        s |= ControlStateDisabled;
    if (selected_)
        s |= ControlStateSelected;
    return s;
}

} // namespace vx::platform::ui
