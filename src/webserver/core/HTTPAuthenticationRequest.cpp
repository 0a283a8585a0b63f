/*
 * Splits a request's Authorization field into Basic credentials or Digest sub-fields, all during
 * construction; the accessors only read the stored values. Digest fields go through the two static
 * readers, which both find a name with findSubField and differ in where the value ends.
 */
#include "webserver/core/HTTPAuthenticationRequest.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "webserver/http/HTTPText.hpp"

#include <algorithm>

namespace vx {

namespace {

// Where the sub-field `name` followed by `suffix` begins: at the start or after a separator, so
// that "nonce=" is not found inside "cnonce=".
std::size_t findSubField(std::string_view header, std::string_view name, std::string_view suffix) {
    const std::string key = std::string(name) + std::string(suffix);
    // The search resumes one past each rejected match: in `cnonce="a", nonce="b"` the first
    // `nonce="` follows 'c' and is skipped.
    for (std::size_t at = header.find(key); at != std::string_view::npos; at = header.find(key, at + 1)) {
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ',' || header[at - 1] == '\t')
            return at + key.size();
    }
    return std::string_view::npos;
}

} // namespace

HTTPAuthenticationRequest::HTTPAuthenticationRequest(const HTTPMessage& request) {
    const auto header = request.headerField("Authorization");
    if (!header)
        return;
    const std::string_view value = *header;
    // The two prefixes differ, so at most one flag is set.
    isBasic_ = value.size() > 5 && startsWithIgnoringCase(value, "Basic ");
    isDigest_ = value.size() > 6 && startsWithIgnoringCase(value, "Digest ");
    if (isBasic_) {
        // Keeps the text after the six-character "Basic " prefix, trimmed of blanks and line ends.
        base64Credentials_ = std::string(platform::foundation::trimAscii(value.substr(6), " \t\r\n"));
    } else if (isDigest_) {
        username_ = quotedSubHeaderFieldValue("username", value);
        realm_ = quotedSubHeaderFieldValue("realm", value);
        nonce_ = quotedSubHeaderFieldValue("nonce", value);
        uri_ = quotedSubHeaderFieldValue("uri", value);
        qop_ = nonquotedSubHeaderFieldValue("qop", value);
        // qop may come quoted or bare. A value beginning with a quote is read again as quoted, so
        // both `qop=auth` and `qop="auth"` give "auth".
        if (qop_ && !qop_->empty() && qop_->front() == '"')
            qop_ = quotedSubHeaderFieldValue("qop", value);
        nc_ = nonquotedSubHeaderFieldValue("nc", value);
        cnonce_ = quotedSubHeaderFieldValue("cnonce", value);
        response_ = quotedSubHeaderFieldValue("response", value);
    }
}

std::optional<std::string> HTTPAuthenticationRequest::quotedSubHeaderFieldValue(std::string_view param,
                                                                                std::string_view header) {
    const auto start = findSubField(header, param, "=\"");
    if (start == std::string_view::npos)
        return std::nullopt;
    // The value ends at the next quote; with no closing quote, the field counts as absent.
    const auto end = header.find('"', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(header.substr(start, end - start));
}

std::optional<std::string> HTTPAuthenticationRequest::nonquotedSubHeaderFieldValue(std::string_view param,
                                                                                   std::string_view header) {
    const auto start = findSubField(header, param, "=");
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto end = header.find(',', start);
    if (end != std::string_view::npos)
        return std::string(header.substr(start, end - start));
    const std::string_view rest = header.substr(start);
    // A last field without a comma is kept only when it has no blank, so `nc=00000001 ` yields
    // null.
    if (rest.find(' ') != std::string_view::npos)
        return std::nullopt;
    return std::string(rest);
}

} // namespace vx
