/*
 * Fetches a URL with libcurl only to read its response headers and content type, refusing the body
 * as soon as it arrives. Each public call makes its own request through one shared helper. That
 * helper configures the handle, gathers header names lower-cased into a map and normalises the
 * media type. A response with a status code counts as success even though the body transfer was
 * stopped.
 */
#include "common/CommonUtil.hpp"

#include "common/FolderReader.hpp"
#include "common/StringUtil.hpp"
#include "platform/net/CurlTransfer.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>

// The URL look-ups have a file of their own, so that programs using only the name and date helpers
// do not load the URL loader.

namespace vx {
namespace {

// Header names are trimmed and lower-cased, and a repeated name keeps its last value. Returning
// the full length tells curl the line was consumed.
size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<std::map<std::string, std::string>*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear(); // a new response after a redirect or a 100 Continue
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string value(StringUtil::trim(line.substr(colon + 1)));
        headers[lowerAscii(StringUtil::trim(line.substr(0, colon)))] = value;
    }
    return size * count;
}

// Only the head matters: the body is refused at its first byte.
size_t refuseBody(char*, size_t, size_t, void*) {
    // Returning 0 makes curl end the transfer with CURLE_WRITE_ERROR, which request() accepts.
    return 0;
}

struct Response {
    std::map<std::string, std::string> headers;
    std::string contentType;
};

std::optional<Response> request(const std::string& url) {
    static std::once_flag init;
    // Global initialisation runs once per process, before the first handle is created.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return std::nullopt;
    }
    Response response;
    platform::net::detail::closeSocketsOnExec(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Only http and https are allowed, both for the first URL and for redirects, with at most 10
    // hops.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    // NOSIGNAL keeps curl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, refuseBody);
    const CURLcode result = curl_easy_perform(curl.get());
    long code = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    // A status code of 0 means no response arrived, so the call fails even when the result code is
    // accepted.
    if ((result != CURLE_OK && result != CURLE_WRITE_ERROR) || code == 0) {
        return std::nullopt;
    }
    char* type = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        std::string_view mediaType(type);
        // Parameters after ";" are dropped, so "Text/HTML; charset=UTF-8" becomes "text/html".
        response.contentType = lowerAscii(StringUtil::trim(mediaType.substr(0, mediaType.find(';'))));
    }
    return response;
}

} // namespace

std::optional<std::string> CommonUtil::getUrlMimeType(const std::string& url) {
    auto response = request(url);
    if (!response) {
        return std::nullopt;
    }
    return response->contentType;
}

std::optional<std::map<std::string, std::string>> CommonUtil::getUrlAllHeaderFields(const std::string& url) {
    auto response = request(url);
    if (!response) {
        return std::nullopt;
    }
    return std::move(response->headers);
}

} // namespace vx
