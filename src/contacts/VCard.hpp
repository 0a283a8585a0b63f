#pragma once

#include "contacts/ABContact.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One address-book person as the text of one vCard 3.0: lines end in "\n", "END:VCARD" has none
// after it, nothing is folded. Grouped entries (item1., item2., ...) are numbered through the card
// by a counter that each thread keeps for itself, so cards written at once do not share it.
class VCard {
public:
    using Values = ABContact::Values;

    static std::string generateVCardStringWithRec(const ab::RecordRef& record);
    // Opens the address book and writes the person with that identifier; "" when there is none.
    static std::string generateVCardStringWithRecID(ab::RecordID recordID);

    // ";" -> "\;" (and "\" -> "\\", so that a name ending in a backslash keeps its parts apart).
    static std::string escapePersonName(std::string_view text);

    // field: "email", "phone", "address", "url" or "im"; "" for another name or no values.
    static std::string toVcardField(std::string_view field, const std::optional<Values>& items,
                                    const std::vector<std::string>& labels);
    static std::string emailToVcardField(const ABContact::Value& value, std::string_view label);
    static std::string phoneToVcardField(const ABContact::Value& value, std::string_view label);
    static std::string addressToVcardField(const ABContact::Value& value, std::string_view label);
    static std::string urlToVcardField(const ABContact::Value& value, std::string_view label);
    static std::string imToVcardField(const ABContact::Value& value, std::string_view label);
    static std::string anniversaryString(const std::optional<Values>& dates,
                                         const std::vector<std::string>& labels);

    static std::int32_t itemCounter();
    static void setItemCounter(std::int32_t counter);

    // User names of instant-message accounts: every byte but letters, digits, "-._~@" as %XX.
    static std::string percentEscaped(std::string_view text);
};

} // namespace vx
