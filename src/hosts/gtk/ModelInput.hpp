#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/ui/InputEvents.hpp"

#include <string>

namespace vx::platform::ui {
class Window;
struct DropEvent;
}

namespace vx::hosts::gtk {

// What the desktop window's input becomes in the UI model, in window points: the primary button is
// one finger (the path automation taps take); the secondary click, keys, text, wheel, pinch, drops
// and the paste of other programs' files go to the window's own entry points. Main thread only.
class ModelInput {
public:
    explicit ModelInput(platform::ui::Window& window) : window_(window) {}

    // `modifiers`: the keys held (KeyModifier bits), for Ctrl+click and Shift+click.
    void pointerDown(platform::ui::Point point, unsigned modifiers = 0);
    void pointerMoved(platform::ui::Point point);
    void pointerUp(platform::ui::Point point);
    // A whole tap at a point, unless the pointer is down on the window already.
    void tap(platform::ui::Point point);
    // The pointer's sequence was taken away (a grab broke): the touch is cancelled.
    void pointerCancelled(platform::ui::Point point);
    // Opens what a hold on the view under the point would; answers whether there was one.
    bool secondaryClick(platform::ui::Point point);
    // Answers whether a screen took them.
    bool drop(const platform::ui::DropEvent& drop);
    bool outsidePaste();
    bool scroll(const platform::ui::ScrollEvent& event);
    bool zoom(platform::ui::Point point, double factor, bool ended);
    bool text(const std::string& text);
    bool key(const platform::ui::KeyEvent& key);
    // The words shown beside the pointer resting at a point, and where their view lies.
    std::string toolTip(platform::ui::Point point, platform::ui::Rect& area);

private:
    static constexpr int kPointerFinger = 0;
    platform::ui::Window& window_;
    bool down_ = false;
};

} // namespace vx::hosts::gtk
