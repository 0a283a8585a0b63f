/*
 * Builds the share's plain-text answers from a string or from bytes, each with its own status.
 */
#include "wifishare/UHTTPDataResponse.hpp"

namespace vx {

UHTTPDataResponse::UHTTPDataResponse(const std::string& text, std::int32_t status)
    : HTTPDataResponse(Bytes(text.begin(), text.end())), status_(status) {}

UHTTPDataResponse::UHTTPDataResponse(Bytes text, std::int32_t status)
    : HTTPDataResponse(std::move(text)), status_(status) {}

// Every answer gets these same three headers, error statuses included.
std::map<std::string, std::string> UHTTPDataResponse::httpHeaders() {
    return {
        {"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
}

} // namespace vx
