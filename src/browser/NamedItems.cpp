/*
 * Builds texts that name items by filling string-table formats. list() quotes up to kNamesShown
 * file names and, beyond that, wraps them in the "ItemsAndMore" format with the count of names
 * left out. deleteQuestion and notice fill a format's "%d" with the full count and its "%@" with
 * that list. Only the first occurrence of each placeholder is filled.
 */
#include "browser/NamedItems.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"

namespace vx::browser {

using platform::foundation::localizedString;

namespace {
// The format with its "%d" and "%@" filled; the count goes first so that a name holding "%d"
// stays as it is.
std::string filled(std::string format, std::size_t count, const std::string& text) {
    // Filling "%@" first would let a "%d" inside a file name be replaced by the count.
    if (const auto at = format.find("%d"); at != std::string::npos)
        format.replace(at, 2, std::to_string(count));
    if (const auto at = format.find("%@"); at != std::string::npos)
        format.replace(at, 2, text);
    return format;
}
} // namespace

std::string NamedItems::list(const std::vector<std::string>& items) {
    std::string names;
    for (std::size_t i = 0; i < items.size() && i < kNamesShown; ++i) {
        if (!names.empty())
            names += ", ";
        names += "\u201c" + CommonUtil::getFileName(items[i]) + "\u201d";
    }
    // With 5 items: three quoted names, and "%d" gets 2.
    if (items.size() > kNamesShown)
        names = filled(localizedString("ItemsAndMore"), items.size() - kNamesShown, names);
    return names;
}

std::string NamedItems::deleteQuestion(const std::vector<std::string>& items) {
    // With no items, the question names nothing.
    if (items.empty())
        return localizedString("ConfirmDelete");
    return filled(localizedString(items.size() == 1 ? "ConfirmDeleteOne" : "ConfirmDeleteCount"), items.size(),
                  list(items));
}

std::string NamedItems::notice(std::string_view key, const std::vector<std::string>& items) {
    return filled(localizedString(key), items.size(), list(items));
}

} // namespace vx::browser
