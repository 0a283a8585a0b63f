#pragma once

#include "platform/ui/Control.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace vx::browser {

// A row of titled segments, one of them selected; a change of selection by the user sends the
// value-changed actions. (The UI model has no such control yet; the browser keeps its own.)
class SegmentedControl : public platform::ui::Control {
public:
    explicit SegmentedControl(std::vector<std::string> titles, platform::ui::Rect frame = {});
    std::string className() const override { return "UISegmentedControl"; }

    const std::vector<std::string>& titles() const { return titles_; }
    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    // -1 when none is selected.
    int selectedSegmentIndex() const { return selected_; }
    // In code: no actions are sent.
    void setSelectedSegmentIndex(int index);
    // The user taps a segment: a different one becomes selected and the value-changed actions run.
    void tapSegment(int index);
    // 0 lets the segment share the width left by the others.
    double widthForSegment(int index) const;
    void setWidth(double width, int index);
    // Where each segment lies in the bounds (widths of 0 share what the others leave).
    platform::ui::Rect segmentRect(int index) const;
    // The segment at a point of the bounds, or -1.
    int segmentAt(platform::ui::Point point) const;
    void draw(platform::ui::Painter& painter, platform::ui::Rect dirty) override;
    // The chosen segment's title, as the control reads aloud.
    std::string displayedText() const override;

    // Left and Right choose the neighbouring segment, Return or Space the next one round.
    bool keyDown(const platform::ui::KeyEvent& key) override;
    void activateByKey() override;

    // 0 plain, 1 bordered, 2 bar.
    int segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(int style) { style_ = style; }

protected:
    // A finger lifted on a segment chooses it, as tapSegment does.
    void endTracking(platform::ui::Point point, bool inside) override;

private:
    std::vector<std::string> titles_;
    std::vector<double> widths_;
    int selected_ = -1;
    int style_ = 0;
};

} // namespace vx::browser
