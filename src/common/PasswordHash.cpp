/*
 * Makes and checks password records of the form "pbkdf2-sha256$iterations$salthex$hashhex", a
 * PBKDF2-HMAC-SHA256 hash over a random 16-byte salt. makeRecord draws the salt and derives the
 * hash. parse splits a record and bounds its fields. verify derives again with the stored salt and
 * count and compares the results in constant time. A stored value that is not a record is compared
 * as plain text.
 */
#include "common/PasswordHash.hpp"

#include "platform/net/CryptoLibrary.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <vector>

namespace vx {

namespace {

constexpr std::string_view kPrefix = "pbkdf2-sha256$";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr int kMaxIterations = 10000000; // refuse records that would stall the caller

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xf]);
    }
    return text;
}

// Two digits per byte, read with from_chars in base 16; an odd length or any non-hex digit gives
// nullopt, e.g. "0aff" is {0x0a, 0xff}.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
        if (ec != std::errc() || end != text.data() + 2 * i + 2)
            return std::nullopt;
    }
    return bytes;
}

struct Parsed {
    int iterations = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
};

std::optional<Parsed> parse(std::string_view record) {
    if (!record.starts_with(kPrefix))
        return std::nullopt;
    record.remove_prefix(kPrefix.size());
    auto first = record.find('$');
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = record.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    Parsed parsed;
    std::string_view count = record.substr(0, first);
    // The count must be the whole first field and lie in 1..kMaxIterations.
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
    if (ec != std::errc() || end != count.data() + count.size() || parsed.iterations < 1 ||
        parsed.iterations > kMaxIterations)
        return std::nullopt;
    auto salt = fromHex(record.substr(first + 1, second - first - 1));
    auto hash = fromHex(record.substr(second + 1));
    // A record needs a non-empty salt and exactly 32 hash bytes, that is 64 hex digits.
    if (!salt || !hash || salt->empty() || hash->size() != kHashBytes)
        return std::nullopt;
    parsed.salt = std::move(*salt);
    parsed.hash = std::move(*hash);
    return parsed;
}

bool derive(std::string_view password, const std::vector<std::uint8_t>& salt, int iterations,
            std::array<std::uint8_t, kHashBytes>& out) {
    platform::net::prepareCryptoLibrary();
    // Lengths are narrowed to int as PKCS5_PBKDF2_HMAC takes them; the output length is the
    // 32-byte array's.
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             static_cast<int>(out.size()), out.data()) == 1;
}

} // namespace

// Test programs define this to make cheaper records: under the sanitizers every round's allocations
// are tracked, and a test that locks a few items would spend minutes hashing. A record names its own
// count, so records of either kind verify everywhere; the program itself never defines it.
extern "C" int vx_password_hash_rounds_for_tests() __attribute__((weak));

std::string PasswordHash::makeRecord(std::string_view password) {
    // When a test program defines the weak hook, it sets the rounds; otherwise its address is null
    // and kIterations applies. The count is written into the record, so verify needs no hook.
    const int rounds = vx_password_hash_rounds_for_tests ? vx_password_hash_rounds_for_tests() : kIterations;
    platform::net::prepareCryptoLibrary();
    std::vector<std::uint8_t> salt(kSaltBytes);
    // A failed salt or hash gives an empty string, which verify rejects.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return {};
    std::array<std::uint8_t, kHashBytes> hash{};
    if (!derive(password, salt, rounds, hash))
        return {};
    return std::string(kPrefix) + std::to_string(rounds) + "$" + toHex(salt.data(), salt.size()) + "$" +
           toHex(hash.data(), hash.size());
}

bool PasswordHash::isRecord(std::string_view value) {
    return parse(value).has_value();
}

bool PasswordHash::verify(std::string_view stored, std::string_view password) {
    // An empty stored value never matches, not even an empty password.
    if (stored.empty())
        return false;
    if (auto parsed = parse(stored)) {
        std::array<std::uint8_t, kHashBytes> hash{};
        if (!derive(password, parsed->salt, parsed->iterations, hash))
            return false;
        // CRYPTO_memcmp takes the same time wherever the bytes differ, unlike an early-exit
        // comparison.
        return CRYPTO_memcmp(hash.data(), parsed->hash.data(), kHashBytes) == 0;
    }
    // Legacy plain value: compare digests so the time taken does not depend on where the texts differ.
    std::array<std::uint8_t, kHashBytes> a{}, b{};
    unsigned int size = 0;
    platform::net::prepareCryptoLibrary();
    EVP_Digest(stored.data(), stored.size(), a.data(), &size, EVP_sha256(), nullptr);
    EVP_Digest(password.data(), password.size(), b.data(), &size, EVP_sha256(), nullptr);
    return CRYPTO_memcmp(a.data(), b.data(), kHashBytes) == 0;
}

} // namespace vx
