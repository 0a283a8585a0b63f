#pragma once

#include "platform/ui/View.hpp"

namespace vx::platform::ui {

// The on-screen keyboard's stand-in: it shows the keys a person would expect while text is edited;
// typing reaches the focused field through key events.
class KeyboardHostView : public View {
public:
    explicit KeyboardHostView(Rect frame = {});
    std::string className() const override { return "UIPeripheralHostView"; }
    void draw(Painter& painter, Rect dirty) override;

    // A hardware keyboard (the desktop's) needs no stand-in: editing then takes no room, but the
    // keyboard notifications still go out, with an empty frame at the window's bottom edge, so that
    // screens moving with the keyboard lay out as they should.
    static void setHardwareKeyboard(bool hardware);
    static bool hasHardwareKeyboard();
};

} // namespace vx::platform::ui
