#pragma once

#include <string>

namespace vx {

class ADNNumberUtilities {
public:
    // Six decimals at most, trailing zeros and a bare point dropped: 2.0 -> "2", 1.5 -> "1.5".
    static std::string stringWithFloat(float value);
};

} // namespace vx
