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
};

} // namespace vx::platform::ui
