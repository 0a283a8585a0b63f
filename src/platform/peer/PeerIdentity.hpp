#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::peer {

// The key pair and self-signed certificate a device presents in every peer session. Nothing is
// trusted because of the certificate: two users compare the short code both keys give.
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

    // Six digits ("123 456") from both public keys; the same on both sides, whatever the order.
    static std::string verificationCode(const Bytes& ownKey, const Bytes& peerKey);
    // Hex SHA-256 of a public key: how a remembered peer is known again.
    static std::string fingerprint(const Bytes& publicKey);

private:
    PeerIdentity(std::string pem, Bytes publicKey) : pem_(std::move(pem)), publicKey_(std::move(publicKey)) {}
    std::string pem_;
    Bytes publicKey_;
};

} // namespace vx::platform::peer
