/*
 * Makes, loads and stores a device's P-256 key and self-signed certificate as one PEM text, and
 * derives from public keys and per-connection random values the commitments, six-digit codes and
 * fingerprints used in pairing. generate builds the key and certificate, writes both as PEM, then
 * passes that text through fromPem, so a generated identity is parsed and checked the same way as
 * a loaded one. loadOrCreate tries the file first and falls back to generate, storing what it
 * made. Commitments and codes both go through labelledDigest, which length-prefixes each part
 * before hashing with SHA-256.
 */
#include "platform/peer/PeerIdentity.hpp"

#include "platform/foundation/FileStream.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace vx::platform::peer {

namespace {

// Deleters for unique_ptr, so each OpenSSL object is freed on every early return below.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Copies what was written into a memory BIO; empty when nothing was written.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Two passes: the first call with a null output only measures, and the second fills the buffer,
// advancing `out` rather than `der`. Empty when the key cannot be encoded.
PeerIdentity::Bytes publicKeyDer(EVP_PKEY* key) {
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0)
        return {};
    PeerIdentity::Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_PUBKEY(key, &out);
    return der;
}

std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t length) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    // The reported size is not used; the digest stays all zeros if hashing fails.
    EVP_Digest(data, length, digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

} // namespace

std::shared_ptr<const PeerIdentity> PeerIdentity::fromPem(std::string pem) {
    // Each reader gets its own buffer over the same text, so each scans from the start for its own
    // PEM block.
    BioPtr keyBio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    BioPtr certBio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!keyBio || !certBio)
        return nullptr;
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    CertPtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    // The certificate must carry the public half of this exact private key.
    if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1)
        return nullptr;
    auto publicKey = publicKeyDer(key.get());
    if (publicKey.empty())
        return nullptr;
    return std::shared_ptr<const PeerIdentity>(new PeerIdentity(std::move(pem), std::move(publicKey)));
}

std::shared_ptr<const PeerIdentity> PeerIdentity::generate() {
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert)
        return nullptr;
    // Version 2 is X.509 v3, as versions count from zero.
    X509_set_version(cert.get(), 2);
    std::array<std::uint8_t, 16> serial{};
    foundation::InputFile("/dev/urandom", std::ios::binary)
        .read(reinterpret_cast<char*>(serial.data()), serial.size());
    // Clearing the top bit keeps the serial a positive ASN.1 INTEGER.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Valid from a day ago for a hundred years.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 100L * 365 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vantorilex"),
                               -1, -1, 0);
    // Issuer equals subject: the certificate is self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return nullptr;
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(out.get(), cert.get()) != 1)
        return nullptr;
    return fromPem(bioText(out.get()));
}

std::shared_ptr<const PeerIdentity> PeerIdentity::loadOrCreate(const std::filesystem::path& file) {
    {
        foundation::InputFile in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A missing or unreadable file leaves `in` failed, which falls through to generating a new
        // identity.
        if (in)
            if (auto identity = fromPem(text.str()))
                return identity;
    }
    auto identity = generate();
    if (!identity)
        return nullptr;
    std::error_code ec;
    // Errors are ignored here: if the directory cannot be made, open fails and the identity is
    // returned unsaved.
    std::filesystem::create_directories(file.parent_path(), ec);
    // Private from the first byte: written to a 0600 temporary file, then renamed over.
    const auto temporary = file.string() + ".new";
    // O_NOFOLLOW refuses a symbolic link at the temporary path.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        const std::string& pem = identity->pem();
        const bool written = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
        ::close(fd);
        // A short write or failed rename removes the temporary file; the identity is returned
        // either way and is made anew next time.
        if (!written || std::rename(temporary.c_str(), file.c_str()) != 0)
            std::filesystem::remove(temporary, ec);
    }
    return identity;
}

namespace {

// Each part length-prefixed and the whole labelled, so no two different inputs hash alike and no
// hash of one kind can stand for another.
PeerIdentity::Bytes labelledDigest(std::string_view label,
                                   std::initializer_list<const PeerIdentity::Bytes*> parts) {
    // The label comes first, then each part as a 4-byte big-endian length and its bytes: a 32-byte
    // value adds 00 00 00 20 and then the value.
    PeerIdentity::Bytes input(label.begin(), label.end());
    for (const auto* part : parts) {
        const std::size_t length = part->size();
        for (int shift = 24; shift >= 0; shift -= 8)
            input.push_back(static_cast<std::uint8_t>((length >> shift) & 0xff));
        input.insert(input.end(), part->begin(), part->end());
    }
    const auto digest = sha256(input.data(), input.size());
    return PeerIdentity::Bytes(digest.begin(), digest.end());
}

} // namespace

PeerIdentity::Bytes PeerIdentity::freshValue() {
    Bytes value(kValueLength);
    // Empty when the random generator fails.
    if (RAND_bytes(value.data(), static_cast<int>(value.size())) != 1)
        return {};
    return value;
}

PeerIdentity::Bytes PeerIdentity::commitment(const Bytes& key, const Bytes& value) {
    return labelledDigest("vantorilex peer commitment", {&key, &value});
}

bool PeerIdentity::opens(const Bytes& commitment, const Bytes& key, const Bytes& value) {
    const Bytes expected = PeerIdentity::commitment(key, value);
    // A commitment of the wrong length fails before the constant-time comparison.
    return commitment.size() == expected.size() &&
           CRYPTO_memcmp(commitment.data(), expected.data(), expected.size()) == 0;
}

std::string PeerIdentity::verificationCode(const Bytes& connectingKey, const Bytes& acceptingKey,
                                           const Bytes& connectingValue, const Bytes& acceptingValue) {
    const Bytes digest = labelledDigest("vantorilex peer code",
                                        {&connectingKey, &acceptingKey, &connectingValue, &acceptingValue});
    std::uint64_t head = 0;
    // The first eight digest bytes are read big-endian; the remainder modulo one million becomes
    // the code, so 42017 prints as "042 017" (seven characters plus the terminator fit the
    // buffer).
    for (int i = 0; i < 8; ++i)
        head = head << 8 | digest[static_cast<std::size_t>(i)];
    const auto value = static_cast<std::uint32_t>(head % 1000000u);
    char text[8];
    std::snprintf(text, sizeof text, "%03u %03u", value / 1000, value % 1000);
    return text;
}

std::string PeerIdentity::fingerprint(const Bytes& publicKey) {
    const auto digest = sha256(publicKey.data(), publicKey.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (auto byte : digest) {
        // High nibble first: 32 bytes give 64 lowercase hex characters.
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

} // namespace vx::platform::peer
