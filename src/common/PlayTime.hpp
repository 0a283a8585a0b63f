#pragma once

#include <string>

namespace vx {

// A play time as a player shows it: "m:ss" under an hour, "h:mm:ss" from an hour on.
std::string playTimeText(double seconds);

} // namespace vx
