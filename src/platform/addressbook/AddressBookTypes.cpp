/*
 * Maps property identifiers to their kind and display name, and checks whether a value may be
 * stored under a kind. propertyTypeOf and localizedPropertyName switch over the same identifiers,
 * and each sends unknown ones to a default: Invalid or "". isMultiValueType relies on every multi
 * kind being numbered above 256. valueFitsType checks one value, or one entry of a multi-value, so
 * each single kind and its multi counterpart share a case.
 */
#include "platform/addressbook/AddressBookTypes.hpp"

namespace vx::platform::addressbook {

// Identifiers that are not listed, such as 18, 19 or any negative number, fall to the default and
// get Invalid. Record::belongsHere then rejects them before any value is checked.
PropertyType propertyTypeOf(PropertyID property) {
    switch (property) {
    case property::FirstName:
    case property::LastName:
    case property::MiddleName:
    case property::Prefix:
    case property::Suffix:
    case property::Nickname:
    case property::FirstNamePhonetic:
    case property::LastNamePhonetic:
    case property::MiddleNamePhonetic:
    case property::Organization:
    case property::JobTitle:
    case property::Department:
    case property::Note:
    case property::GroupName:
        return PropertyType::String;
    case property::Birthday:
    case property::CreationDate:
    case property::ModificationDate:
        return PropertyType::DateTime;
    case property::Kind:
        return PropertyType::Integer;
    case property::Email:
    case property::Phone:
    case property::URL:
    case property::RelatedNames:
        return PropertyType::MultiString;
    // Date is multi-valued while Birthday is a single DateTime, so a person has one birthday but
    // any number of labelled dates.
    case property::Date:
        return PropertyType::MultiDateTime;
    case property::Address:
    case property::InstantMessage:
        return PropertyType::MultiDictionary;
    default:
        return PropertyType::Invalid;
    }
}

// The multi kinds start at 257, so the test separates them from the single ones. For example,
// MultiString (257) gives true, while Dictionary (5) and Invalid (0) give false.
bool isMultiValueType(PropertyType type) {
    return static_cast<std::int32_t>(type) >= 256;
}

// GroupName is shown only as "Name" because it only appears on groups.
std::string_view localizedPropertyName(PropertyID property) {
    switch (property) {
    case property::FirstName:
        return "First";
    case property::LastName:
        return "Last";
    case property::MiddleName:
        return "Middle";
    case property::Prefix:
        return "Prefix";
    case property::Suffix:
        return "Suffix";
    case property::Nickname:
        return "Nickname";
    case property::FirstNamePhonetic:
        return "Phonetic First Name";
    case property::LastNamePhonetic:
        return "Phonetic Last Name";
    case property::MiddleNamePhonetic:
        return "Phonetic Middle Name";
    case property::Organization:
        return "Company";
    case property::JobTitle:
        return "Job Title";
    case property::Department:
        return "Department";
    case property::Note:
        return "Notes";
    case property::Birthday:
        return "Birthday";
    case property::CreationDate:
        return "Created";
    case property::ModificationDate:
        return "Modified";
    case property::Kind:
        return "Kind";
    case property::Email:
        return "Email";
    case property::Address:
        return "Address";
    case property::Date:
        return "Date";
    case property::Phone:
        return "Phone";
    case property::InstantMessage:
        return "Instant Message";
    case property::URL:
        return "URL";
    case property::RelatedNames:
        return "Related Name";
    case property::GroupName:
        return "Name";
    default:
        return "";
    }
}

bool valueFitsType(const Value& value, PropertyType type) {
    switch (type) {
    case PropertyType::String:
    case PropertyType::MultiString:
        return value.isString();
    case PropertyType::Integer:
    case PropertyType::MultiInteger:
        return value.isInteger();
    case PropertyType::Real:
    case PropertyType::MultiReal:
        // An integer is also accepted for a real kind, so 3 fits Real as well as 3.0 does.
        return value.isReal() || value.isInteger();
    case PropertyType::DateTime:
    case PropertyType::MultiDateTime:
        return value.isDate();
    case PropertyType::Dictionary:
    case PropertyType::MultiDictionary:
        // Every dictionary entry must be a string. An empty dictionary has no entries to fail, so
        // it fits.
        if (!value.isDictionary())
            return false;
        for (const auto& [k, v] : value.asDictionary())
            if (!v.isString())
                return false;
        return true;
    // No value fits an unknown property.
    case PropertyType::Invalid:
        return false;
    }
    // This is reached only for a number cast to PropertyType that is none of the enumerators.
    return false;
}

} // namespace vx::platform::addressbook
