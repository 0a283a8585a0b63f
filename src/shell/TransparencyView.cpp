/*
 * Lays out a bar with a fixed 100-point label on the left, a slider filling the rest, and a
 * one-point white line along the bottom edge.
 */
#include "shell/TransparencyView.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Label.hpp"

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::localizedString;

TransparencyView::TransparencyView(Rect frame) : View(frame) {
    const Rect area = bounds();

    auto label = std::make_shared<Label>(Rect(0, 0, 100, area.height()));
    label->setAutoresizingMask(FlexibleRightMargin);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    label->setText(localizedString("Transparency"));
    label->setFont(Font::boldSystemFont(14));

    // The slider is vertically centred, 30 tall, and ends 5 points short of the right edge; a 320
    // by 44 frame gives y 7 and width 215.
    progress_ = std::make_shared<Slider>(Rect(100, (area.height() - 30) * 0.5, area.width() - 100 - 5, 30));
    progress_->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth);
    progress_->setMinimumValue(0);
    progress_->setMaximumValue(1);
    // Starts at the stored transparency, narrowed to float for the slider.
    progress_->setValue(static_cast<float>(vx::CommonUtil::getSystemTransparency()));

    auto line = std::make_shared<Label>(Rect(0, area.height() - 1, area.width(), 1));
    line->setBackgroundColor(Color::white(1));
    line->setAutoresizingMask(FlexibleWidth);

    addSubview(label);
    addSubview(progress_);
    addSubview(line);
}

} // namespace vx::shell
