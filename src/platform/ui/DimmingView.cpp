/*
 * Builds the window-covering shade and runs its Escape action.
 */
#include "platform/ui/DimmingView.hpp"

namespace vx::platform::ui {

DimmingView::DimmingView(Rect frame, Color shade) : Control(frame) {
    setBackgroundColor(shade);
    setOpaque(false);
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

bool DimmingView::escape() {
    if (!escape_)
        return false;
    // The reference and the copy keep both alive if the action drops the view or replaces its
    // action.
    const auto keep = shared_from_this();
    const auto action = escape_;
    action();
    return true;
}

} // namespace vx::platform::ui
