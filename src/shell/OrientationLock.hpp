#pragma once

#include "platform/graphics/Geometry.hpp"

namespace vx::shell {

// The orientation-lock rule every screen follows: with the lock on, only the stored orientation;
// otherwise every orientation.
bool allowsOrientation(platform::ui::InterfaceOrientation orientation);

} // namespace vx::shell
