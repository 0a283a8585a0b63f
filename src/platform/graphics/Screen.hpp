#pragma once

#include "platform/graphics/Geometry.hpp"

namespace vx::platform::graphics {

// The main screen's bounds in points: the phone's until the UI model sets those of the device it
// runs as. Layers below the UI model (picture sizes, device facts) read them here. Any thread.
class Screen {
public:
    static ui::Rect mainBounds();
    static void setMainBounds(ui::Rect bounds);
    // Device pixels per point of whatever shows the screen: 1 until a host says otherwise.
    static double mainScale();
    static void setMainScale(double scale);
};

} // namespace vx::platform::graphics
