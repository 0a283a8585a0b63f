#pragma once

#include "platform/addressbook/AddressBookTypes.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vx::platform::addressbook {

class AddressBook;

enum class ImageFormat { Thumbnail, OriginalSize };

// A person or a group. Changes are kept on the record and reach the store when the book that
// holds it is saved; a record not yet added to a book has no identifier.
class Record {
public:
    static std::shared_ptr<Record> createPerson();
    static std::shared_ptr<Record> createGroup();

    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    RecordID recordID() const;
    RecordType recordType() const { return type_; }
    bool isPerson() const { return type_ == RecordType::Person; }

    // Single values (texts, dates, the kind number); none when unset.
    std::optional<Value> value(PropertyID property) const;
    // Multi-valued properties; none when unset.
    std::optional<MultiValue> multiValue(PropertyID property) const;

    // False, with the reason in `error`, when the property does not belong to this record's kind or
    // the value is not of the property's kind. An empty multi-value removes the property.
    bool setValue(PropertyID property, const Value& value, Error* error = nullptr);
    bool setMultiValue(PropertyID property, const MultiValue& value, Error* error = nullptr);
    bool removeValue(PropertyID property, Error* error = nullptr);

    // Prefix, first, middle, last name and suffix joined by blanks, else the organization; for a
    // group its name. Empty when there is none of them.
    std::string compositeName() const;

    // Pictures: the bytes as given, and a JPEG thumbnail made from them. Setting refuses bytes that
    // are no JPEG, PNG or GIF image, larger than kMaxImageBytes or of more than kMaxImagePixels.
    bool hasImageData() const;
    std::optional<Bytes> imageData(ImageFormat format = ImageFormat::OriginalSize) const;
    bool setImageData(const Bytes& data, Error* error = nullptr);
    bool removeImageData(Error* error = nullptr);
    static constexpr std::size_t kMaxImageBytes = 16u * 1024u * 1024u;
    static constexpr std::uint64_t kMaxImagePixels = 40'000'000;
    static constexpr int kThumbnailSide = 320;

    // Group members (groups only); persons are held by the group until it is saved.
    std::vector<std::shared_ptr<Record>> members() const;
    bool addMember(const std::shared_ptr<Record>& person, Error* error = nullptr);
    bool removeMember(const std::shared_ptr<Record>& person, Error* error = nullptr);

private:
    friend class AddressBook;
    explicit Record(RecordType type) : type_(type) {}
    bool belongsHere(PropertyID property, Error* error) const;
    void touch() { dirty_ = true; }

    const RecordType type_;
    mutable std::mutex mutex_;
    RecordID id_ = kInvalidRecordID;
    std::uint64_t book_ = 0; // serial of the book holding the record; 0 for none
    bool dirty_ = false;
    std::map<PropertyID, Value> values_;
    std::map<PropertyID, MultiValue> multiValues_;
    std::optional<Bytes> image_;
    std::optional<Bytes> thumbnail_;
    bool imageDirty_ = false;  // the picture in memory replaces the stored one at the next save
    bool storedImage_ = false; // the store holds a picture for this record
    std::shared_ptr<sqlite3> store_;
    std::vector<std::shared_ptr<Record>> members_;
};

using RecordRef = std::shared_ptr<Record>;

} // namespace vx::platform::addressbook
