#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vx::platform::foundation {

// A property-list value: null, dictionary, array, string, integer, real, boolean, date or data.
// Reading a value as a kind it is not answers that kind's empty value (never throws); the three
// number kinds read as one another, as numbers did on the original platform.
class Value {
public:
    using Dictionary = std::map<std::string, Value>;
    using Array = std::vector<Value>;
    using Date = std::chrono::system_clock::time_point;
    using Data = std::vector<std::uint8_t>;

    enum class Kind { Null, Dictionary, Array, String, Integer, Real, Boolean, Date, Data };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(Dictionary v) : v_(std::move(v)) {}
    Value(Array v) : v_(std::move(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v ? v : "")) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T v) : v_(static_cast<std::int64_t>(v)) {}
    template <std::floating_point T> Value(T v) : v_(static_cast<double>(v)) {}
    Value(bool v) : v_(v) {}
    Value(Date v) : v_(v) {}
    Value(Data v) : v_(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isString() const { return kind() == Kind::String; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isBool() const { return kind() == Kind::Boolean; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isData() const { return kind() == Kind::Data; }
    bool isNumber() const { return isInteger() || isReal() || isBool(); }

    const std::string& asString() const;
    std::int64_t asInteger() const; // reals truncate toward zero
    double asReal() const;
    bool asBool() const; // a number is true when not zero
    Date asDate() const; // the epoch when not a date
    const Data& asData() const;
    const Dictionary& asDictionary() const;
    const Array& asArray() const;

    // Mutable access; a value of another kind is first replaced by an empty one.
    Dictionary& mutableDictionary();
    Array& mutableArray();

    // Dictionary member, or nullptr when this is not a dictionary or has no such key.
    const Value* find(const std::string& key) const;

    bool operator==(const Value& other) const { return v_ == other.v_; }

    // Property-list XML through libplist. Dates keep whole seconds (the XML form has no fraction);
    // null has no property-list form: null members are left out, and a null root writes an empty
    // dictionary. fromXmlPlist answers nullopt for text that is not a property list.
    // Strings end at an embedded NUL (the library's strings are C strings).
    static std::optional<Value> fromXmlPlist(std::string_view xml);
    std::string toXmlPlist() const;

    // XML or binary property list, told apart by the binary form's "bplist00" mark.
    static std::optional<Value> fromPlistData(std::string_view bytes);
    // The file's property list; nullopt when it is missing, unreadable or not a property list.
    static std::optional<Value> contentsOfFile(const std::filesystem::path& path);
    // Writes the XML form atomically (see AtomicFile.hpp), mode 0600.
    bool writeToFile(const std::filesystem::path& path, std::string* error = nullptr) const;

private:
    std::variant<std::monostate, Dictionary, Array, std::string, std::int64_t, double, bool, Date, Data> v_;
};

} // namespace vx::platform::foundation
