#pragma once

#include "webserver/http/HTTPMessage.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The "Authorization" field of a request, taken apart: Basic credentials or the sub-fields of a
// Digest answer. Parsing only; the connection decides whether the answer is right.
class HTTPAuthenticationRequest {
public:
    explicit HTTPAuthenticationRequest(const HTTPMessage& request);

    bool isBasic() const { return isBasic_; }
    bool isDigest() const { return isDigest_; }

    const std::optional<std::string>& base64Credentials() const { return base64Credentials_; }
    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::optional<std::string>& nonce() const { return nonce_; }
    const std::optional<std::string>& uri() const { return uri_; }
    const std::optional<std::string>& qop() const { return qop_; }
    const std::optional<std::string>& nc() const { return nc_; }
    const std::optional<std::string>& cnonce() const { return cnonce_; }
    const std::optional<std::string>& response() const { return response_; }

    // `name="value"`: the text up to the next double quote.
    static std::optional<std::string> quotedSubHeaderFieldValue(std::string_view param,
                                                                std::string_view header);
    // `name=value`: the text up to the next comma, or the rest when it holds no blank.
    static std::optional<std::string> nonquotedSubHeaderFieldValue(std::string_view param,
                                                                   std::string_view header);

private:
    bool isBasic_ = false;
    bool isDigest_ = false;
    std::optional<std::string> base64Credentials_;
    std::optional<std::string> username_;
    std::optional<std::string> realm_;
    std::optional<std::string> nonce_;
    std::optional<std::string> uri_;
    std::optional<std::string> qop_;
    std::optional<std::string> nc_;
    std::optional<std::string> cnonce_;
    std::optional<std::string> response_;
};

} // namespace vx
