#pragma once

#include "platform/graphics/Geometry.hpp"

namespace vx {

class ScreenUtil {
public:
    // The main screen's size in pixels; zero when there is no screen.
    static platform::ui::Size screenRealSize();
};

} // namespace vx
