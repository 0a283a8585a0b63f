/*
 * Handles each connection of the share: constructing the handler calls GlobalUtil::unLockScreen
 * and destroying it calls GlobalUtil::lockScreen, so the two calls are paired over each
 * connection's life. handleRequest gives each accepted request its own ShareRequest over the
 * connection's shared state. The static helpers check the Host and Origin fields, the "type" query
 * parameter and multi-file form bodies.
 */
#include "wifishare/UHTTPConnection.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "platform/net/InterfaceAddresses.hpp"
#include "shell/GlobalUtil.hpp"
#include "webserver/core/HTTPConnectionSupport.hpp"
#include "wifishare/SharePath.hpp"
#include "wifishare/ShareRequest.hpp"

#include <arpa/inet.h>
#include <unistd.h>

namespace vx {

namespace {

using platform::foundation::lowerAscii;

// Host part of a Host field: "[::1]:80" -> "::1", "a.b:8080" -> "a.b".
std::string hostOf(std::string_view field) {
    // Bracketed IPv6 form: the text between '[' and the first ']' is returned as it stands; with
    // no ']' the host is empty, and isLocalHost refuses an empty host.
    if (!field.empty() && field.front() == '[') {
        const std::size_t close = field.find(']');
        return close == std::string_view::npos ? std::string() : std::string(field.substr(1, close - 1));
    }
    // A port is cut only when there is exactly one colon: "a.b:8080" gives "a.b", while a bare
    // "::1" has several colons and stays whole.
    const std::size_t colon = field.rfind(':');
    if (colon != std::string_view::npos && field.find(':') == colon)
        field = field.substr(0, colon);
    return lowerAscii(field);
}

} // namespace

UHTTPConnection::UHTTPConnection() {
    GlobalUtil::unLockScreen();
}

UHTTPConnection::~UHTTPConnection() {
    GlobalUtil::lockScreen();
}

bool UHTTPConnection::isType(const Params& params, std::string_view type) {
    const auto found = params.find("type");
    // A missing "type" key, or one present with no value, counts as no match.
    return found != params.end() && found->second && *found->second == type;
}

bool UHTTPConnection::isLocalHost(std::string_view hostField, std::string_view localAddress) {
    const std::string host = hostOf(hostField);
    if (host.empty())
        return false;
    if (host == "localhost" || host == "::1")
        return true;
    // Loopback by address, never by a name that merely begins like one ("127.attacker.example").
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)
        return true;
    if (!localAddress.empty() && host == lowerAscii(localAddress))
        return true;
    for (const auto& entry : platform::net::interfaceAddresses())
        if (lowerAscii(entry.host) == host)
            return true;
    // The array starts zeroed and gethostname gets one byte less than its size, so the name always
    // ends in a zero byte.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
        const std::string own = lowerAscii(name);
        if (host == own || host == own + ".local" || host == own + ".local.")
            return true;
    }
    return false;
}

bool UHTTPConnection::isSameOrigin(std::string_view origin, std::string_view hostField) {
    return lowerAscii(origin) == "http://" + lowerAscii(hostField);
}

std::unique_ptr<HTTPRequestExchange> UHTTPConnection::handleRequest(HTTPRequestHead& head) {
    if (head.method != "GET" && head.method != "HEAD" && head.method != "POST")
        return nullptr;
    return std::make_unique<ShareRequest>(head, connection_);
}

std::optional<std::vector<std::string>> UHTTPConnection::getMultipleFiles(const Params& body) {
    std::vector<std::string> names;
    for (const auto& [key, value] : body) { // a std::map: keys in order
        if (key == "password")
            continue;
        // A key with no value rejects the whole list rather than being skipped.
        if (!value)
            return std::nullopt;
        // One value that fails to decode or is not a valid name rejects the whole body.
        auto decoded = percentDecodeUtf8(*value);
        if (!decoded || !SharePath::isValidName(*decoded))
            return std::nullopt;
        names.push_back(std::move(*decoded));
    }
    // A body holding nothing but "password" gives an empty list, not null.
    return names;
}

} // namespace vx
