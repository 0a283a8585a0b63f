#pragma once

#include <string>
#include <string_view>

namespace vx {

// File URLs of the web viewers: paths percent-escaped as UTF-8 the way the platform's URL loading
// writes them, and back.
class WebURL {
public:
    // "file://" + the path with every byte outside the unreserved set and "/" escaped as %XX.
    static std::string fileURL(std::string_view path);
    // The path of a "file:" URL, escapes decoded; "" for any other URL.
    static std::string pathOfFileURL(std::string_view url);
    // The scheme in lower case ("" when the URL has none).
    static std::string scheme(std::string_view url);
    // Text made safe inside a markup attribute value or element ("&", "<", ">", quotes).
    static std::string escapeMarkup(std::string_view text);
};

} // namespace vx
