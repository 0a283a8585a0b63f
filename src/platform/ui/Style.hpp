#pragma once

#include "platform/graphics/Geometry.hpp"

namespace vx::platform::ui::style {

// The one look every drawn control shares, so that bars, cells and panels match.
inline Color tint() {
    return Color::rgb(0.0, 0.478, 1.0);
}
// The ring round whatever has the keyboard (a list's focused row, a control reached by Tab).
inline Color focusRing() {
    return Color::rgb(0.208, 0.518, 0.894);
}
inline Color destructive() {
    return Color::rgb(1.0, 0.231, 0.188);
}
inline Color barBackground() {
    return Color::rgb(0.969, 0.969, 0.969);
}
// A bar of the given style (0 default, 1 black); a translucent one lets half of what lies beneath show.
inline Color barBackground(int barStyle, bool translucent) {
    Color color = barStyle == 1 ? Color::rgb(0.1, 0.1, 0.1) : barBackground();
    if (translucent)
        color.alpha = 0.5;
    return color;
}
inline Color barHairline() {
    return Color::rgb(0.698, 0.698, 0.698);
}
inline Color separator() {
    return Color::rgb(0.784, 0.780, 0.8);
}
inline Color groupedBackground() {
    return Color::rgb(0.937, 0.937, 0.957);
}
inline Color secondaryText() {
    return Color::rgb(0.557, 0.557, 0.576);
}
inline Color selection() {
    return Color::rgb(0.851, 0.851, 0.851);
}
inline Color dimming() {
    return Color::rgb(0, 0, 0, 0.4);
}
inline Color panelBackground() {
    return Color::rgb(0.973, 0.973, 0.973, 0.98);
}
inline Color disabledText() {
    return Color::rgb(0.7, 0.7, 0.72);
}

} // namespace vx::platform::ui::style
