#pragma once

#include "platform/foundation/Value.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx {

// The exceptions of the regular-expression layer: the platform's argument, range and consistency
// exceptions for programming errors, and "SRXICURegexException" for errors of the ICU engine.
class RegexException : public std::runtime_error {
public:
    static constexpr std::string_view InvalidArgument = "NSInvalidArgumentException";
    static constexpr std::string_view Range = "NSRangeException";
    static constexpr std::string_view InternalInconsistency = "NSInternalInconsistencyException";
    static constexpr std::string_view ICURegex = "SRXICURegexException";

    RegexException(std::string_view name, const std::string& reason,
                   platform::foundation::Value::Dictionary userInfo = {})
        : std::runtime_error(reason), name_(name), userInfo_(std::move(userInfo)) {}

    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }
    const platform::foundation::Value::Dictionary& userInfo() const { return userInfo_; }

private:
    std::string name_;
    platform::foundation::Value::Dictionary userInfo_;
};

} // namespace vx
