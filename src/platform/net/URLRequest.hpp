#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vx::platform::net {

// Header names compare without regard to case, as HTTP says.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderFields = std::map<std::string, std::string, HeaderNameLess>;

enum class URLRequestCachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
};

// One HTTP(S) request. Only "http" and "https" URLs are ever loaded.
struct URLRequest {
    std::string url;
    std::string method = "GET";
    HeaderFields headers;
    std::string body;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    // Longest wait for the connection or for the next bytes, not for the whole load.
    std::chrono::duration<double> timeoutInterval{60.0};

    URLRequest() = default;
    explicit URLRequest(std::string u,
                        URLRequestCachePolicy policy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        std::chrono::duration<double> timeout = std::chrono::duration<double>(60.0))
        : url(std::move(u)), cachePolicy(policy), timeoutInterval(timeout) {}

    void setValue(std::string value, std::string field) { headers[std::move(field)] = std::move(value); }
};

// The head of an HTTP response.
struct URLResponse {
    std::string url; // where the response came from (after redirects that were followed)
    long statusCode = 0;
    HeaderFields headers;
    std::string mimeType;         // lower case, parameters cut off; empty when none was sent
    std::string textEncodingName; // the "charset" parameter, empty when none
    std::int64_t expectedContentLength = -1;

    // The header's value, or the empty text.
    std::string valueForHeader(std::string_view name) const;
};

// "http" or "https" (any case) followed by "://".
bool isWebURL(std::string_view url);

// The URL without user name, password, query and fragment, for log lines and error reports.
std::string redactedURL(std::string_view url);

} // namespace vx::platform::net
