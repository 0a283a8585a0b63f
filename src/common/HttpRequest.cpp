/*
 * Builds GET requests with the fixed user agent and an optional referer, sends them synchronously
 * with a 40-second timeout and the kMaximumBytes cap, and keeps the decoded text in
 * documentContent; the asynchronous variant only creates the connection and leaves its reports to
 * the delegate.
 */
#include "common/HttpRequest.hpp"

namespace vx {

namespace net = platform::net;
using platform::foundation::Error;

namespace {
constexpr std::chrono::duration<double> kTimeout{40.0};
}

std::shared_ptr<net::URLConnection> HttpRequest::webRequestAsync(const std::string& url,
                                                                 net::URLConnectionDelegate* delegate) {
    auto connection = net::URLConnection::connectionWithRequest(
        net::URLRequest(url, net::URLRequestCachePolicy::UseProtocolCachePolicy, kTimeout), delegate);
    // A new connection starts with an empty receivedData, replacing the bytes of any earlier load.
    if (connection)
        receivedData = std::vector<std::uint8_t>{};
    return connection;
}

bool HttpRequest::webRequest(const std::string& url, Error* error,
                             const std::optional<std::string>& referer) {
    // A plain page load skips local and remote caches; searches and lyrics may be served from
    // them.
    return fetch(url, error, referer, net::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
}

bool HttpRequest::webRequestSearch(const std::string& url, Error* error,
                                   const std::optional<std::string>& referer) {
    return fetch(url, error, referer, net::URLRequestCachePolicy::UseProtocolCachePolicy);
}

bool HttpRequest::webRequestLrc(const std::string& url, Error* error,
                                const std::optional<std::string>& referer) {
    return fetch(url, error, referer, net::URLRequestCachePolicy::UseProtocolCachePolicy);
}

bool HttpRequest::fetch(const std::string& url, Error* error, const std::optional<std::string>& referer,
                        net::URLRequestCachePolicy policy) {
    net::URLRequest request(url, policy, kTimeout);
    request.setValue(std::string(kUserAgent), "User-Agent");
    if (referer)
        request.setValue(*referer, "Referer");
    request.method = "GET";
    try {
        net::URLResponse response;
        const auto data =
            net::URLConnection::sendSynchronousRequest(request, &response, error, kMaximumBytes);
        if (!data)
            return false;
        // Only a 2xx status counts as success; any other status fills `error` with code -1011 and
        // leaves documentContent as it was.
        if (response.statusCode < 200 || response.statusCode > 299) {
            if (error)
                *error =
                    Error::make("NSURLErrorDomain", -1011,
                                "the server answered with status " + std::to_string(response.statusCode));
            return false;
        }
        auto text = EncodingUtil::decodeBytes(*data, encoding);
        // Bytes that do not decode in `encoding` fail without setting `error`, and documentContent
        // keeps its earlier text.
        if (!text)
            return false;
        documentContent = std::move(*text);
        return true;
    } catch (const std::exception&) {
        // A thrown exception becomes a plain failure, with `error` left untouched.
        return false;
    }
}

} // namespace vx
