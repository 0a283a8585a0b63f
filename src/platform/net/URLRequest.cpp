/*
 * Case-insensitive helpers for header names and URL schemes, plus redactedURL, which parses with
 * libcurl's URL API and rebuilds only the scheme, host, port and path.
 */
#include "platform/net/URLRequest.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vx::platform::net {

namespace {

char lower(char c) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char a, char b) { return lower(a) == lower(b); });
}

} // namespace

// Being transparent, HeaderFields::find takes a string_view without building a std::string, so
// "content-type" finds "Content-Type".
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

std::string URLResponse::valueForHeader(std::string_view name) const {
    const auto it = headers.find(name);
    // A missing header and a header sent with an empty value both give the empty text.
    return it == headers.end() ? std::string() : it->second;
}

bool isWebURL(std::string_view url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

std::string redactedURL(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    // CURLU_NON_SUPPORT_SCHEME lets schemes beyond those libcurl was built for still parse, so
    // they are redacted instead of reported unreadable.
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME))
        return "<unreadable URL>";
    std::string result;
    const auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        // A missing part gives the empty text. Passing null to curl_free is harmless.
        if (curl_url_get(handle.get(), which, &text, 0) == CURLUE_OK && text)
            value = text;
        curl_free(text);
        return value;
    };
    result = part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST);
    if (const auto port = part(CURLUPART_PORT); !port.empty())
        result += ":" + port;
    result += part(CURLUPART_PATH);
    return result;
}

} // namespace vx::platform::net
