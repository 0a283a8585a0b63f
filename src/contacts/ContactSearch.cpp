#include "contacts/ContactSearch.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vx::contactsearch {

std::string folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    source.foldCase();
    // Into a string of ours: the one-argument normalize() builds its result inline (see IcuUtf8.hpp).
    icu::UnicodeString decomposed = platform::foundation::emptyUnicodeString();
    if (U_SUCCESS(status))
        nfd->normalize(source, decomposed, status);
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString bare = platform::foundation::emptyUnicodeString();
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    return platform::foundation::utf8Of(bare);
}

bool containsFolded(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return false;
    return folded(text).find(folded(needle)) != std::string::npos;
}

} // namespace vx::contactsearch
