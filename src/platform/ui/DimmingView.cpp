#include "platform/ui/DimmingView.hpp"

namespace vx::platform::ui {

DimmingView::DimmingView(Rect frame, Color shade) : Control(frame) {
    setBackgroundColor(shade);
    setOpaque(false);
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

} // namespace vx::platform::ui
