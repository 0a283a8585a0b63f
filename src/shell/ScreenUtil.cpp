#include "shell/ScreenUtil.hpp"

#include "platform/ui/Application.hpp"

namespace vx {

// The headless screen has one pixel per point.
platform::ui::Size ScreenUtil::screenRealSize() {
    return platform::ui::Application::sharedApplication().screenBounds().size;
}

} // namespace vx
