/*
 * Substring search that ignores case and diacritics: both texts are folded the same way, turned
 * back into UTF-8 and compared with a plain byte find.
 */
#include "contacts/ContactSearch.hpp"

#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/SearchFold.hpp"

namespace vx::contactsearch {

std::string folded(std::string_view text) {
    return platform::foundation::utf8Of(platform::foundation::searchFolded(text));
}

bool containsFolded(std::string_view text, std::string_view needle) {
    // Checked before folding, so an empty needle never matches, not even in empty text.
    if (needle.empty())
        return false;
    return folded(text).find(folded(needle)) != std::string::npos;
}

} // namespace vx::contactsearch
