#include "contacts/VCard.hpp"
#include "contacts/VcardToContact.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// A vCard from another device: any bytes are read or refused without harm, and every person read
// writes a card that reads back as exactly one person whose card, written again, no longer changes
// (apart from the picture's bytes).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "UTC", 1);
    return 0;
}

namespace {

vx::ab::RecordRef readOnly(const std::string& card) {
    vx::VcardToContact reader(nullptr);
    const auto count = reader.readCards(card);
    if (!count || *count != 1 || reader.personList().size() != 1)
        std::abort();
    return reader.personList()[0];
}

// The card without its picture line: a picture is stored re-encoded, so its bytes may change.
std::string withoutPicture(const std::string& card) {
    const auto at = card.find("\nPHOTO;");
    if (at == std::string::npos)
        return card;
    return card.substr(0, at) + card.substr(card.find('\n', at + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::VcardToContact reader(nullptr);
    if (!reader.readCards(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    for (const auto& person : reader.personList()) {
        const auto first = vx::VCard::generateVCardStringWithRec(person);
        const auto second = vx::VCard::generateVCardStringWithRec(readOnly(first));
        const auto third = vx::VCard::generateVCardStringWithRec(readOnly(second));
        if (withoutPicture(second) != withoutPicture(third))
            std::abort();
    }
    return 0;
}
