/*
 * Wraps one address-book record behind typed accessors. Most named getters and setters are
 * one-line forwards to a few general methods keyed by a property identifier: getRecordString,
 * getRecordDate, arrayForProperty, labelsForProperty, dictionaryArrayForProperty, setString and
 * setDate. Static helpers describe properties and build the entry dictionaries and multi-values
 * the dictionary setters work with. The only instance state is the record handle, so every
 * accessor reads or writes through it and the class caches nothing between calls.
 */
#pragma once

#include "platform/addressbook/AddressBook.hpp"
#include "platform/graphics/Image.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

namespace ab = platform::addressbook;

// One person of the address book read and written in the system's terms: single texts and dates as
// plain values, multi-valued properties as a list of values beside a list of labels of the same
// length ("" for a missing label), or as dictionaries with the keys "value" and "label".
class ABContact {
public:
    using Value = platform::foundation::Value;
    using Values = std::vector<Value>;
    using Dictionaries = std::vector<Value::Dictionary>;

    // Key of an entry's value in the entry dictionaries this class reads and writes; kLabelKey is
    // its partner for the entry's label.
    static constexpr std::string_view kValueKey = "value";
    static constexpr std::string_view kLabelKey = "label";

    // Takes the handle as given with no check. The inline accessors below dereference it, so it
    // must not be empty.
    explicit ABContact(ab::RecordRef record);
    // ABGroup::members calls this for each member record and stores whatever it returns without
    // checking for empty.
    static std::shared_ptr<ABContact> contactWithRecord(ab::RecordRef record);
    // The person with that identifier in a newly opened book; empty when there is none.
    static std::shared_ptr<ABContact> contactWithRecordID(ab::RecordID id);
    // A new empty person of no book.
    static std::shared_ptr<ABContact> contact();

    // ABGroup::addMember and removeMember pass this handle to the group record, so the contact is
    // identified by its record and not by this wrapper.
    const ab::RecordRef& record() const { return record_; }

    // ---- Property facts ------------------------------------------------------------------------
    static std::string localizedPropertyName(ab::PropertyID property);
    static ab::PropertyType propertyType(ab::PropertyID property);
    static std::string propertyTypeString(ab::PropertyID property);
    static std::optional<std::string> propertyString(ab::PropertyID property);
    static bool propertyIsMultivalue(ab::PropertyID property);
    // Static overload of the member arrayForProperty that reads from any record passed in rather
    // than from this contact's own.
    static std::optional<Values> arrayForProperty(ab::PropertyID property, const ab::Record& record);
    static std::optional<Value> objectForProperty(ab::PropertyID property, const ab::Record& record);
    // Builds a single entry dictionary from an optional value and label, the element type of the
    // Dictionaries that the set...Dictionaries setters take.
    static Value::Dictionary dictionaryWithValue(const std::optional<Value>& value,
                                                 const std::optional<std::string>& label);
    // Builds an address entry from six optional parts, each of which may be absent.
    static Value::Dictionary
    addressWithStreet(const std::optional<std::string>& street, const std::optional<std::string>& city,
                      const std::optional<std::string>& state, const std::optional<std::string>& zip,
                      const std::optional<std::string>& country, const std::optional<std::string>& code);
    // Builds an entry for the instant-message property from an optional service and user.
    static Value::Dictionary smsWithService(const std::optional<std::string>& service,
                                            const std::optional<std::string>& user);
    // Standard labels in the words a person reads ("_$!<Mobile>!$_" -> "mobile"); others unchanged.
    static std::string normalizeLabel(std::string_view label);

    // ---- Record ----------------------------------------------------------------------------------
    ab::RecordID recordID() const { return record_->recordID(); }
    // Like the other inline record accessors, this forwards to record_ and needs a non-empty
    // handle.
    ab::RecordType recordType() const { return record_->recordType(); }
    bool isPerson() const { return record_->isPerson(); }
    // Removes the person from a newly opened book and saves it.
    bool removeSelfFromAddressBook(platform::foundation::Error* error = nullptr);

    // ---- Single values ---------------------------------------------------------------------------
    std::optional<std::string> getRecordString(ab::PropertyID property) const;
    // The general date reader behind birthday, creationDate and modificationDate.
    std::optional<Value::Date> getRecordDate(ab::PropertyID property) const;
    // Each named string getter forwards to getRecordString with its own property, so all of them
    // share its result for absent or non-text values. A new field only needs another forward of
    // the same kind.
    std::optional<std::string> firstname() const { return getRecordString(ab::property::FirstName); }
    std::optional<std::string> lastname() const { return getRecordString(ab::property::LastName); }
    std::optional<std::string> middlename() const { return getRecordString(ab::property::MiddleName); }
    std::optional<std::string> prefix() const { return getRecordString(ab::property::Prefix); }
    std::optional<std::string> suffix() const { return getRecordString(ab::property::Suffix); }
    std::optional<std::string> nickname() const { return getRecordString(ab::property::Nickname); }
    std::optional<std::string> firstnamephonetic() const {
        return getRecordString(ab::property::FirstNamePhonetic);
    }
    std::optional<std::string> lastnamephonetic() const {
        return getRecordString(ab::property::LastNamePhonetic);
    }
    std::optional<std::string> middlenamephonetic() const {
        return getRecordString(ab::property::MiddleNamePhonetic);
    }
    std::optional<std::string> organization() const { return getRecordString(ab::property::Organization); }
    std::optional<std::string> jobtitle() const { return getRecordString(ab::property::JobTitle); }
    std::optional<std::string> department() const { return getRecordString(ab::property::Department); }
    std::optional<std::string> note() const { return getRecordString(ab::property::Note); }
    std::optional<std::string> compositeName() const;
    // All three date getters go through getRecordDate; creationDate and modificationDate have no
    // setter in this class.
    std::optional<Value::Date> birthday() const { return getRecordDate(ab::property::Birthday); }
    std::optional<Value::Date> creationDate() const { return getRecordDate(ab::property::CreationDate); }
    std::optional<Value::Date> modificationDate() const {
        return getRecordDate(ab::property::ModificationDate);
    }

    // ---- Multi-valued properties -------------------------------------------------------------
    std::optional<Values> arrayForProperty(ab::PropertyID property) const;
    // Returns a plain vector where arrayForProperty returns an optional. Pair it with
    // arrayForProperty for the same property when both values and labels are needed.
    std::vector<std::string> labelsForProperty(ab::PropertyID property) const;
    // Each array and labels pair here reads the same property identifier, so the two lists
    // describe the same entries.
    std::optional<Values> emailArray() const { return arrayForProperty(ab::property::Email); }
    std::vector<std::string> emailLabels() const { return labelsForProperty(ab::property::Email); }
    std::optional<Values> phoneArray() const { return arrayForProperty(ab::property::Phone); }
    std::vector<std::string> phoneLabels() const { return labelsForProperty(ab::property::Phone); }
    std::optional<Values> addressArray() const { return arrayForProperty(ab::property::Address); }
    std::vector<std::string> addressLabels() const { return labelsForProperty(ab::property::Address); }
    std::optional<Values> urlArray() const { return arrayForProperty(ab::property::URL); }
    std::vector<std::string> urlLabels() const { return labelsForProperty(ab::property::URL); }
    // smsArray and smsLabels read the InstantMessage property.
    std::optional<Values> smsArray() const { return arrayForProperty(ab::property::InstantMessage); }
    std::vector<std::string> smsLabels() const { return labelsForProperty(ab::property::InstantMessage); }
    // anniversaryArray and dateArray both read ab::property::Date and return the same data; the
    // two label getters likewise match.
    std::optional<Values> anniversaryArray() const { return arrayForProperty(ab::property::Date); }
    std::vector<std::string> anniversaryLabels() const { return labelsForProperty(ab::property::Date); }
    std::optional<Values> dateArray() const { return arrayForProperty(ab::property::Date); }
    std::vector<std::string> dateLabels() const { return labelsForProperty(ab::property::Date); }
    std::optional<Values> relatedNameArray() const { return arrayForProperty(ab::property::RelatedNames); }
    std::vector<std::string> relatedNameLabels() const {
        return labelsForProperty(ab::property::RelatedNames);
    }

    // Returns a plain vector, unlike the optional of arrayForProperty. A caller that must tell an
    // absent property from one with no entries should use arrayForProperty.
    Dictionaries dictionaryArrayForProperty(ab::PropertyID property) const;
    Dictionaries emailDictionaries() const { return dictionaryArrayForProperty(ab::property::Email); }
    Dictionaries phoneDictionaries() const { return dictionaryArrayForProperty(ab::property::Phone); }
    Dictionaries relatedNameDictionaries() const {
        return dictionaryArrayForProperty(ab::property::RelatedNames);
    }
    Dictionaries urlDictionaries() const { return dictionaryArrayForProperty(ab::property::URL); }
    // Reads the same Date property that anniversaryArray and dateArray read.
    Dictionaries dateDictionaries() const { return dictionaryArrayForProperty(ab::property::Date); }
    Dictionaries addressDictionaries() const { return dictionaryArrayForProperty(ab::property::Address); }
    Dictionaries smsDictionaries() const { return dictionaryArrayForProperty(ab::property::InstantMessage); }

    // ---- Derived texts ---------------------------------------------------------------------------
    std::string contactName() const;
    std::string phonenumbers() const;
    std::string emailaddresses() const;
    std::string urls() const;
    // The person as XML; every value and label is escaped.
    std::string ToXMLString() const;

    // ---- Setters (false and a log line "Error: ..." on failure) ----------------------------------
    bool setString(const std::optional<std::string>& value, ab::PropertyID property);
    // The general date writer; setBirthday is its only named forward here.
    bool setDate(const std::optional<Value::Date>& value, ab::PropertyID property);
    // Takes a ready-made MultiValue, which createMultiValueFromArray can build from entry
    // dictionaries.
    bool setMulti(const ab::MultiValue& value, ab::PropertyID property);
    // Each named setter passes its argument straight to setString with its property, so its result
    // and failure logging are those of setString.
    bool setFirstname(const std::optional<std::string>& v) { return setString(v, ab::property::FirstName); }
    bool setLastname(const std::optional<std::string>& v) { return setString(v, ab::property::LastName); }
    bool setMiddlename(const std::optional<std::string>& v) { return setString(v, ab::property::MiddleName); }
    bool setPrefix(const std::optional<std::string>& v) { return setString(v, ab::property::Prefix); }
    bool setSuffix(const std::optional<std::string>& v) { return setString(v, ab::property::Suffix); }
    bool setNickname(const std::optional<std::string>& v) { return setString(v, ab::property::Nickname); }
    bool setFirstnamephonetic(const std::optional<std::string>& v) {
        return setString(v, ab::property::FirstNamePhonetic);
    }
    bool setLastnamephonetic(const std::optional<std::string>& v) {
        return setString(v, ab::property::LastNamePhonetic);
    }
    bool setMiddlenamephonetic(const std::optional<std::string>& v) {
        return setString(v, ab::property::MiddleNamePhonetic);
    }
    bool setOrganization(const std::optional<std::string>& v) {
        return setString(v, ab::property::Organization);
    }
    bool setJobtitle(const std::optional<std::string>& v) { return setString(v, ab::property::JobTitle); }
    bool setDepartment(const std::optional<std::string>& v) { return setString(v, ab::property::Department); }
    bool setNote(const std::optional<std::string>& v) { return setString(v, ab::property::Note); }
    // Birthday is the only date with a named setter; the creation and modification dates are
    // read-only through this class.
    bool setBirthday(const std::optional<Value::Date>& v) { return setDate(v, ab::property::Birthday); }

    // Static: it needs the property type passed in because it has no record to ask, and
    // propertyType can supply it.
    static ab::MultiValue createMultiValueFromArray(const Dictionaries& entries, ab::PropertyType type);
    // The dictionary setters mirror the dictionary getters: the same properties, with entries in
    // the same dictionary shape.
    bool setEmailDictionaries(const Dictionaries& d);
    bool setPhoneDictionaries(const Dictionaries& d);
    bool setUrlDictionaries(const Dictionaries& d);
    bool setRelatedNameDictionaries(const Dictionaries& d);
    bool setDateDictionaries(const Dictionaries& d);
    bool setAddressDictionaries(const Dictionaries& d);
    bool setSmsDictionaries(const Dictionaries& d);

    // ---- Pictures ----------------------------------------------------------------------------
    std::shared_ptr<platform::graphics::Image> image() const;
    // Raw bytes of the picture; image() returns the same picture as an Image object.
    std::optional<ab::Bytes> imageData() const;
    // The thumbnail has getters of its own, but the setters below write only the main picture.
    std::shared_ptr<platform::graphics::Image> thumb() const;
    std::optional<ab::Bytes> thumbData() const;
    // Stored as PNG; an empty image removes the picture.
    bool setImage(const std::shared_ptr<platform::graphics::Image>& image);
    bool setImageData(const std::optional<ab::Bytes>& data);
    // Forwards to setImage, so setting a thumbnail replaces the main picture. No separate
    // thumbnail is written through this class.
    bool setThumb(const std::shared_ptr<platform::graphics::Image>& image) { return setImage(image); }
    // Forwards to setImageData, with the same effect on the main picture as setThumb.
    bool setThumbData(const std::optional<ab::Bytes>& data) { return setImageData(data); }

private:
    // The only state of the class; every inline accessor dereferences it.
    ab::RecordRef record_;
};

} // namespace vx
