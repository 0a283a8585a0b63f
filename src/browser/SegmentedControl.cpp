/*
 * Implements a segmented control in which the titles fix the segment count. Optional per-segment
 * widths feed segmentRect, which lays the segments out inside an inset of the bounds. Taps, keys
 * and finger lifts all end in tapSegment, the only path that sends value-changed actions;
 * selected_ is always -1 or a valid index.
 */
#include "browser/SegmentedControl.hpp"

#include "platform/ui/InputEvents.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>

namespace vx::browser {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, platform::ui::Rect frame)
    : Control(frame), titles_(std::move(titles)) {}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Any index outside the titles clears the selection to -1.
    selected_ = index >= 0 && index < numberOfSegments() ? index : -1;
    displayChanged();
}

void SegmentedControl::tapSegment(int index) {
    // Tapping the segment already selected, or tapping while disabled, changes nothing and sends
    // no action.
    if (!isEnabled() || !isUserInteractionEnabled() || index < 0 || index >= numberOfSegments() ||
        index == selected_)
        return;
    selected_ = index;
    displayChanged();
    sendActionsForControlEvents(platform::ui::ControlEventValueChanged);
}

bool SegmentedControl::keyDown(const platform::ui::KeyEvent& key) {
    if (key.key == platform::ui::Key::Left && selected_ > 0) {
        tapSegment(selected_ - 1);
        return true;
    }
    // With nothing selected (-1), Right picks segment 0, while Left falls through to Control.
    if (key.key == platform::ui::Key::Right && selected_ + 1 < numberOfSegments()) {
        tapSegment(selected_ + 1);
        return true;
    }
    return Control::keyDown(key);
}

void SegmentedControl::activateByKey() {
    if (numberOfSegments() > 0)
        tapSegment((selected_ + 1) % numberOfSegments());
}

void SegmentedControl::endTracking(platform::ui::Point point, bool inside) {
    if (inside)
        tapSegment(segmentAt(point));
}

std::string SegmentedControl::displayedText() const {
    return selected_ >= 0 ? titles_[static_cast<std::size_t>(selected_)] : std::string();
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

namespace ui = platform::ui;

ui::Rect SegmentedControl::segmentRect(int index) const {
    // Inset from the control's edges as the bar style drew it.
    const ui::Rect b = bounds();
    const ui::Rect inner{8, 4, std::max(0.0, b.width() - 16), std::max(0.0, b.height() - 8)};
    double fixed = 0;
    int shared = 0;
    for (int i = 0; i < numberOfSegments(); ++i) {
        const double w = widthForSegment(i);
        fixed += w;
        shared += w <= 0 ? 1 : 0;
    }
    // In a 320-wide control the inner width is 304. With four segments and only the last set to
    // 100, the other three share 204 and get 68 each, and the last starts at 8 + 204 = 212.
    const double share = shared > 0 ? std::max(0.0, inner.width() - fixed) / shared : 0;
    double x = inner.x();
    for (int i = 0; i < numberOfSegments(); ++i) {
        const double w = widthForSegment(i) > 0 ? widthForSegment(i) : share;
        if (i == index)
            return {x, inner.y(), w, inner.height()};
        x += w;
    }
    // An index outside the segments gets an empty rect.
    return {};
}

int SegmentedControl::segmentAt(ui::Point point) const {
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentRect(i).contains(point))
            return i;
    return -1;
}

void SegmentedControl::draw(ui::Painter& painter, ui::Rect dirty) {
    View::draw(painter, dirty);
    if (titles_.empty())
        return;
    const ui::Color tint = isEnabled() ? ui::style::tint() : ui::style::disabledText();
    const ui::Rect first = segmentRect(0), last = segmentRect(numberOfSegments() - 1);
    // One rounded outline spans from the first segment's left edge to the last one's right edge.
    const ui::Rect all{first.x(), first.y(), last.maxX() - first.x(), first.height()};
    painter.fillRoundedRect(all, 5, ui::Color::white(1));
    const ui::Font font = ui::Font::systemFont(13);
    const double h = ui::TextMeasurer::lineHeight(font);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const ui::Rect r = segmentRect(i);
        const bool chosen = i == selected_;
        if (chosen) {
            painter.save();
            // Clipping to the outline keeps the selected fill from squaring off the rounded ends
            // of the first and last segments.
            painter.clipRoundedRect(all, 5);
            painter.fillRect(r, tint);
            painter.restore();
        }
        if (i > 0)
            painter.fillRect({r.x(), r.y(), 1, r.height()}, tint);
        painter.drawText(titles_[static_cast<std::size_t>(i)],
                         {r.x() + 2, r.midY() - h / 2, r.width() - 4, h},
                         {font, chosen ? ui::Color::white(1) : tint, ui::TextAlignment::Center,
                          ui::LineBreakMode::TailTruncation, 1});
    }
    painter.strokeRoundedRect(all, 5, 1, tint);
}

} // namespace vx::browser
