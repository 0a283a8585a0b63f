/*
 * Maps each ItemFailure to a wire token and two user messages through one table, and maps tokens
 * and errno values back to failures. Each lookup scans the table in order. The last row, Unknown
 * with an empty token, is the fallback for any value not found.
 */
#include "transfer/session/ItemFailure.hpp"

#include "platform/foundation/StringTable.hpp"

#include <cerrno>

namespace vx {

using platform::foundation::localizedString;

namespace {

// One row: the failure, its token on the wire, and the untranslated words for the storing side and
// the sending side, which are passed to localizedString as keys.
struct ItemFailureInfo {
    ItemFailure failure;
    std::string_view token;
    const char* here;
    const char* there;
};

constexpr ItemFailureInfo kItemFailures[] = {
    {ItemFailure::NoSpace, "nospace", "There is not enough free space on this device",
     "There is not enough free space on the receiving device"},
    {ItemFailure::TooLarge, "toolarge", "This item is too large to be stored on this device",
     "This item is too large to be stored on the receiving device"},
    {ItemFailure::Name, "name", "This item's name cannot be used on this device",
     "The receiving device cannot use this item's name"},
    {ItemFailure::PrivateFolder, "private", "Items cannot be received into the app's own System folder",
     "The receiving device keeps this folder for its own use"},
    {ItemFailure::Write, "write", "This item could not be written on this device",
     "The receiving device could not write this item"},
    {ItemFailure::Unknown, "", "This item could not be stored",
     "The receiving device could not store this item"},
};

const ItemFailureInfo& itemFailureInfo(ItemFailure failure) {
    for (const auto& info : kItemFailures)
        if (info.failure == failure)
            return info;
    // Every enumerator has a row, so this is reached only for a value outside the enum; it gets
    // the last row, Unknown.
    return kItemFailures[std::size(kItemFailures) - 1];
}

} // namespace

std::string_view itemFailureToken(ItemFailure failure) {
    return itemFailureInfo(failure).token;
}

ItemFailure itemFailureOfToken(std::string_view token) {
    // An empty token would match Unknown's empty row. The check makes it fall through to the same
    // Unknown result below instead.
    for (const auto& info : kItemFailures)
        if (!token.empty() && info.token == token)
            return info.failure;
    return ItemFailure::Unknown;
}

// A full disk and an exceeded quota both become NoSpace; a too-long name and an illegal byte
// sequence become Name. Every other errno, 0 included, is Write, so PrivateFolder and Unknown
// never come from here.
ItemFailure itemFailureOfError(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return ItemFailure::NoSpace;
    case EFBIG:
        return ItemFailure::TooLarge;
    case ENAMETOOLONG:
    case EILSEQ:
        return ItemFailure::Name;
    default:
        return ItemFailure::Write;
    }
}

std::string itemFailureHere(ItemFailure failure) {
    return localizedString(itemFailureInfo(failure).here);
}

std::string itemFailureThere(ItemFailure failure) {
    return localizedString(itemFailureInfo(failure).there);
}

} // namespace vx
