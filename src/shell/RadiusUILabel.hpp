#pragma once

#include "platform/ui/Label.hpp"

#include <cstdint>

namespace vx::platform::graphics {
class Canvas;
}

namespace vx::shell {

// A label drawn over a filled rounded rectangle of its background colour.
class RadiusUILabel : public platform::ui::Label {
public:
    using Label::Label;

    std::int32_t cornerRadius() const { return radius_; }
    void setCornerRadius(std::int32_t radius) { radius_ = radius; }
    platform::ui::Color rectColor() const { return rectColor_; }
    // The colour fills the rounded rectangle only; the label itself stays clear.
    void setBackgroundColor(platform::ui::Color color) override;

    // Fills the rounded rectangle (radius 4 when none was set, kept from then on).
    void drawRect(platform::graphics::Canvas& context, platform::ui::Rect rect);
    static void drawRoundedRect(platform::graphics::Canvas& context, platform::ui::Rect rect, int radius,
                                platform::ui::Color color);

private:
    std::int32_t radius_ = 0;
    platform::ui::Color rectColor_;
};

} // namespace vx::shell
