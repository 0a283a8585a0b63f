/*
 * Converts between Value trees and libplist node trees, and through them to and from XML or binary
 * property-list bytes and files. Reading parses bytes into a libplist root, which a PlistPtr frees
 * after fromPlist has copied it into Values. Writing builds a node tree with toPlist and renders
 * it as XML. Both XML directions run under ClassicNumbers. The typed accessors never throw: a
 * wrong kind yields zero, false, the epoch or a shared empty container.
 */
#include "platform/foundation/Value.hpp"

#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/NumberText.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace vx::platform::foundation {
namespace {
// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kReferenceEpoch = 978307200;

// Lets a PlistPtr release a root node and every child under it through plist_free.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Returns a new node the caller must free, recursing through containers. Null yields nullptr, and
// containers skip any member that yields nullptr, so null members drop out of the output.
plist_t toPlist(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return nullptr;
    case Value::Kind::Dictionary: {
        plist_t dict = plist_new_dict();
        for (const auto& [key, member] : value.asDictionary()) {
            if (plist_t node = toPlist(member))
                plist_dict_set_item(dict, key.c_str(), node);
        }
        return dict;
    }
    case Value::Kind::Array: {
        plist_t array = plist_new_array();
        for (const Value& member : value.asArray()) {
            if (plist_t node = toPlist(member))
                plist_array_append_item(array, node);
        }
        return array;
    }
    case Value::Kind::String:
        return plist_new_string(value.asString().c_str());
    case Value::Kind::Integer:
        // libplist keeps 64-bit integers in an unsigned node and writes them back as signed.
        return plist_new_uint(static_cast<std::uint64_t>(value.asInteger()));
    case Value::Kind::Real:
        return plist_new_real(value.asReal());
    case Value::Kind::Boolean:
        return plist_new_bool(value.asBool() ? 1 : 0);
    case Value::Kind::Date: {
        // Flooring splits the time into whole seconds and a non-negative microsecond part. Unix
        // 978307201.5 s gives 1 s past the reference and 500000 µs. A time 0.25 s before the
        // reference gives -1 s and 750000 µs.
        auto sinceUnix = std::chrono::floor<std::chrono::microseconds>(value.asDate().time_since_epoch());
        auto secs = std::chrono::floor<std::chrono::seconds>(sinceUnix);
        auto usec = (sinceUnix - secs).count();
        std::int64_t reference = secs.count() - kReferenceEpoch;
        // The library's date takes 32-bit seconds, so farther times are pinned to the nearest end
        // of that range rather than wrapped.
        if (reference > std::numeric_limits<std::int32_t>::max())
            reference = std::numeric_limits<std::int32_t>::max();
        if (reference < std::numeric_limits<std::int32_t>::min())
            reference = std::numeric_limits<std::int32_t>::min();
        return plist_new_date(static_cast<std::int32_t>(reference), static_cast<std::int32_t>(usec));
    }
    case Value::Kind::Data: {
        const auto& data = value.asData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    }
    return nullptr;
}

// Copies a node tree into a new Value and leaves the nodes owned by the caller; node types not
// handled below become null.
Value fromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        Value::Dictionary dict;
        // The iterator arrives through an out-parameter and is released with std::free after the
        // walk. Each key is a separate allocation, freed on every pass including the last.
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t member = nullptr;
            plist_dict_next_item(node, iter, &key, &member);
            if (!member) {
                std::free(key);
                break;
            }
            // A missing key is stored as the empty string; emplace keeps the first member if a key
            // repeats.
            dict.emplace(key ? key : "", fromPlist(member));
            std::free(key);
        }
        std::free(iter);
        return dict;
    }
    case PLIST_ARRAY: {
        Value::Array array;
        uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            array.push_back(fromPlist(plist_array_get_item(node, i)));
        return array;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return std::string(text ? text : "", text ? length : 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Read back as signed, so a stored 2^64-1 becomes -1, matching how toPlist stored negative
        // integers.
        return static_cast<std::int64_t>(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return v != 0;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Undoes the writer's shift: a stored 1 s and 500000 µs give Unix 978307201.5 s.
        auto sinceUnix = std::chrono::seconds(sec + kReferenceEpoch) + std::chrono::microseconds(usec);
        return Value::Date(std::chrono::duration_cast<Value::Date::duration>(sinceUnix));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        auto begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return Value::Data(begin, begin + (bytes ? length : 0));
    }
    default:
        return Value();
    }
}

// Function-local statics, so a reference returned for a wrong kind stays valid for the rest of the
// program.
template <class T> const T& emptyOf() {
    static const T empty{};
    return empty;
}
} // namespace

const std::string& Value::asString() const {
    if (auto p = std::get_if<std::string>(&v_))
        return *p;
    return emptyOf<std::string>();
}

// Reals truncate toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and infinities give 0, and values
// at or beyond ±2^63 are pinned to the int64 limits, because converting an out-of-range double is
// undefined behaviour. Booleans give 0 or 1.
std::int64_t Value::asInteger() const {
    if (auto p = std::get_if<std::int64_t>(&v_))
        return *p;
    if (auto p = std::get_if<double>(&v_)) {
        if (!std::isfinite(*p))
            return 0;
        if (*p >= 9.2233720368547758e18)
            return std::numeric_limits<std::int64_t>::max();
        if (*p <= -9.2233720368547758e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*p);
    }
    if (auto p = std::get_if<bool>(&v_))
        return *p ? 1 : 0;
    return 0;
}

// Integers widen to double, which rounds above 2^53; booleans give 0.0 or 1.0, and other kinds
// give 0.0.
double Value::asReal() const {
    if (auto p = std::get_if<double>(&v_))
        return *p;
    if (auto p = std::get_if<std::int64_t>(&v_))
        return static_cast<double>(*p);
    if (auto p = std::get_if<bool>(&v_))
        return *p ? 1.0 : 0.0;
    return 0.0;
}

// Any non-zero number is true, NaN included; strings, dates, data and containers read as false.
bool Value::asBool() const {
    if (auto p = std::get_if<bool>(&v_))
        return *p;
    if (auto p = std::get_if<std::int64_t>(&v_))
        return *p != 0;
    if (auto p = std::get_if<double>(&v_))
        return *p != 0.0;
    return false;
}

Value::Date Value::asDate() const {
    if (auto p = std::get_if<Date>(&v_))
        return *p;
    return Date{};
}

const Value::Data& Value::asData() const {
    if (auto p = std::get_if<Data>(&v_))
        return *p;
    return emptyOf<Data>();
}

const Value::Dictionary& Value::asDictionary() const {
    if (auto p = std::get_if<Dictionary>(&v_))
        return *p;
    return emptyOf<Dictionary>();
}

const Value::Array& Value::asArray() const {
    if (auto p = std::get_if<Array>(&v_))
        return *p;
    return emptyOf<Array>();
}

// Switching kind discards the old contents, so calling this on a string leaves an empty
// dictionary.
Value::Dictionary& Value::mutableDictionary() {
    if (!isDictionary())
        v_ = Dictionary{};
    return std::get<Dictionary>(v_);
}

Value::Array& Value::mutableArray() {
    if (!isArray())
        v_ = Array{};
    return std::get<Array>(v_);
}

const Value* Value::find(const std::string& key) const {
    auto p = std::get_if<Dictionary>(&v_);
    if (!p)
        return nullptr;
    auto it = p->find(key);
    return it == p->end() ? nullptr : &it->second;
}

// Empty input, and input longer than the library's 32-bit length parameter allows, are refused
// before parsing.
std::optional<Value> Value::fromXmlPlist(std::string_view xml) {
    if (xml.empty() || xml.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    {
        // libplist reads <real> with atof: under a German locale "0.25" would be 0.
        ClassicNumbers classic;
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    }
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    return fromPlist(root);
}

std::optional<Value> Value::fromPlistData(std::string_view bytes) {
    // Anything without the binary signature, empty input included, goes to the XML path, which
    // refuses it when empty.
    if (!bytes.starts_with("bplist00"))
        return fromXmlPlist(bytes);
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    return fromPlist(root);
}

// Reads every byte in binary mode. Reaching end of file is normal, but a stream left bad by a read
// error yields nullopt rather than a parse of partial bytes.
std::optional<Value> Value::contentsOfFile(const std::filesystem::path& path) {
    InputFile in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return fromPlistData(bytes);
}

bool Value::writeToFile(const std::filesystem::path& path, std::string* error) const {
    return writeFileAtomically(path, toXmlPlist(), error, 0600);
}

std::string Value::toXmlPlist() const {
    // A null root becomes an empty dictionary, since toPlist would give no node to render.
    PlistPtr root(isNull() ? plist_new_dict() : toPlist(*this));
    char* xml = nullptr;
    uint32_t length = 0;
    {
        ClassicNumbers classic;
        plist_to_xml(root.get(), &xml, &length);
    }
    // The copy uses the length the library reports, and the buffer is then freed with the
    // library's own function; a null buffer gives an empty string.
    std::string out(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    return out;
}

} // namespace vx::platform::foundation
