#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/net/URLRequest.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vx::platform::net::detail {

struct TransferHooks {
    std::function<bool()> stop;                              // polled; true aborts
    std::function<void(const URLResponse&)> response;        // the final head, before any body
    std::function<bool(std::span<const std::uint8_t>)> data; // false aborts
};

struct TransferOutcome {
    int code = 0; // CURLcode
    bool timedOut = false;
    bool stopped = false;
    bool dataRefused = false;
    URLResponse response;
    bool hasResponse = false;
    std::string redirectURL; // where a 3xx answer points, when redirects are not followed
};

// One request on the calling thread. TLS peers and host names are always verified; only http and
// https are spoken, and followed redirects (at most 10) stay on them.
TransferOutcome runTransfer(const URLRequest& request, bool followRedirects, const TransferHooks& hooks);

// Makes the handle's sockets close-on-exec from their creation: a process the program starts (the page
// engine, a print helper) must not hold them.
void closeSocketsOnExec(void* curlHandle);

// NSURLErrorDomain codes used by the loaders.
inline constexpr std::int64_t kErrorUnknown = -1;
inline constexpr std::int64_t kErrorCancelled = -999;
inline constexpr std::int64_t kErrorBadURL = -1000;
inline constexpr std::int64_t kErrorTimedOut = -1001;
inline constexpr std::int64_t kErrorUnsupportedURL = -1002;
inline constexpr std::int64_t kErrorCannotFindHost = -1003;
inline constexpr std::int64_t kErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t kErrorNetworkConnectionLost = -1005;
inline constexpr std::int64_t kErrorTooManyRedirects = -1007;
inline constexpr std::int64_t kErrorBadServerResponse = -1011;
inline constexpr std::int64_t kErrorDataLengthExceedsMaximum = -1103;
inline constexpr std::int64_t kErrorSecureConnectionFailed = -1200;
inline constexpr std::int64_t kErrorServerCertificateUntrusted = -1202;

foundation::Error makeURLError(std::int64_t code, const std::string& url, std::string description);
// The error for a failed outcome (one whose code is not CURLE_OK).
foundation::Error errorForOutcome(const TransferOutcome& outcome, const std::string& url);

} // namespace vx::platform::net::detail
