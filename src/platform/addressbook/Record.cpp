/*
 * Holds one person or group: single values, multi-values, a picture with its thumbnail, and group
 * members, all under one mutex. Setters first check that the property suits the record's kind and
 * the value suits the property, then store the value and call touch. A picture passes size,
 * signature and header checks before a JPEG thumbnail is made, and only then are both stored, with
 * imageDirty_ set. Until a picture is set or removed, picture reads fall back to the SQLite
 * connection store_, looked up by record id.
 */
#include "platform/addressbook/Record.hpp"

#include "platform/graphics/Image.hpp"

#include <sqlite3.h>
#include <vips/vips8>

#include <algorithm>
#include <initializer_list>

namespace vx::platform::addressbook {

namespace {

// Pictures come from other devices: only the formats a contact picture is sent in reach the
// decoder (not PDF, SVG or the other formats it could also read), and only up to a sane size.
bool isPictureFormat(const Bytes& data) {
    // The lambda fails when the data is shorter than the signature, so empty data matches none of
    // the three.
    const auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
        return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
    };
    return startsWith({0xFF, 0xD8, 0xFF}) || startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
           startsWith({'G', 'I', 'F', '8'});
}

enum class HeaderCheck { Fits, TooLarge, Unreadable };

// Width times height is computed in 64 bits, so a 70000×70000 header gives 4.9e9 instead of
// overflowing. vips_error_clear empties the library's error buffer, so this failure's text does
// not carry into later messages.
HeaderCheck checkHeader(const Bytes& data) {
    graphics::ensureVips();
    try {
        // Only the header is read here; pixels are decoded later, once the size is known to fit.
        const auto header = vips::VImage::new_from_buffer(data.data(), data.size(), "");
        const auto pixels = std::uint64_t(header.width()) * std::uint64_t(header.height());
        return pixels > Record::kMaxImagePixels ? HeaderCheck::TooLarge : HeaderCheck::Fits;
    } catch (const vips::VError&) {
        vips_error_clear();
        return HeaderCheck::Unreadable;
    }
}

// The longest side is scaled down to kThumbnailSide and the other side keeps the ratio, rounded to
// nearest. With a side of 256, a 1000×1 image scales by 0.256 to 256×0.756, which truncates to 0;
// std::max raises that to 1.
std::optional<Bytes> makeThumbnail(const Bytes& data) {
    const auto image = graphics::Image::fromData(data);
    if (!image)
        return std::nullopt;
    auto upright = image->upright();
    const int w = upright->pixelWidth();
    const int h = upright->pixelHeight();
    const int longest = std::max(w, h);
    if (longest > Record::kThumbnailSide) {
        const double scale = double(Record::kThumbnailSide) / longest;
        upright = upright->resized(std::max(1, int(w * scale + 0.5)), std::max(1, int(h * scale + 0.5)));
    }
    if (!upright)
        return std::nullopt;
    // The encoder runs at quality 85. An empty result becomes nullopt, which setImageData reports
    // as not an image.
    auto jpeg = upright->encodeJPEG(85);
    if (jpeg.empty())
        return std::nullopt;
    return jpeg;
}

} // namespace

std::shared_ptr<Record> Record::createPerson() {
    return std::shared_ptr<Record>(new Record(RecordType::Person));
}
std::shared_ptr<Record> Record::createGroup() {
    return std::shared_ptr<Record>(new Record(RecordType::Group));
}

RecordID Record::recordID() const {
    std::lock_guard lock(mutex_);
    return id_;
}

// GroupName belongs only to groups, and every other known property belongs only to persons. So
// FirstName on a group fails, and so does GroupName on a person.
bool Record::belongsHere(PropertyID property, Error* error) const {
    const auto type = propertyTypeOf(property);
    if (type == PropertyType::Invalid)
        return fail(error, kErrorOperationNotPermitted, "unknown property");
    if ((property == property::GroupName) != (type_ == RecordType::Group))
        return fail(error, kErrorOperationNotPermitted, "property does not belong to this kind of record");
    return true;
}

std::optional<Value> Record::value(PropertyID property) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(property);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::optional<MultiValue> Record::multiValue(PropertyID property) const {
    std::lock_guard lock(mutex_);
    const auto it = multiValues_.find(property);
    if (it == multiValues_.end())
        return std::nullopt;
    return it->second;
}

// Multi kinds are refused here and must go through setMultiValue. Checks run before the lock is
// taken, so a rejected value leaves the record untouched.
bool Record::setValue(PropertyID property, const Value& value, Error* error) {
    if (!belongsHere(property, error))
        return false;
    const auto type = propertyTypeOf(property);
    if (isMultiValueType(type) || !valueFitsType(value, type))
        return fail(error, kErrorWrongType, "value is not of the property's kind");
    std::lock_guard lock(mutex_);
    values_[property] = value;
    touch();
    return true;
}

bool Record::setMultiValue(PropertyID property, const MultiValue& value, Error* error) {
    if (!belongsHere(property, error))
        return false;
    const auto type = propertyTypeOf(property);
    // The MultiValue's own type must equal the property's kind. A default-constructed MultiString
    // given for Address fails even when it has no entries.
    if (!isMultiValueType(type) || value.type != type)
        return fail(error, kErrorWrongType, "multi-value is not of the property's kind");
    for (const auto& entry : value.entries)
        if (!valueFitsType(entry.value, type))
            return fail(error, kErrorWrongType, "multi-value entry is not of the property's kind");
    std::lock_guard lock(mutex_);
    // An empty multi-value is erased rather than stored, so multiValue then returns nullopt.
    if (value.entries.empty())
        multiValues_.erase(property);
    else
        multiValues_.insert_or_assign(property, value);
    touch();
    return true;
}

// Both maps are cleared, since the property could be single or multi. The call succeeds and
// touches even when nothing was set.
bool Record::removeValue(PropertyID property, Error* error) {
    if (!belongsHere(property, error))
        return false;
    std::lock_guard lock(mutex_);
    values_.erase(property);
    multiValues_.erase(property);
    touch();
    return true;
}

// Nonempty parts are joined with single spaces. Prefix "Dr.", FirstName "Ann" and LastName "Lee"
// give "Dr. Ann Lee". A person with no name parts falls back to Organization, and a group uses
// GroupName.
std::string Record::compositeName() const {
    std::lock_guard lock(mutex_);
    auto text = [&](PropertyID p) {
        const auto it = values_.find(p);
        return it == values_.end() ? std::string() : it->second.asString();
    };
    if (type_ == RecordType::Group)
        return text(property::GroupName);
    std::string name;
    for (const auto p : {property::Prefix, property::FirstName, property::MiddleName, property::LastName,
                         property::Suffix}) {
        const auto part = text(p);
        if (part.empty())
            continue;
        if (!name.empty())
            name += ' ';
        name += part;
    }
    return name.empty() ? text(property::Organization) : name;
}

// Once the picture is set or removed in memory, or held in image_, that state wins; otherwise the
// storedImage_ flag answers.
bool Record::hasImageData() const {
    std::lock_guard lock(mutex_);
    if (imageDirty_ || image_)
        return image_.has_value();
    return storedImage_;
}

// Without an in-memory picture, the thumbnail or original column is read from the image table by
// id_ on each call, and the result is not kept. A NULL blob gives empty Bytes. No row or a failed
// prepare gives nullopt.
std::optional<Bytes> Record::imageData(ImageFormat format) const {
    std::lock_guard lock(mutex_);
    if (imageDirty_ || image_)
        return format == ImageFormat::Thumbnail ? thumbnail_ : image_;
    if (!storedImage_ || !store_)
        return std::nullopt;
    sqlite3_stmt* st = nullptr;
    const char* sql = format == ImageFormat::Thumbnail ? "SELECT thumbnail FROM image WHERE record = ?"
                                                       : "SELECT original FROM image WHERE record = ?";
    std::optional<Bytes> data;
    if (sqlite3_prepare_v2(store_.get(), sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(st, 1, id_) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
        data = p ? Bytes(p, p + sqlite3_column_bytes(st, 0)) : Bytes();
    }
    sqlite3_finalize(st);
    return data;
}

// Cheap checks run first, so the decoder only sees data of an accepted signature and size. The
// header pixel check precedes the full decode in makeThumbnail. State changes only after every
// check passes, so a failure keeps the previous picture.
bool Record::setImageData(const Bytes& data, Error* error) {
    if (type_ != RecordType::Person)
        return fail(error, kErrorOperationNotPermitted, "only persons have pictures");
    if (data.size() > kMaxImageBytes)
        return fail(error, kErrorTooLarge, "picture is larger than 16 MiB");
    if (!isPictureFormat(data))
        return fail(error, kErrorWrongType, "picture data is not a JPEG, PNG or GIF image");
    switch (checkHeader(data)) {
    case HeaderCheck::TooLarge:
        return fail(error, kErrorTooLarge, "picture has more than 40 million pixels");
    case HeaderCheck::Unreadable:
        return fail(error, kErrorWrongType, "picture data is not an image");
    case HeaderCheck::Fits:
        break;
    }
    auto thumbnail = makeThumbnail(data);
    if (!thumbnail)
        return fail(error, kErrorWrongType, "picture data is not an image");
    std::lock_guard lock(mutex_);
    image_ = data;
    thumbnail_ = std::move(thumbnail);
    imageDirty_ = true;
    touch();
    return true;
}

// Marking the record dirty with no image makes hasImageData false and imageData nullopt even while
// a stored picture exists.
bool Record::removeImageData(Error* error) {
    if (type_ != RecordType::Person)
        return fail(error, kErrorOperationNotPermitted, "only persons have pictures");
    std::lock_guard lock(mutex_);
    image_.reset();
    thumbnail_.reset();
    imageDirty_ = true;
    touch();
    return true;
}

std::vector<std::shared_ptr<Record>> Record::members() const {
    std::lock_guard lock(mutex_);
    return members_;
}

// Membership compares pointers, so adding the same record again returns true without touching. Two
// distinct records with equal names both join.
bool Record::addMember(const std::shared_ptr<Record>& person, Error* error) {
    if (type_ != RecordType::Group || !person || !person->isPerson())
        return fail(error, kErrorOperationNotPermitted, "only persons join groups");
    std::lock_guard lock(mutex_);
    if (std::find(members_.begin(), members_.end(), person) == members_.end()) {
        members_.push_back(person);
        touch();
    }
    return true;
}

// Unlike addMember, an absent member is an error. The person's kind is not checked here.
bool Record::removeMember(const std::shared_ptr<Record>& person, Error* error) {
    if (type_ != RecordType::Group || !person)
        return fail(error, kErrorOperationNotPermitted, "only groups have members");
    std::lock_guard lock(mutex_);
    const auto it = std::find(members_.begin(), members_.end(), person);
    if (it == members_.end())
        return fail(error, kErrorOperationNotPermitted, "not a member");
    members_.erase(it);
    touch();
    return true;
}

} // namespace vx::platform::addressbook
