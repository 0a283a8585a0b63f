#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::platform::foundation {

// An error report: which layer (domain), which failure (code) and details (userInfo).
struct Error {
    static constexpr std::string_view localizedDescriptionKey = "NSLocalizedDescription";
    static constexpr std::string_view localizedFailureReasonKey = "NSLocalizedFailureReason";

    std::string domain;
    std::int64_t code = 0;
    Value::Dictionary userInfo;

    // The userInfo's description when it has one, else a generic text naming domain and code.
    std::string localizedDescription() const;

    static Error make(std::string domain, std::int64_t code, std::string description = {});
};

} // namespace vx::platform::foundation
