#include "browser/SegmentedControl.hpp"

namespace vx::browser {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, platform::ui::Rect frame)
    : Control(frame), titles_(std::move(titles)) {}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : -1;
}

void SegmentedControl::tapSegment(int index) {
    if (!isEnabled() || !isUserInteractionEnabled() || index < 0 || index >= numberOfSegments() ||
        index == selected_)
        return;
    selected_ = index;
    sendActionsForControlEvents(platform::ui::ControlEventValueChanged);
}

double SegmentedControl::widthForSegment(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < widths_.size()
               ? widths_[static_cast<std::size_t>(index)]
               : 0;
}

void SegmentedControl::setWidth(double width, int index) {
    if (index < 0 || index >= numberOfSegments())
        return;
    if (widths_.size() < titles_.size())
        widths_.resize(titles_.size(), 0);
    widths_[static_cast<std::size_t>(index)] = width;
}

} // namespace vx::browser
