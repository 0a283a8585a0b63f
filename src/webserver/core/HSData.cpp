/*
 * Computes MD5 and SHA-1 digests through OpenSSL's one-shot EVP_Digest, and converts byte buffers
 * to lower-case hex and to and from Base64. Both digests share one helper, and the Base64 encoder
 * and decoder share one alphabet, which the decoder reads back through a per-character lookup.
 */
#include "webserver/core/HSData.hpp"

#include "platform/net/CryptoLibrary.hpp"

#include <openssl/evp.h>

namespace vx {

namespace {

Bytes digest(const EVP_MD* kind, std::span<const std::uint8_t> data) {
    platform::net::prepareCryptoLibrary();
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(kind)));
    unsigned int length = 0;
    // A result other than 1 is failure, reported as an empty buffer.
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, kind, nullptr) != 1)
        return {};
    // Trims to the count OpenSSL wrote, 16 for MD5 and 20 for SHA-1.
    out.resize(length);
    return out;
}

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of `alphabet`; -1 marks a character the decoder skips.
int sixBits(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

Bytes HSData::md5Digest(std::span<const std::uint8_t> data) {
    return digest(EVP_md5(), data);
}

Bytes HSData::sha1Digest(std::span<const std::uint8_t> data) {
    return digest(EVP_sha1(), data);
}

std::string HSData::hexStringValue(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (auto byte : data) {
        // High nibble first: byte 0x3a gives "3a".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

std::string HSData::base64Encoded(std::span<const std::uint8_t> data) {
    std::string text;
    // Four characters per started group of three bytes, so 4 bytes reserve 8.
    text.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes make 24 bits read as four six-bit indices: "Man" (0x4d 0x61 0x6e) makes
        // 0x4d616e and "TWFu".
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text.push_back(alphabet[(group >> shift) & 0x3f]);
    }
    if (const auto rest = data.size() - i; rest > 0) {
        // One or two leftover bytes are zero-filled to a group and padded with "=": the single
        // byte 0x4d gives "TQ==".
        const std::uint32_t group = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
        text.push_back(alphabet[(group >> 18) & 0x3f]);
        text.push_back(alphabet[(group >> 12) & 0x3f]);
        text.push_back(rest == 2 ? alphabet[(group >> 6) & 0x3f] : '=');
        text.push_back('=');
    }
    return text;
}

Bytes HSData::base64Decoded(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int symbols = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int bits = sixBits(static_cast<unsigned char>(c));
        if (bits < 0)
            continue;
        // Each symbol adds six bits; the fourth completes 24 bits, which are split into three
        // bytes before the group is cleared.
        group = (group << 6) | static_cast<std::uint32_t>(bits);
        if (++symbols == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            symbols = 0;
        }
    }
    // A partial group of one or two symbols yields one byte, of three symbols two.
    if (symbols == 1 || symbols == 2) {
        // Left-aligns the partial bits to 24 so the first byte sits at bits 16 to 23; two symbols
        // (12 bits) shift by 12.
        group <<= 6 * (4 - symbols);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
    } else if (symbols == 3) {
        group <<= 6;
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    return out;
}

} // namespace vx
