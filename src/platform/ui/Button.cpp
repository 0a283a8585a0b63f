/*
 * Implements Button, which keeps per-state titles, title colours, images and backgrounds in maps
 * keyed by the control-state bitmask. Lookups resolve through pick, which falls back to the normal
 * state. The four badge types draw a tinted round symbol at a fixed size. Other types draw an
 * optional rounded-rect frame, then the background, then the image and title laid out side by
 * side. Setters call displayChanged, and draw reads state() on each pass, so highlighting and
 * disabling change the look without stored copies.
 */
#include "platform/ui/Button.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>

namespace vx::platform::ui {

Button::Button(ButtonType type, Rect frame) : Control(frame), type_(type) {
    setOpaque(false);
}

// Only badges are sized here; other types keep the empty frame from the constructor.
std::shared_ptr<Button> Button::withType(ButtonType type) {
    auto button = std::make_shared<Button>(type);
    if (button->isBadge())
        button->sizeToFit();
    return button;
}

bool Button::isBadge() const {
    return type_ == ButtonType::DetailDisclosure || type_ == ButtonType::InfoLight ||
           type_ == ButtonType::InfoDark || type_ == ButtonType::ContactAdd;
}

Size Button::sizeThatFits(Size size) const {
    return isBadge() ? Size{badgeSide, badgeSide} : Control::sizeThatFits(size);
}

// Tries the exact state key first, then ControlStateNormal, then a value-initialized result (empty
// string, null image). Keys are whole bitmasks, so highlighted|selected does not match an entry
// stored under highlighted alone.
template <typename M> auto Button::pick(const M& map, unsigned state) -> typename M::mapped_type {
    if (auto it = map.find(state); it != map.end())
        return it->second;
    if (auto it = map.find(ControlStateNormal); it != map.end())
        return it->second;
    return {};
}

std::string Button::titleForState(unsigned state) const {
    return pick(titles_, state);
}

Color Button::titleColorForState(unsigned state) const {
    // With no colour set for the state or for normal, pick would return a default Color, so white
    // is used instead.
    if (titleColors_.count(state) || titleColors_.count(ControlStateNormal))
        return pick(titleColors_, state);
    return Color::white(1);
}

ImagePtr Button::imageForState(unsigned state) const {
    return pick(images_, state);
}

ImagePtr Button::backgroundImageForState(unsigned state) const {
    return pick(backgrounds_, state);
}

// A title wins over the type's fixed words; custom and rounded-rect buttons without a title get no
// label.
std::string Button::defaultAccessibilityLabel() const {
    if (auto title = currentTitle(); !title.empty())
        return title;
    switch (type_) {
    case ButtonType::DetailDisclosure:
        return "More Info";
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
        return "Info";
    case ButtonType::ContactAdd:
        return "Add Contact";
    default:
        return {};
    }
}

namespace {

// The round badges of the system button types: info, detail disclosure, contact add.
void drawBadge(Painter& painter, Rect b, ButtonType type, Color color) {
    // The badge shrinks to fit smaller bounds, never grows past badgeSide, and stays centred.
    const double side = std::min({b.width(), b.height(), Button::badgeSide});
    const Rect circle{b.midX() - side / 2, b.midY() - side / 2, side, side};
    const double c = side / 2;
    const Point m{circle.midX(), circle.midY()};
    // Detail disclosure is a filled disc with a white chevron; the other badges are an outlined
    // ring with a plus (contact add) or an "i" made of a dot and a stem (info).
    if (type == ButtonType::DetailDisclosure) {
        painter.fillEllipse(circle, color);
        painter.strokeLine({m.x - c * 0.2, m.y - c * 0.4}, {m.x + c * 0.2, m.y}, 2, Color::white(1));
        painter.strokeLine({m.x + c * 0.2, m.y}, {m.x - c * 0.2, m.y + c * 0.4}, 2, Color::white(1));
        return;
    }
    painter.strokeRoundedRect(circle, c, 1.5, color);
    if (type == ButtonType::ContactAdd) {
        painter.strokeLine({m.x - c * 0.45, m.y}, {m.x + c * 0.45, m.y}, 1.5, color);
        painter.strokeLine({m.x, m.y - c * 0.45}, {m.x, m.y + c * 0.45}, 1.5, color);
        return;
    }
    painter.fillEllipse({m.x - 1.25, m.y - c * 0.5 - 1.25, 2.5, 2.5}, color);
    painter.strokeLine({m.x, m.y - c * 0.1}, {m.x, m.y + c * 0.5}, 2, color);
}

} // namespace

void Button::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    const unsigned s = state();
    const bool highlighted = isHighlighted();
    if (isBadge()) {
        // Light and dark badges alike take the tint: a white badge vanished on the light bars.
        Color color = style::tint();
        if (highlighted)
            color.alpha = 0.4;
        drawBadge(painter, b, type_, color);
        return;
    }
    if (type_ == ButtonType::RoundedRect) {
        painter.fillRoundedRect(b, 8, highlighted ? style::selection() : Color::white(1));
        painter.strokeRoundedRect(b, 8, 1, style::separator());
    }
    // A background with no highlighted image of its own is dimmed to 0.6 while highlighted.
    if (const auto background = backgroundImageForState(s))
        painter.drawImage(*background, b,
                          highlighted && !backgrounds_.count(ControlStateHighlighted) ? 0.6 : 1);
    const auto image = imageForState(s);
    const std::string title = titleForState(s);
    // Image size is clamped to the bounds, so a large image is drawn scaled down rather than
    // overflowing.
    Size imageSize = image ? Size{image->width(), image->height()} : Size{};
    imageSize.width = std::min(imageSize.width, b.width());
    imageSize.height = std::min(imageSize.height, b.height());
    const Size textSize =
        title.empty() ? Size{} : TextMeasurer::measure(title, font_, {}, LineBreakMode::Clip);
    const double gap = image && !title.empty() ? 4 : 0;
    // Example: a 20-wide image, a gap of 4 and 60-wide text give 84, so in bounds 100 wide the
    // centred content starts at x 8; the sum is capped at the bounds width.
    const double contentWidth = std::min(b.width(), imageSize.width + gap + textSize.width);
    double x = b.midX() - contentWidth / 2;
    if (contentHorizontalAlignment() == ContentAlignment::Start)
        x = 0;
    else if (contentHorizontalAlignment() == ContentAlignment::End)
        x = b.width() - contentWidth;
    // The image dims to 0.5 when highlighted without its own highlighted image; a disabled button
    // always uses 0.4.
    const double dim = highlighted && !images_.count(ControlStateHighlighted) ? 0.5 : 1;
    if (image) {
        painter.drawImage(*image, {x, b.midY() - imageSize.height / 2, imageSize.width, imageSize.height},
                          isEnabled() ? dim : 0.4);
        x += imageSize.width + gap;
    }
    if (!title.empty()) {
        // A rounded-rect button with no title colours set takes the tint; otherwise the colour
        // resolves by state, with white as the last resort.
        Color color =
            titleColors_.empty() && type_ == ButtonType::RoundedRect ? style::tint() : titleColorForState(s);
        // The disabled and highlighted fades stack when neither state has its own colour, leaving
        // 0.16 of the resolved alpha.
        if (!isEnabled() && !titleColors_.count(ControlStateDisabled))
            color.alpha *= 0.4;
        if (highlighted && !titleColors_.count(ControlStateHighlighted))
            color.alpha *= 0.4;
        // The text gets the width left to the right of x, never negative and no more than its
        // measured width; longer text is truncated with an ellipsis.
        const double w = std::max(0.0, b.width() - (x - 0));
        const TextStyle style{font_, color, TextAlignment::Left, LineBreakMode::TailTruncation, 1};
        const double h = std::min(textSize.height, b.height());
        painter.drawText(title, {x, b.midY() - h / 2, std::min(textSize.width, w), h}, style);
    }
}

} // namespace vx::platform::ui
