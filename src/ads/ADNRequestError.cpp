/*
 * Turns an error code into the error handed to the delegate. It carries a fixed description under
 * the localized description and failure reason keys, the request's parameters for code 0, and a
 * status line when an HTTP status is given.
 */
#include "ads/ADNRequestError.hpp"

namespace vx {

using platform::foundation::Error;
using platform::foundation::Value;

namespace {

std::string_view statusText(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 500:
        return "internal server error";
    case 502:
        return "bad gateway";
    case 503:
        return "service unavailable";
    case 504:
        return "gateway timed out";
    default:
        // Codes without a named case fall back by range: 418 gives "client error", 599 gives
        // "server error", and anything under 400 gives "no error".
        return status >= 500 ? "server error" : status >= 400 ? "client error" : "no error";
    }
}

} // namespace

std::string ADNRequestError::localizedStringForErrorCode(std::int64_t code) {
    std::string text;
    switch (code) {
    case NoFill:
        text = "No ad to show.";
        break;
    case NetworkError:
        text = "A network error occurred.";
        break;
    case ServerError:
        text = "Server error processing the request.";
        break;
    // The original named the device's system version; this system sends no device facts.
    case OSVersionTooLow:
        text = "This device's OS is 0.0.0.  It is below the minimum of 3.0.";
        break;
    case Timeout:
        text = "The ad request was unable to be fulfilled before a timeout occurred.";
        break;
    case InterstitialAlreadyUsed:
        text = "Will not send request because interstitial object has been used.";
        break;
    case MediationNoFill:
        text = "The Ad Mediation request could not be fulfilled";
        break;
    // InvalidRequest (0) has no case of its own and lands here, as does any unknown code.
    default:
        text = "Invalid ad request parameter(s).  Check the Xcode console for details.";
        break;
    }
    // For example, NoFill gives "Request Error: No ad to show."
    return "Request Error: " + text;
}

Error ADNRequestError::errorWithCode(std::int64_t code, const Value::Dictionary& parameters,
                                     int httpStatusCode) {
    Error error;
    error.domain = std::string(errorDomain);
    error.code = code;
    // The parameters go in first, so the description keys written next replace any parameter of
    // the same name.
    if (code == InvalidRequest)
        error.userInfo = parameters;
    const std::string text = localizedStringForErrorCode(code);
    error.userInfo["NSLocalizedDescription"] = text;
    error.userInfo["NSLocalizedFailureReason"] = text;
    // Only a positive status adds the line; 503 gives "HTTP status 503:  service unavailable".
    if (httpStatusCode > 0)
        error.userInfo["HttpStatus"] =
            "HTTP status " + std::to_string(httpStatusCode) + ":  " + std::string(statusText(httpStatusCode));
    return error;
}

} // namespace vx
