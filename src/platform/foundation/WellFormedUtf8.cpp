/*
 * Returns the input unchanged unless ICU's UTF-8 decoding had to substitute U+FFFD, in which case
 * the substituted UTF-16 is encoded back to UTF-8.
 */
#include "platform/foundation/WellFormedUtf8.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace vx::platform::foundation {

std::string wellFormedUtf8(std::string_view text) {
    // Pure ASCII is already well-formed. The size cap keeps every int32 length in range, including
    // three output bytes per unit.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ||
        text.size() > INT32_MAX / 3)
        return std::string(text);
    // A byte makes at most one UTF-16 unit.
    std::vector<UChar> units(text.size());
    int32_t length = 0, substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, &substitutions, &status);
    // Zero substitutions means the input was well-formed.
    if (U_FAILURE(status) || substitutions == 0)
        return std::string(text);
    // A unit makes at most three bytes.
    std::string out(static_cast<std::size_t>(length) * 3, '\0');
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, units.data(), length, &status);
    // A failed conversion yields an empty string.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(bytes) : 0);
    return out;
}

} // namespace vx::platform::foundation
