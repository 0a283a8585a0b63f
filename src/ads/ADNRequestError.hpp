#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The error handed to the banner's delegate: a code, its fixed text, and for code 0 the request's
// parameters, for an HTTP status the status line.
class ADNRequestError {
public:
    static constexpr std::string_view errorDomain = "com.qorvel.vantorilex.adnet";

    enum Code : std::int64_t {
        InvalidRequest = 0,
        NoFill = 1,
        NetworkError = 2,
        ServerError = 3,
        OSVersionTooLow = 4,
        Timeout = 5,
        InterstitialAlreadyUsed = 6,
        MediationNoFill = 7,
    };

    static std::string localizedStringForErrorCode(std::int64_t code);
    // `parameters` are merged into the user info for code 0.
    static platform::foundation::Error
    errorWithCode(std::int64_t code, const platform::foundation::Value::Dictionary& parameters = {},
                  int httpStatusCode = 0);
};

} // namespace vx
