#include "ads/ADNNumberUtilities.hpp"

#include <charconv>

namespace vx {

std::string ADNNumberUtilities::stringWithFloat(float value) {
    // Fixed notation without the locale's decimal separator: these texts go into request parameters.
    char buf[400];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
    std::string text(buf, r.ptr);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') {
            text.pop_back();
        }
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

} // namespace vx
