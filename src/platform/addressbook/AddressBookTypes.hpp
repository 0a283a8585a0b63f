#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::addressbook {

using foundation::Error;
using foundation::Value;
using Bytes = std::vector<std::uint8_t>;

using RecordID = std::int32_t;
inline constexpr RecordID kInvalidRecordID = -1;

enum class RecordType : std::int32_t { Person = 0, Group = 1 };

// The kinds a property holds; the numbers are the ones callers show as text.
enum class PropertyType : std::int32_t {
    Invalid = 0,
    String = 1,
    Integer = 2,
    Real = 3,
    DateTime = 4,
    Dictionary = 5,
    MultiString = 257,
    MultiInteger = 258,
    MultiReal = 259,
    MultiDateTime = 260,
    MultiDictionary = 261,
};

using PropertyID = std::int32_t;

// Person properties, then the group's name.
namespace property {
inline constexpr PropertyID FirstName = 1;
inline constexpr PropertyID LastName = 2;
inline constexpr PropertyID MiddleName = 3;
inline constexpr PropertyID Prefix = 4;
inline constexpr PropertyID Suffix = 5;
inline constexpr PropertyID Nickname = 6;
inline constexpr PropertyID FirstNamePhonetic = 7;
inline constexpr PropertyID LastNamePhonetic = 8;
inline constexpr PropertyID MiddleNamePhonetic = 9;
inline constexpr PropertyID Organization = 10;
inline constexpr PropertyID JobTitle = 11;
inline constexpr PropertyID Department = 12;
inline constexpr PropertyID Note = 13;
inline constexpr PropertyID Birthday = 14;
inline constexpr PropertyID CreationDate = 15;
inline constexpr PropertyID ModificationDate = 16;
inline constexpr PropertyID Kind = 17;
inline constexpr PropertyID Email = 20;
inline constexpr PropertyID Address = 21;
inline constexpr PropertyID Date = 22;
inline constexpr PropertyID Phone = 23;
inline constexpr PropertyID InstantMessage = 24;
inline constexpr PropertyID URL = 25;
inline constexpr PropertyID RelatedNames = 26;
inline constexpr PropertyID GroupName = 100;
} // namespace property

// The kind of a property; Invalid for an unknown identifier.
PropertyType propertyTypeOf(PropertyID property);
bool isMultiValueType(PropertyType type);
// The English name shown for a property, or "" for an unknown one.
std::string_view localizedPropertyName(PropertyID property);

// Standard labels as stored; anything else is a text the user typed.
namespace label {
inline constexpr std::string_view Home = "_$!<Home>!$_";
inline constexpr std::string_view Work = "_$!<Work>!$_";
inline constexpr std::string_view Other = "_$!<Other>!$_";
inline constexpr std::string_view Mobile = "_$!<Mobile>!$_";
inline constexpr std::string_view IPhone = "iPhone";
inline constexpr std::string_view Main = "_$!<Main>!$_";
inline constexpr std::string_view HomeFAX = "_$!<HomeFAX>!$_";
inline constexpr std::string_view WorkFAX = "_$!<WorkFAX>!$_";
inline constexpr std::string_view Pager = "_$!<Pager>!$_";
inline constexpr std::string_view HomePage = "_$!<HomePage>!$_";
inline constexpr std::string_view Anniversary = "_$!<Anniversary>!$_";
} // namespace label

// Keys of postal-address and instant-message dictionaries, and the standard services.
namespace key {
inline constexpr std::string_view Street = "Street";
inline constexpr std::string_view City = "City";
inline constexpr std::string_view State = "State";
inline constexpr std::string_view ZIP = "ZIP";
inline constexpr std::string_view Country = "Country";
inline constexpr std::string_view CountryCode = "CountryCode";
inline constexpr std::string_view Service = "service";
inline constexpr std::string_view Username = "username";
} // namespace key

namespace service {
inline constexpr std::string_view AIM = "AIM";
inline constexpr std::string_view Yahoo = "Yahoo";
inline constexpr std::string_view MSN = "MSN";
inline constexpr std::string_view ICQ = "ICQ";
inline constexpr std::string_view Jabber = "Jabber";
} // namespace service

// One multi-valued property: values in order, each with its label (none when unlabelled).
struct MultiValue {
    struct Entry {
        Value value;
        std::optional<std::string> label;
        bool operator==(const Entry&) const = default;
    };

    PropertyType type = PropertyType::MultiString;
    std::vector<Entry> entries;

    explicit MultiValue(PropertyType t = PropertyType::MultiString) : type(t) {}
    void add(Value value, std::optional<std::string> label) {
        entries.push_back({std::move(value), std::move(label)});
    }
    std::size_t count() const { return entries.size(); }
    bool operator==(const MultiValue&) const = default;
};

// Whether a value may be stored under the given (single or multi) property kind.
bool valueFitsType(const Value& value, PropertyType type);

inline constexpr std::string_view kErrorDomain = "ABAddressBookErrorDomain";
enum ErrorCode : std::int64_t {
    kErrorOperationNotPermitted = 0,
    kErrorWrongType = 1,
    kErrorStore = 2,
    kErrorTooLarge = 3,
};

// Sets *error (when asked for) to an error of this domain; always false, for `return fail(...)`.
inline bool fail(foundation::Error* error, ErrorCode code, std::string description) {
    if (error)
        *error = foundation::Error::make(std::string(kErrorDomain), code, std::move(description));
    return false;
}

} // namespace vx::platform::addressbook
