#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::foundation {

// JSON text <-> Value. Objects read as dictionaries, arrays as arrays, strings as strings, numbers as
// integers (when they have no fraction or exponent and fit 64 bits) or reals, true/false as booleans
// and null as the null Value. Failures answer nullopt and fill the error, in the domain given at
// construction (a user with an error domain of its own keeps it).
class Json {
public:
    static constexpr std::string_view errorDomain = "JSONErrorDomain";
    // A wrapping error keeps the inner one here, as a dictionary of "domain", "code" and "userInfo".
    static constexpr std::string_view underlyingErrorKey = "NSUnderlyingError";
    // Even "no limit" (0) stops here: deeper input would exhaust the stack.
    static constexpr std::uint32_t hardDepthLimit = 1024;

    enum ErrorCode : std::int64_t {
        EUNSUPPORTED = 1,
        EPARSENUM = 2,
        EPARSE = 3,
        EFRAGMENT = 4,
        ECTRL = 5,
        EUNICODE = 6,
        EDEPTH = 7,
        EESCAPE = 8,
        ETRAILCOMMA = 9,
        ETRAILGARBAGE = 10,
        EEOF = 11,
        EINPUT = 12,
    };

    explicit Json(std::string_view domain = errorDomain) : domain_(domain) {}

    // Top level must be an object or an array.
    std::optional<Value> objectWithString(std::string_view text, Error* error = nullptr);
    // Any value at the top level.
    std::optional<Value> fragmentWithString(std::string_view text, Error* error = nullptr);
    // nullopt text is the missing input (code 12).
    std::optional<Value> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                          Error* error);

    // Top level must be a dictionary or an array.
    std::optional<std::string> stringWithObject(const Value& value, Error* error = nullptr);
    std::optional<std::string> stringWithFragment(const Value& value, Error* error = nullptr);
    std::optional<std::string> stringWithObject(const Value& value, bool allowScalar, Error* error);

    std::uint32_t maxDepth() const { return maxDepth_; }
    void setMaxDepth(std::uint32_t depth) { maxDepth_ = depth; }
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool sort) { sortKeys_ = sort; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool readable) { humanReadable_ = readable; }

    // The inner error of a wrapping one, if it carries one.
    static std::optional<Error> underlyingError(const Error& error);

private:
    std::string domain_;
    bool humanReadable_ = false;
    bool sortKeys_ = false;
    std::uint32_t maxDepth_ = 512;
};

} // namespace vx::platform::foundation
