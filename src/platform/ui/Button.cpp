#include "platform/ui/Button.hpp"

namespace vx::platform::ui {

Button::Button(ButtonType type, Rect frame) : Control(frame), type_(type) {
    setOpaque(false);
}

std::shared_ptr<Button> Button::withType(ButtonType type) {
    return std::make_shared<Button>(type);
}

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

} // namespace vx::platform::ui
