#include "platform/graphics/Screen.hpp"

#include <mutex>

namespace vx::platform::graphics {

namespace {

std::mutex gMutex;
ui::Rect gBounds(0, 0, 320, 480);

} // namespace

ui::Rect Screen::mainBounds() {
    std::lock_guard lock(gMutex);
    return gBounds;
}

void Screen::setMainBounds(ui::Rect bounds) {
    std::lock_guard lock(gMutex);
    gBounds = bounds;
}

} // namespace vx::platform::graphics
