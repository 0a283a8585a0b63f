#pragma once

#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::shell {

// A table footer holding one centred, wrapping grey label (found again by `tag`): what to do when a
// list is empty, in the space below its (missing) rows.
inline std::shared_ptr<platform::ui::View> emptyStateFooter(double width, double height, int tag) {
    namespace ui = platform::ui;
    auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
    auto hint = std::make_shared<ui::Label>(ui::Rect(16, 8, width - 32, height - 8));
    hint->setTag(tag);
    hint->setAutoresizingMask(ui::FlexibleWidth);
    hint->setNumberOfLines(0);
    hint->setLineBreakMode(ui::LineBreakMode::WordWrap);
    hint->setTextAlignment(ui::TextAlignment::Center);
    hint->setFont(ui::Font::systemFont(15));
    hint->setTextColor(ui::Color::rgb(0.43, 0.43, 0.45));
    footer->addSubview(hint);
    return footer;
}

} // namespace vx::shell
