/*
 * Produces the form that searches compare: ICU case folding, then canonical decomposition, then
 * removal of every non-spacing mark, so that only the base letters remain.
 */
#include "platform/foundation/SearchFold.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace vx::platform::foundation {

icu::UnicodeString searchFolded(std::string_view text) {
    auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    source.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Into a string of ours: the one-argument normalize() builds its result inline (see IcuUtf8.hpp).
    icu::UnicodeString decomposed = emptyUnicodeString();
    if (U_SUCCESS(status))
        nfd->normalize(source, decomposed, status);
    // If the NFD normalizer cannot be had or fails, the folded text is used undecomposed, and
    // precomposed accented letters then stay as they are.
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString bare = emptyUnicodeString();
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        // U16_LENGTH steps over both halves of a surrogate pair.
        i += U16_LENGTH(c);
    }
    return bare;
}

} // namespace vx::platform::foundation
