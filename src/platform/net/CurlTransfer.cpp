/*
 * Runs one HTTP or HTTPS request through libcurl's easy interface, blocking the calling thread
 * until it ends. runTransfer configures the handle and points every callback at one State:
 * onHeader gathers each response head line by line, finishHead parses its type, charset and length
 * and records it, onBody passes data to the hooks, and onProgress checks for stopping and
 * inactivity. The outcome flags set by these callbacks are turned into NSURLErrorDomain errors by
 * errorForOutcome.
 */
#include "platform/net/CurlTransfer.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace vx::platform::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Holds references to the caller's request and hooks, so it must not outlive runTransfer; `head`
// is rebuilt for each status line, so heads of redirects or interim replies never mix.
struct State {
    State(const URLRequest& r, const TransferHooks& h, CURL* c, bool f)
        : request(r), hooks(h), curl(c), follow(f) {}
    const URLRequest& request;
    const TransferHooks& hooks;
    CURL* curl;
    bool follow;
    Clock::time_point lastActivity = Clock::now();
    TransferOutcome outcome;
    URLResponse head; // the head being read
};

using foundation::lowerAscii;

// Header lines end in CR LF; other white space is kept.
std::string trim(std::string_view text) {
    return std::string(foundation::trimAscii(text, " \t\r\n"));
}

// Example: `text/html; Charset="UTF-8"` gives mimeType "text/html" and textEncodingName "UTF-8";
// the search runs on a lower-cased copy, but the value is cut from the original text.
void finishHead(State& s) {
    URLResponse& head = s.head;
    char* effective = nullptr;
    if (curl_easy_getinfo(s.curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        head.url = effective;
    const std::string type = head.valueForHeader("Content-Type");
    const auto semicolon = type.find(';');
    head.mimeType = lowerAscii(trim(type.substr(0, semicolon)));
    if (semicolon != std::string::npos) {
        const std::string params = lowerAscii(type.substr(semicolon));
        if (const auto at = params.find("charset="); at != std::string::npos) {
            std::string charset = trim(type.substr(semicolon + at + 8));
            charset = charset.substr(0, charset.find(';'));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
            head.textEncodingName = charset;
        }
    }
    // Stays -1 when the header is absent or not a number.
    head.expectedContentLength = -1;
    if (const std::string length = head.valueForHeader("Content-Length"); !length.empty()) {
        try {
            head.expectedContentLength = std::stoll(length);
        } catch (...) {
        }
    }
    s.outcome.response = head;
    s.outcome.hasResponse = true;
    // The response hook fires only when redirects are not followed; otherwise the caller sees just
    // the last head in the outcome.
    if (!s.follow && s.hooks.response)
        s.hooks.response(head);
}

size_t onHeader(char* buffer, size_t size, size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    s.lastActivity = Clock::now();
    const std::string_view line(buffer, size * count);
    // A status line starts a new head; the three characters after the first space give the code,
    // e.g. "HTTP/1.1 404 Not Found" gives 404.
    if (line.starts_with("HTTP/")) {
        s.head = URLResponse{};
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            try {
                s.head.statusCode = std::stol(std::string(line.substr(space + 1, 3)));
            } catch (...) {
            }
        }
    } else if (line == "\r\n" || line == "\n") {
        // Heads below 200, such as 100 Continue, are never finished; the next status line replaces
        // them.
        if (s.head.statusCode >= 200)
            finishHead(s);
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos && line[0] != ' ' && line[0] != '\t') {
        s.head.headers[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    // Returning the full length tells libcurl the line was taken; any other value aborts the
    // transfer.
    return size * count;
}

size_t onBody(char* buffer, size_t size, size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    s.lastActivity = Clock::now();
    // CURL_WRITEFUNC_ERROR aborts the transfer; the flag records why, for errorForOutcome.
    if (s.hooks.stop && s.hooks.stop()) {
        s.outcome.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (s.hooks.data && !s.hooks.data({reinterpret_cast<const std::uint8_t*>(buffer), size * count})) {
        s.outcome.dataRefused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

// libcurl calls this periodically even when no data arrives, so the timeout measures quiet time
// since the last header or body chunk, not the total duration; a non-zero return aborts.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& s = *static_cast<State*>(user);
    if (s.hooks.stop && s.hooks.stop()) {
        s.outcome.stopped = true;
        return 1;
    }
    if (Clock::now() - s.lastActivity > s.request.timeoutInterval) {
        s.outcome.timedOut = true;
        return 1;
    }
    return 0;
}

curl_socket_t openClosedOnExec(void*, curlsocktype, curl_sockaddr* address) {
    // SOCK_CLOEXEC sets the flag as the socket is created, leaving no moment in which a started
    // process could inherit it.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

void globalInit() {
    static std::once_flag once;
    // Concurrent first transfers run the global setup once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

void closeSocketsOnExec(void* curlHandle) {
    curl_easy_setopt(static_cast<CURL*>(curlHandle), CURLOPT_OPENSOCKETFUNCTION, openClosedOnExec);
}

TransferOutcome runTransfer(const URLRequest& request, bool followRedirects, const TransferHooks& hooks) {
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    State s{request, hooks, curl.get(), followRedirects};
    if (!curl) {
        s.outcome.code = CURLE_FAILED_INIT;
        return s.outcome;
    }
    CURL* h = curl.get();
    closeSocketsOnExec(h);
    // Restricts both the first request and every redirect to HTTP and HTTPS.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Clamped to 1 ms so the connect timeout is never zero: 0 s becomes 1 ms, 2.5 s becomes 2500
    // ms.
    const double seconds = std::max(0.001, request.timeoutInterval.count());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(seconds * 1000)));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);

    // HEAD asks for no body; GET is libcurl's default; any other method is sent as a custom verb.
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    // A copy, so the added cache headers leave the caller's request unchanged; headers the caller
    // set are never replaced.
    HeaderFields headers = request.headers;
    if (request.cachePolicy != URLRequestCachePolicy::UseProtocolCachePolicy &&
        !headers.contains("Cache-Control"))
        headers["Cache-Control"] = "no-cache";
    if (request.cachePolicy == URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData &&
        !headers.contains("Pragma"))
        headers["Pragma"] = "no-cache";
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
    for (const auto& [name, value] : headers) {
        // A header with a line break would smuggle another header into the request.
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        if (name == "User-Agent") {
            curl_easy_setopt(h, CURLOPT_USERAGENT, value.c_str());
            continue;
        }
        // The list is released for the append and taken back after it, so the unique_ptr always
        // owns the current head.
        list.reset(curl_slist_append(list.release(), (name + ": " + value).c_str()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    s.outcome.code = curl_easy_perform(h);
    // Without following, a 3xx reply keeps the target libcurl worked out, for the caller to act
    // on.
    if (!followRedirects && s.outcome.hasResponse && s.outcome.response.statusCode / 100 == 3) {
        char* target = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
            s.outcome.redirectURL = target;
    }
    return s.outcome;
}

// The failing URL is stored only after passing through redactedURL.
foundation::Error makeURLError(std::int64_t code, const std::string& url, std::string description) {
    foundation::Error error = foundation::Error::make("NSURLErrorDomain", code, std::move(description));
    error.userInfo["NSErrorFailingURLStringKey"] = redactedURL(url);
    return error;
}

foundation::Error errorForOutcome(const TransferOutcome& outcome, const std::string& url) {
    const auto code = static_cast<CURLcode>(outcome.code);
    std::int64_t mapped = kErrorUnknown;
    // Own flags are checked before the libcurl code: a timeout first, then a stop, then refused
    // data.
    if (outcome.timedOut || code == CURLE_OPERATION_TIMEDOUT)
        mapped = kErrorTimedOut;
    else if (outcome.stopped)
        mapped = kErrorCancelled;
    else if (outcome.dataRefused)
        mapped = kErrorDataLengthExceedsMaximum;
    else
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            mapped = kErrorUnsupportedURL;
            break;
        case CURLE_URL_MALFORMAT:
            mapped = kErrorBadURL;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            mapped = kErrorCannotFindHost;
            break;
        case CURLE_COULDNT_CONNECT:
            mapped = kErrorCannotConnectToHost;
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            mapped = kErrorTooManyRedirects;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            mapped = kErrorServerCertificateUntrusted;
            break;
        case CURLE_SSL_CONNECT_ERROR:
            mapped = kErrorSecureConnectionFailed;
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            mapped = kErrorNetworkConnectionLost;
            break;
        default:
            break;
        }
    // Timeouts, stops and refusals get fixed wording; every other case uses libcurl's text for the
    // code.
    std::string description = mapped == kErrorTimedOut                   ? "The request timed out."
                              : mapped == kErrorCancelled                ? "cancelled"
                              : mapped == kErrorDataLengthExceedsMaximum ? "resource exceeds maximum size"
                                                                         : curl_easy_strerror(code);
    return makeURLError(mapped, url, std::move(description));
}

} // namespace vx::platform::net::detail
