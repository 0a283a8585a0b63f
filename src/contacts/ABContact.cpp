/*
 * Wraps one address book person record. It reads the record's single- and multi-valued properties,
 * writes them back and serializes the person as XML. It converts between multi-values and lists of
 * dictionaries holding a value under kValueKey and a label under kLabelKey. Static helpers build
 * those dictionaries and map property ids to display names and types. Instance getters read
 * through record_, and each setter logs the library's error and returns whether it succeeded.
 * removeSelfFromAddressBook opens a book and saves it.
 */
#include "contacts/ABContact.hpp"

#include "common/StringUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"

#include <algorithm>
#include <cctype>

namespace vx {

using platform::foundation::Error;
using platform::foundation::log;
using platform::foundation::LogLevel;
using Value = ABContact::Value;

namespace {

// Setter failures are logged here; callers see only the false result.
void logError(const Error& error) {
    log(LogLevel::Error, "Error: " + error.localizedDescription());
}

using platform::foundation::lowerAscii;

// Escapes the five XML special characters, so the text stays well-formed both as element content
// and inside double-quoted attributes; for example, a & "b" becomes a &amp; &quot;b&quot;.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string dateText(Value::Date date) {
    // One formatter is built on first use; the fixed POSIX locale and UTC keep the text the same
    // whatever the device's locale or time zone.
    static const platform::foundation::DateFormatter formatter("yyyy-MM-dd HH:mm:ss xx", "en_US_POSIX",
                                                               "UTC");
    return formatter.stringFromDate(date);
}

// A dictionary value, such as an address, becomes one child element per key, with the key as the
// tag name; other values use their string form.
std::string valueText(const Value& value) {
    if (value.isDate())
        return xmlEscaped(dateText(value.asDate()));
    if (value.isDictionary()) {
        std::string out;
        for (const auto& [k, v] : value.asDictionary())
            out += "<" + xmlEscaped(k) + ">" + xmlEscaped(v.asString()) + "</" + xmlEscaped(k) + ">";
        return out;
    }
    return xmlEscaped(value.asString());
}

std::string withoutMarkers(std::string label) {
    // Strips the markers that wrap stored standard labels, so "_$!<home>!$_" gives "home"; every
    // occurrence of each marker is removed.
    for (const std::string_view marker : {"_$!<", ">!$_"})
        for (auto at = label.find(marker); at != std::string::npos; at = label.find(marker))
            label.erase(at, marker.size());
    return label;
}

// Missing values give an empty string; values are separated by single spaces.
std::string joined(const std::optional<ABContact::Values>& values) {
    std::string out;
    if (!values)
        return out;
    for (const auto& v : *values) {
        if (!out.empty())
            out += ' ';
        out += v.asString();
    }
    return out;
}

} // namespace

ABContact::ABContact(ab::RecordRef record) : record_(std::move(record)) {}

std::shared_ptr<ABContact> ABContact::contactWithRecord(ab::RecordRef record) {
    // A null record gives no contact instead of a wrapper with no record.
    if (!record)
        return nullptr;
    return std::make_shared<ABContact>(std::move(record));
}

std::shared_ptr<ABContact> ABContact::contactWithRecordID(ab::RecordID id) {
    // A fresh address book is opened for each lookup; a book that cannot be opened gives no
    // contact, as does a null record from the lookup.
    const auto book = ab::AddressBook::create();
    if (!book)
        return nullptr;
    return contactWithRecord(book->personWithRecordID(id));
}

std::shared_ptr<ABContact> ABContact::contact() {
    return contactWithRecord(ab::Record::createPerson());
}

std::string ABContact::localizedPropertyName(ab::PropertyID property) {
    return platform::foundation::localizedString(ab::localizedPropertyName(property));
}

ab::PropertyType ABContact::propertyType(ab::PropertyID property) {
    return ab::propertyTypeOf(property);
}

std::string ABContact::propertyTypeString(ab::PropertyID property) {
    // The switch compares the type's raw integer with the codes listed, so any other code reads as
    // "Invalid Property".
    switch (static_cast<std::int32_t>(propertyType(property))) {
    case 1:
        return "String";
    case 2:
        return "Integer";
    case 3:
        return "Float";
    case 4:
        return "Date";
    case 5:
        return "Dictionary";
    case 257:
        return "Multi String";
    case 258:
        return "Multi Integer";
    case 259:
        return "Multi Float";
    case 260:
        return "Multi Date";
    case 261:
        return "Multi Dictionary";
    default:
        return "Invalid Property";
    }
}

// These are fixed English names, not localized; properties outside this list give nullopt.
std::optional<std::string> ABContact::propertyString(ab::PropertyID property) {
    namespace p = ab::property;
    switch (property) {
    case p::FirstName:
        return "First Name";
    case p::LastName:
        return "Last Name";
    case p::MiddleName:
        return "Middle Name";
    case p::Prefix:
        return "Prefix";
    case p::Suffix:
        return "Suffix";
    case p::Nickname:
        return "Nickname";
    case p::FirstNamePhonetic:
        return "Phonetic First Name";
    case p::LastNamePhonetic:
        return "Phonetic Last Name";
    case p::MiddleNamePhonetic:
        return "Phonetic Middle Name";
    case p::Organization:
        return "Organization";
    case p::JobTitle:
        return "Job Title";
    case p::Department:
        return "Department";
    case p::Email:
        return "Email";
    case p::Birthday:
        return "Birthday";
    case p::Note:
        return "Note";
    case p::CreationDate:
        return "Creation Date";
    case p::ModificationDate:
        return "Modification Date";
    case p::Address:
        return "Address";
    case p::Date:
        return "Date";
    case p::Kind:
        return "Kind";
    case p::Phone:
        return "Phone";
    case p::InstantMessage:
        return "Instant Message";
    case p::URL:
        return "URL";
    case p::RelatedNames:
        return "Related Name";
    default:
        return std::nullopt;
    }
}

// Anything not listed, unknown ids included, counts as multi-valued.
bool ABContact::propertyIsMultivalue(ab::PropertyID property) {
    namespace p = ab::property;
    switch (property) {
    case p::FirstName:
    case p::LastName:
    case p::MiddleName:
    case p::Prefix:
    case p::Suffix:
    case p::Nickname:
    case p::FirstNamePhonetic:
    case p::LastNamePhonetic:
    case p::MiddleNamePhonetic:
    case p::Organization:
    case p::JobTitle:
    case p::Department:
    case p::Note:
    case p::Birthday:
    case p::CreationDate:
    case p::ModificationDate:
        return false;
    default:
        return true;
    }
}

std::optional<ABContact::Values> ABContact::arrayForProperty(ab::PropertyID property,
                                                             const ab::Record& record) {
    // The result is nullopt when the record gives no multi-value for the property; a multi-value
    // without entries gives an empty list.
    const auto multi = record.multiValue(property);
    if (!multi)
        return std::nullopt;
    Values values;
    for (const auto& entry : multi->entries)
        values.push_back(entry.value);
    return values;
}

std::optional<Value> ABContact::objectForProperty(ab::PropertyID property, const ab::Record& record) {
    return record.value(property);
}

// Either key is left out when its input is nullopt, so a dictionary may hold only a label or only
// a value.
Value::Dictionary ABContact::dictionaryWithValue(const std::optional<Value>& value,
                                                 const std::optional<std::string>& label) {
    Value::Dictionary d;
    if (value)
        d[std::string(kValueKey)] = *value;
    if (label)
        d[std::string(kLabelKey)] = Value(*label);
    return d;
}

Value::Dictionary ABContact::addressWithStreet(const std::optional<std::string>& street,
                                               const std::optional<std::string>& city,
                                               const std::optional<std::string>& state,
                                               const std::optional<std::string>& zip,
                                               const std::optional<std::string>& country,
                                               const std::optional<std::string>& code) {
    Value::Dictionary d;
    // Each key is paired with its argument so only the given parts are stored; for example, only a
    // city and a ZIP give a two-entry dictionary.
    const std::pair<std::string_view, const std::optional<std::string>*> parts[] = {
        {ab::key::Street, &street}, {ab::key::City, &city},       {ab::key::State, &state},
        {ab::key::ZIP, &zip},       {ab::key::Country, &country}, {ab::key::CountryCode, &code}};
    for (const auto& [k, v] : parts)
        if (*v)
            d[std::string(k)] = Value(**v);
    return d;
}

Value::Dictionary ABContact::smsWithService(const std::optional<std::string>& service,
                                            const std::optional<std::string>& user) {
    Value::Dictionary d;
    if (service)
        d[std::string(ab::key::Service)] = Value(*service);
    if (user)
        d[std::string(ab::key::Username)] = Value(*user);
    return d;
}

std::string ABContact::normalizeLabel(std::string_view label) {
    // Matching ignores ASCII case, so "IPhone" also becomes "iPhone"; an unknown label comes back
    // unchanged, in its own case and not localized.
    static const std::pair<std::string_view, std::string_view> known[] = {
        {"_$!<mobile>!$_", "mobile"},    {"iphone", "iPhone"},       {"_$!<home>!$_", "home"},
        {"_$!<work>!$_", "work"},        {"_$!<main>!$_", "main"},   {"_$!<homefax>!$_", "home fax"},
        {"_$!<workfax>!$_", "work fax"}, {"_$!<pager>!$_", "pager"}, {"_$!<other>!$_", "other"},
    };
    const auto lower = lowerAscii(label);
    for (const auto& [stored, shown] : known)
        if (lower == stored)
            return platform::foundation::localizedString(shown);
    return std::string(label);
}

bool ABContact::removeSelfFromAddressBook(Error* error) {
    const auto book = ab::AddressBook::create(error);
    if (!book)
        return false;
    // The person is looked up again by id in the freshly opened book and removed, then the book is
    // saved; the call returns false at the first step that fails.
    const auto mine = book->personWithRecordID(recordID());
    if (!book->removeRecord(mine, error))
        return false;
    return book->save(error);
}

std::optional<std::string> ABContact::getRecordString(ab::PropertyID property) const {
    const auto v = record_->value(property);
    // An unset property and one holding a non-string both give nullopt.
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

std::optional<Value::Date> ABContact::getRecordDate(ab::PropertyID property) const {
    const auto v = record_->value(property);
    if (!v || !v->isDate())
        return std::nullopt;
    return v->asDate();
}

std::optional<std::string> ABContact::compositeName() const {
    auto name = record_->compositeName();
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<ABContact::Values> ABContact::arrayForProperty(ab::PropertyID property) const {
    return arrayForProperty(property, *record_);
}

std::vector<std::string> ABContact::labelsForProperty(ab::PropertyID property) const {
    std::vector<std::string> labels;
    if (const auto multi = record_->multiValue(property))
        for (const auto& entry : multi->entries)
            labels.push_back(entry.label.value_or(std::string()));
    return labels;
}

ABContact::Dictionaries ABContact::dictionaryArrayForProperty(ab::PropertyID property) const {
    Dictionaries out;
    const auto values = arrayForProperty(property);
    if (!values)
        return out;
    const auto labels = labelsForProperty(property);
    // Values and labels are paired by index, stopping at the shorter list, so no index runs past
    // either one.
    for (std::size_t i = 0; i < std::min(values->size(), labels.size()); ++i)
        out.push_back(dictionaryWithValue((*values)[i], labels[i]));
    return out;
}

std::string ABContact::contactName() const {
    const auto text = [](const std::optional<std::string>& v) { return v.value_or(std::string()); };
    const auto first = text(firstname()), last = text(lastname()), pre = text(prefix()),
               nick = text(nickname()), suf = text(suffix()), org = text(organization());
    std::string name;
    // Prefix, first name, quoted nickname and last name appear only when a first or last name
    // exists. For example, prefix P, first F, nickname N, last L and organization O give P F "N" L
    // O before trimming.
    if (!first.empty() || !last.empty()) {
        if (!pre.empty())
            name += pre + " ";
        if (!first.empty())
            name += first + " ";
        if (!nick.empty())
            name += "\"" + nick + "\" ";
        name += last;
    }
    // With no name, the suffix is dropped and only a space comes before the organization; with a
    // name and suffix S, ", S " is inserted instead.
    if (!suf.empty() && !name.empty())
        name += ", " + suf + " ";
    else
        name += " ";
    name += org;
    return StringUtil::trimNewLine(name);
}

std::string ABContact::phonenumbers() const {
    return joined(phoneArray());
}
std::string ABContact::emailaddresses() const {
    return joined(emailArray());
}
std::string ABContact::urls() const {
    return joined(urlArray());
}

std::string ABContact::ToXMLString() const {
    std::string xml = "<contact>";
    // Single-valued fields become one element each, in this order; unset ones are left out.
    const std::pair<const char*, std::optional<std::string>> texts[] = {
        {"firstName", firstname()},
        {"middleName", middlename()},
        {"lastName", lastname()},
        {"prefix", prefix()},
        {"suffix", suffix()},
        {"nickname", nickname()},
        {"firstnamephonetic", firstnamephonetic()},
        {"middlenamephonetic", middlenamephonetic()},
        {"lastnamephonetic", lastnamephonetic()},
        {"organization", organization()},
        {"jobtitle", jobtitle()},
        {"department", department()},
        {"note", note()},
    };
    for (const auto& [tag, value] : texts)
        if (value)
            xml += std::string("<") + tag + ">" + xmlEscaped(*value) + "</" + tag + ">";
    if (const auto b = birthday())
        xml += "<birthday>" + xmlEscaped(dateText(*b)) + "</birthday>";
    const std::tuple<ab::PropertyID, const char*, const char*> multis[] = {
        {ab::property::Phone, "phones", "phone"},
        {ab::property::Email, "emails", "email"},
        {ab::property::URL, "urls", "url"},
        {ab::property::RelatedNames, "relatedNames", "relatedName"},
        {ab::property::Date, "dates", "date"},
        {ab::property::Address, "addresses", "address"},
        {ab::property::InstantMessage, "smses", "sms"},
    };
    // Each multi-valued property becomes a wrapper element holding one element per value, with its
    // label, markers removed, in a type attribute; unset or empty properties write nothing.
    for (const auto& [property, wrapper, element] : multis) {
        const auto values = arrayForProperty(property);
        if (!values || values->empty())
            continue;
        const auto labels = labelsForProperty(property);
        xml += std::string("<") + wrapper + ">";
        for (std::size_t i = 0; i < values->size(); ++i) {
            // A value without a matching label gets an empty type attribute.
            const auto label = i < labels.size() ? withoutMarkers(labels[i]) : std::string();
            xml += std::string("<") + element + " type=\"" + xmlEscaped(label) + "\">" +
                   valueText((*values)[i]) + "</" + element + ">";
        }
        xml += std::string("</") + wrapper + ">";
    }
    return xml + "</contact>";
}

bool ABContact::setString(const std::optional<std::string>& value, ab::PropertyID property) {
    Error error;
    // A nullopt value removes the property instead of setting it.
    const bool ok =
        value ? record_->setValue(property, Value(*value), &error) : record_->removeValue(property, &error);
    if (!ok)
        logError(error);
    return ok;
}

bool ABContact::setDate(const std::optional<Value::Date>& value, ab::PropertyID property) {
    Error error;
    const bool ok =
        value ? record_->setValue(property, Value(*value), &error) : record_->removeValue(property, &error);
    if (!ok)
        logError(error);
    return ok;
}

bool ABContact::setMulti(const ab::MultiValue& value, ab::PropertyID property) {
    Error error;
    const bool ok = record_->setMultiValue(property, value, &error);
    if (!ok)
        logError(error);
    return ok;
}

ab::MultiValue ABContact::createMultiValueFromArray(const Dictionaries& entries, ab::PropertyType type) {
    ab::MultiValue multi(type);
    for (const auto& entry : entries) {
        const auto value = entry.find(std::string(kValueKey));
        const auto label = entry.find(std::string(kLabelKey));
        std::optional<std::string> labelText;
        // An entry lacking the value key adds a null Value, and a missing label is passed as
        // nullopt, so each dictionary yields one entry and the order is kept.
        if (label != entry.end())
            labelText = label->second.asString();
        multi.add(value != entry.end() ? value->second : Value(), labelText);
    }
    return multi;
}

// Each setter builds a multi-value of the type its property stores: strings for emails, phones,
// URLs and related names, dates for dates, and dictionaries for addresses and messaging accounts.
bool ABContact::setEmailDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiString), ab::property::Email);
}
bool ABContact::setPhoneDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiString), ab::property::Phone);
}
bool ABContact::setUrlDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiString), ab::property::URL);
}
bool ABContact::setRelatedNameDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiString), ab::property::RelatedNames);
}
bool ABContact::setDateDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiDateTime), ab::property::Date);
}
bool ABContact::setAddressDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiDictionary), ab::property::Address);
}
bool ABContact::setSmsDictionaries(const Dictionaries& d) {
    return setMulti(createMultiValueFromArray(d, ab::PropertyType::MultiDictionary),
                    ab::property::InstantMessage);
}

std::shared_ptr<platform::graphics::Image> ABContact::image() const {
    const auto data = imageData();
    // When no picture is stored, nullptr is returned.
    return data ? platform::graphics::Image::fromData(*data) : nullptr;
}

std::optional<ab::Bytes> ABContact::imageData() const {
    return record_->imageData(ab::ImageFormat::OriginalSize);
}

std::shared_ptr<platform::graphics::Image> ABContact::thumb() const {
    const auto data = thumbData();
    return data ? platform::graphics::Image::fromData(*data) : nullptr;
}

std::optional<ab::Bytes> ABContact::thumbData() const {
    return record_->imageData(ab::ImageFormat::Thumbnail);
}

bool ABContact::setImage(const std::shared_ptr<platform::graphics::Image>& image) {
    Error error;
    bool ok = true;
    // A null image removes the picture only when one exists; when none exists, nothing changes and
    // the call succeeds.
    if (!image) {
        if (record_->hasImageData())
            ok = record_->removeImageData(&error);
    } else {
        // Any image is stored re-encoded as PNG, whatever format it came in.
        ok = record_->setImageData(image->encodePNG(), &error);
    }
    if (!ok)
        logError(error);
    return ok;
}

bool ABContact::setImageData(const std::optional<ab::Bytes>& data) {
    if (!data)
        return setImage(nullptr);
    const auto image = platform::graphics::Image::fromData(*data);
    // Bytes from which no image is made are refused with a wrong-type error logged, and the stored
    // picture stays as it was.
    if (!image) {
        logError(
            Error::make(std::string(ab::kErrorDomain), ab::kErrorWrongType, "picture data is not an image"));
        return false;
    }
    return setImage(image);
}

} // namespace vx
