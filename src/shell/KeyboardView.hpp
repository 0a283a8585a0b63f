#pragma once

namespace vx::platform::ui {
class View;
}

namespace vx::shell {

// The application's keyboard view: walking the windows from the front-most back, the first direct
// subview of a window whose platform class is "UIPeripheralHostView" or "UIKeyboard"; null when no
// keyboard is on screen.
platform::ui::View* keyboardView();

} // namespace vx::shell
