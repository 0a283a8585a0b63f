#include "platform/foundation/PercentCoding.hpp"
#include "webserver/core/HSData.hpp"
#include "webserver/core/HTTPAuthenticationRequest.hpp"
#include "webserver/core/HTTPConnection.hpp"
#include "webserver/core/HTTPDigestNonces.hpp"
#include "webserver/core/HTTPServer.hpp"

#include <cctype>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace vx {

namespace {

std::string md5Hex(const std::string& text) {
    return HSData::hexStringValue(
        HSData::md5Digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

// Equal texts, in a time that tells nothing of where they differ: both sides are hashed first, so
// neither the first differing byte nor the length of the secret shows in the timing.
bool sameSecret(std::string_view given, std::string_view expected) {
    unsigned char a[EVP_MAX_MD_SIZE], b[EVP_MAX_MD_SIZE];
    unsigned int lengthA = 0, lengthB = 0;
    if (EVP_Digest(given.data(), given.size(), a, &lengthA, EVP_sha256(), nullptr) != 1 ||
        EVP_Digest(expected.data(), expected.size(), b, &lengthB, EVP_sha256(), nullptr) != 1 ||
        lengthA != lengthB)
        return false;
    return CRYPTO_memcmp(a, b, lengthA) == 0;
}

// Base64 as a client must send it: alphabet only, whole quads, "=" only as trailing padding.
bool isStrictBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '/')
            return false;
    }
    return true;
}

// A nonce count: one to eight hexadecimal digits.
std::optional<std::uint32_t> parseNC(std::string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string realmOf(HTTPRequestHandler* handler) {
    return handler ? handler->realm() : std::string(HTTPRequestHandler::DefaultRealm);
}

} // namespace

bool HTTPConnection::isPasswordProtected(const std::string& target) {
    return handler_ && handler_->isPasswordProtected(target);
}

bool HTTPConnection::useDigestAccessAuthentication() {
    return !handler_ || handler_->useDigestAccessAuthentication();
}

bool HTTPConnection::isAuthenticated() {
    if (!handler_)
        return true;
    // Nothing of the "Authorization" field is logged on any path here: it carries the secret.
    return useDigestAccessAuthentication() ? isDigestAuthenticated() : isBasicAuthenticated();
}

bool HTTPConnection::isDigestAuthenticated() {
    const HTTPAuthenticationRequest auth(*request_);
    if (!auth.isDigest() || !auth.username() || !auth.realm() || !auth.nonce() || !auth.uri() || !auth.nc() ||
        !auth.cnonce() || !auth.response() || auth.qop() != "auth")
        return false;
    const auto password = handler_->passwordForUser(*auth.username());
    if (!password)
        return false;
    if (*auth.uri() != request_->url())
        return false;
    const auto nc = parseNC(*auth.nc());
    if (!nc || *nc == 0)
        return false;
    auto& nonces = HTTPDigestNonces::shared();
    if (nonces.check(*auth.nonce(), nonceOwner(), *nc) != HTTPDigestNonces::Use::accepted)
        return false;

    const std::string ha1 = md5Hex(*auth.username() + ":" + *auth.realm() + ":" + *password);
    const std::string ha2 = md5Hex(request_->method() + ":" + *auth.uri());
    const std::string expected = md5Hex(ha1 + ":" + *auth.nonce() + ":" + *auth.nc() + ":" + *auth.cnonce() +
                                        ":" + *auth.qop() + ":" + ha2);
    if (!sameSecret(*auth.response(), expected))
        return false;
    // Counted only once proved right, so that wrong guesses cannot use up a client's counts.
    nonces.accept(*auth.nonce(), *nc);
    nonce_ = *auth.nonce();
    lastNC_ = static_cast<std::int32_t>(*nc);
    return true;
}

bool HTTPConnection::isBasicAuthenticated() {
    const HTTPAuthenticationRequest auth(*request_);
    if (!auth.isBasic() || !auth.base64Credentials() || !isStrictBase64(*auth.base64Credentials()))
        return false;
    const Bytes decoded = HSData::base64Decoded(*auth.base64Credentials());
    const std::string credentials(decoded.begin(), decoded.end());
    if (!isValidUtf8(credentials))
        return false;
    const auto colon = credentials.find(':');
    if (colon == std::string::npos)
        return false;
    const auto password = handler_->passwordForUser(credentials.substr(0, colon));
    // Both sides are compared whatever the user, so an unknown name takes the time a known one does.
    const bool same = sameSecret(std::string_view(credentials).substr(colon + 1), password.value_or(""));
    return password && same;
}

const void* HTTPConnection::nonceOwner() const {
    // A nonce is good only on the server that issued it.
    return config_ ? static_cast<const void*>(config_->server().get()) : nullptr;
}

std::string HTTPConnection::generateNonce() {
    return HTTPDigestNonces::shared().generate(nonceOwner());
}

void HTTPConnection::addAuthenticationChallenge(HTTPMessage& response) {
    if (useDigestAccessAuthentication())
        addDigestAuthChallenge(response);
    else
        addBasicAuthChallenge(response);
}

void HTTPConnection::addDigestAuthChallenge(HTTPMessage& response) {
    response.setHeaderField("WWW-Authenticate", "Digest realm=\"" + realmOf(handler_.get()) +
                                                    "\", qop=\"auth\", nonce=\"" + generateNonce() + "\"");
}

void HTTPConnection::addBasicAuthChallenge(HTTPMessage& response) {
    response.setHeaderField("WWW-Authenticate", "Basic realm=\"" + realmOf(handler_.get()) + "\"");
}

} // namespace vx
