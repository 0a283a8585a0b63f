#pragma once

#include "platform/foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The ad code's JSON reader and writer: the foundation's, reporting in the ad code's error domain.
class ADN_JSON {
    using Json = platform::foundation::Json;

public:
    static constexpr std::string_view errorDomain = "ADN_JSONErrorDomain";
    static constexpr std::string_view underlyingErrorKey = Json::underlyingErrorKey;
    static constexpr std::uint32_t hardDepthLimit = Json::hardDepthLimit;

    enum ErrorCode : std::int64_t {
        EUNSUPPORTED = Json::EUNSUPPORTED,
        EPARSENUM = Json::EPARSENUM,
        EPARSE = Json::EPARSE,
        EFRAGMENT = Json::EFRAGMENT,
        ECTRL = Json::ECTRL,
        EUNICODE = Json::EUNICODE,
        EDEPTH = Json::EDEPTH,
        EESCAPE = Json::EESCAPE,
        ETRAILCOMMA = Json::ETRAILCOMMA,
        ETRAILGARBAGE = Json::ETRAILGARBAGE,
        EEOF = Json::EEOF,
        EINPUT = Json::EINPUT,
    };

    // Top level must be an object or an array.
    std::optional<platform::foundation::Value>
    objectWithString(std::string_view text, platform::foundation::Error* error = nullptr) {
        return json_.objectWithString(text, error);
    }
    // Any value at the top level.
    std::optional<platform::foundation::Value>
    fragmentWithString(std::string_view text, platform::foundation::Error* error = nullptr) {
        return json_.fragmentWithString(text, error);
    }
    // nullopt text is the missing input (code 12).
    std::optional<platform::foundation::Value> objectWithString(std::optional<std::string_view> text,
                                                                bool allowScalar,
                                                                platform::foundation::Error* error) {
        return json_.objectWithString(text, allowScalar, error);
    }

    // Top level must be a dictionary or an array.
    std::optional<std::string> stringWithObject(const platform::foundation::Value& value,
                                                platform::foundation::Error* error = nullptr) {
        return json_.stringWithObject(value, error);
    }
    std::optional<std::string> stringWithFragment(const platform::foundation::Value& value,
                                                  platform::foundation::Error* error = nullptr) {
        return json_.stringWithFragment(value, error);
    }
    std::optional<std::string> stringWithObject(const platform::foundation::Value& value, bool allowScalar,
                                                platform::foundation::Error* error) {
        return json_.stringWithObject(value, allowScalar, error);
    }

    std::uint32_t maxDepth() const { return json_.maxDepth(); }
    void setMaxDepth(std::uint32_t depth) { json_.setMaxDepth(depth); }
    bool sortKeys() const { return json_.sortKeys(); }
    void setSortKeys(bool sort) { json_.setSortKeys(sort); }
    bool humanReadable() const { return json_.humanReadable(); }
    void setHumanReadable(bool readable) { json_.setHumanReadable(readable); }

    // The inner error of a wrapping one, if it carries one.
    static std::optional<platform::foundation::Error>
    underlyingError(const platform::foundation::Error& error) {
        return Json::underlyingError(error);
    }

private:
    Json json_{errorDomain};
};

} // namespace vx
