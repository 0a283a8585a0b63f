#pragma once

#include "platform/graphics/Geometry.hpp"

#include <string>

namespace vx::platform::ui {

// Keys a host reports; printable input arrives as Key::Character with its text.
enum class Key {
    Character,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Return,
    Tab,
    Escape,
    F2,
};

enum KeyModifier : unsigned { ModifierShift = 1u << 0, ModifierControl = 1u << 1, ModifierAlt = 1u << 2 };

struct KeyEvent {
    Key key = Key::Character;
    std::string text; // UTF-8, for Key::Character (and what a shortcut letter is: "a", "c", "v", "x")
    unsigned modifiers = 0;

    bool shift() const { return modifiers & ModifierShift; }
    bool control() const { return modifiers & ModifierControl; }
    bool alt() const { return modifiers & ModifierAlt; }
    // Control with the letter, either case.
    bool isShortcut(char letter) const {
        return key == Key::Character && control() && text.size() == 1 &&
               (text[0] == letter || text[0] == letter - 'a' + 'A');
    }
};

// A wheel turn or trackpad scroll at a point in window coordinates. Wheel deltas are in notches
// (one notch scrolls `wheelStep` points); precise (trackpad) deltas are in points. A positive dy
// shows what lies further down.
struct ScrollEvent {
    static constexpr double wheelStep = 40;

    Point location;
    double dx = 0;
    double dy = 0;
    bool precise = false;
    unsigned modifiers = 0;

    Point deltaInPoints() const { return precise ? Point{dx, dy} : Point{dx * wheelStep, dy * wheelStep}; }
};

} // namespace vx::platform::ui
