#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::peer {

// The key pair and self-signed certificate a device presents in every peer session. Nothing is
// trusted because of the certificate: two users compare the short code of their connection.
class PeerIdentity {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A fresh key (P-256) and certificate; empty when OpenSSL cannot make one.
    static std::shared_ptr<const PeerIdentity> generate();
    // The identity stored in `file` (PEM key and certificate), made and stored there (mode 0600)
    // when the file is missing or unreadable; empty when neither works.
    static std::shared_ptr<const PeerIdentity> loadOrCreate(const std::filesystem::path& file);
    // Empty when the text holds no matching key and certificate.
    static std::shared_ptr<const PeerIdentity> fromPem(std::string pem);

    const std::string& pem() const { return pem_; }
    // The public key as DER SubjectPublicKeyInfo.
    const Bytes& publicKey() const { return publicKey_; }

    // The short code of one connection, as short authentication strings are made: both sides greet
    // with commitment(their key, their value) and reveal the value only later, each on its user's
    // action (the inviting side with its invitation, the invited side when its user asks to see the
    // code). Neither side, nor anyone between them, can pick its key or value after seeing the
    // other's, so a forged connection shows the same code at both ends only by a one-in-a-million
    // chance, and no one learns the code of a connection before a user acted on it. The connecting
    // side is the one that opened the connection. Six digits ("123 456").
    static std::string verificationCode(const Bytes& connectingKey, const Bytes& acceptingKey,
                                        const Bytes& connectingValue, const Bytes& acceptingValue);
    static constexpr std::size_t kValueLength = 32;
    // A fresh random value for one connection; empty when no randomness can be had.
    static Bytes freshValue();
    static Bytes commitment(const Bytes& key, const Bytes& value);
    // Whether `value` is the one `commitment` was made of (in constant time).
    static bool opens(const Bytes& commitment, const Bytes& key, const Bytes& value);
    // Hex SHA-256 of a public key: how a remembered peer is known again.
    static std::string fingerprint(const Bytes& publicKey);

private:
    PeerIdentity(std::string pem, Bytes publicKey) : pem_(std::move(pem)), publicKey_(std::move(publicKey)) {}
    std::string pem_;
    Bytes publicKey_;
};

} // namespace vx::platform::peer
