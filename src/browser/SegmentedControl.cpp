#include "browser/SegmentedControl.hpp"

namespace vx::browser {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, platform::ui::Rect frame)
    : Control(frame), titles_(std::move(titles)) {}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : -1;
}

void SegmentedControl::tapSegment(int index) {
    if (!isEnabled() || index < 0 || index >= numberOfSegments() || index == selected_)
        return;
    selected_ = index;
    sendActionsForControlEvents(platform::ui::ControlEventValueChanged);
}

} // namespace vx::browser
