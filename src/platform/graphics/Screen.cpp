/*
 * Holds the main screen's bounds and scale in file-wide values, each read or written under one
 * mutex, so any thread sees a whole value.
 */
#include "platform/graphics/Screen.hpp"

#include <mutex>

namespace vx::platform::graphics {

namespace {

std::mutex gMutex;
ui::Rect gBounds(0, 0, 320, 480);
double gScale = 1;

} // namespace

ui::Rect Screen::mainBounds() {
    std::lock_guard lock(gMutex);
    return gBounds;
}

void Screen::setMainBounds(ui::Rect bounds) {
    std::lock_guard lock(gMutex);
    gBounds = bounds;
}

double Screen::mainScale() {
    std::lock_guard lock(gMutex);
    return gScale;
}

void Screen::setMainScale(double scale) {
    std::lock_guard lock(gMutex);
    // Zero, negative and NaN scales all fall back to 1.
    gScale = scale > 0 ? scale : 1;
}

} // namespace vx::platform::graphics
