/*
 * Decodes percent escapes into bytes and checks UTF-8 well-formedness, each by one forward scan.
 * percentDecode wraps percentDecodeInto and empties its answer when the scan meets a bad escape.
 */
#include "platform/foundation/PercentCoding.hpp"

#include <algorithm>
#include <cstdint>

namespace vx {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::optional<std::string> decoded(std::in_place);
    if (!percentDecodeInto(text, *decoded))
        decoded.reset();
    return decoded;
}

bool percentDecodeInto(std::string_view text, std::string& out) {
    // Most names and query values hold no escape at all: one copy, no loop.
    const std::size_t first = text.find('%');
    if (first == std::string_view::npos) {
        // Appended to an emptied string: assign() takes the slower path that allows overlap.
        out.clear();
        out.append(text);
        return true;
    }
    out.clear();
    out.reserve(text.size());
    out.append(text.substr(0, first));
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] != '%') {
            // Plain runs between escapes are copied whole.
            const std::size_t escape = std::min(text.find('%', i), text.size());
            out.append(text.substr(i, escape - i));
            // Set to one before the next "%" so that the loop's ++i lands on it. When no "%"
            // remains, escape is text.size() and the loop ends.
            i = escape - 1;
            continue;
        }
        // Two characters must follow the "%": for "%4" at the end, i + 2 equals the size and
        // decoding fails, leaving out partly filled.
        if (i + 2 >= text.size())
            return false;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // For example, "%2F" gives 2 * 16 + 15 = 47, a "/" byte.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and all its continuation bytes must lie within the text, so i + extra must
        // be a valid index.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms are rejected by the smallest code point each length can carry: C0 80
        // decodes to 0, which is below 0x80 for two bytes.
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace vx
