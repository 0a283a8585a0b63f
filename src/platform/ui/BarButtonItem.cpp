/*
 * Builds bar button items through three factories, each returning a fresh shared item with only
 * its own fields set. It also dispatches taps: a disabled item ignores them, a custom view that is
 * a Control gets a touch-up-inside, and otherwise the stored action runs.
 */
#include "platform/ui/BarButtonItem.hpp"

#include "platform/ui/Control.hpp"

namespace vx::platform::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(int item, Action action, const void* target) {
    auto b = std::make_shared<BarButtonItem>();
    b->systemItem_ = item;
    b->action_ = std::move(action);
    b->target_ = target;
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style,
                                                        Action action, const void* target) {
    auto b = std::make_shared<BarButtonItem>();
    b->title_ = std::move(title);
    b->style_ = style;
    b->action_ = std::move(action);
    b->target_ = target;
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto b = std::make_shared<BarButtonItem>();
    b->customView_ = std::move(view);
    return b;
}

void BarButtonItem::tap() {
    if (!enabled_)
        return;
    // A control custom view takes the tap even when an action is also set.
    if (auto* control = dynamic_cast<Control*>(customView_.get())) {
        control->sendActionsForControlEvents(ControlEventTouchUpInside);
        return;
    }
    if (action_)
        action_(*this);
}

} // namespace vx::platform::ui
