/*
 * Converts bytes to text and back in a power-of-two base whose digits are the characters of an
 * ASCII alphabet. The factory checks the alphabet and derives from its length the bits per
 * character (shift_), their mask and the padding group length. The preset factories then turn on
 * '=' padding or add decode synonyms. encode packs bytes into a bit buffer and writes one
 * character per shift_ bits. decode looks each character up in a 128-entry reverse map, where
 * values from 0 up are digits and the negative values mark invalid, padding and skipped
 * characters, so synonyms, ignored characters and the padding character take effect only once they
 * have been written into that map.
 */
#include "ads/ADN_StringEncoding.hpp"

#include <cassert>
#include <numeric>

namespace vx {

namespace {

bool isAscii(std::string_view text) {
    for (const char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Accepts well-formed UTF-8 only: lead bytes 0xC2–0xDF, 0xE0–0xEF or 0xF0–0xF4, so 0xC0, 0xC1 and
// 0xF5 and up fail; the second byte's range narrows after 0xE0 (0xA0–0xBF), 0xED (0x80–0x9F), 0xF0
// (0x90–0xBF) and 0xF4 (0x80–0x8F), and every later byte must be 0x80–0xBF.
bool isUtf8(const std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t n;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The remaining length is tested first, so a sequence cut off at the end fails before
        // bytes[i + 1] could be read past the vector.
        if (bytes.size() - i < n || bytes[i + 1] < lo || bytes[i + 1] > hi) {
            return false;
        }
        for (std::size_t k = 2; k < n; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

std::unique_ptr<ADN_StringEncoding> padded(std::unique_ptr<ADN_StringEncoding> encoding) {
    encoding->setPaddingChar('=');
    encoding->setDoPad(true);
    return encoding;
}

} // namespace

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::stringEncodingWithString(std::string_view alphabet) {
    const std::size_t length = alphabet.size();
    // A power of two has one bit set, so length & (length - 1) is zero: 32 & 31 = 0 passes, while
    // 48 & 47 = 32 fails; the 128 cap keeps shift_ at 7 bits or fewer.
    if (!isAscii(alphabet) || length < 2 || length > 128 || (length & (length - 1)) != 0) {
        return nullptr;
    }
    std::unique_ptr<ADN_StringEncoding> encoding(new ADN_StringEncoding());
    encoding->reverseCharMap_.fill(invalid);
    for (std::size_t i = 0; i < length; ++i) {
        auto& slot = encoding->reverseCharMap_[static_cast<unsigned char>(alphabet[i])];
        // A character that appears twice in the alphabet makes the whole alphabet invalid.
        if (slot != invalid) {
            return nullptr;
        }
        slot = static_cast<std::int32_t>(i);
    }
    encoding->charMapData_ = std::string(alphabet);
    // shift_ becomes the smallest count of bits with 2^shift_ ≥ length, e.g. 5 for 32 characters.
    while ((1u << encoding->shift_) < length) {
        ++encoding->shift_;
    }
    encoding->mask_ = (1 << encoding->shift_) - 1;
    // The number of characters that spans a whole number of bytes: base 32 gives lcm(8, 5) / 5 =
    // 8, base 64 gives 24 / 6 = 4, and hex gives 8 / 4 = 2.
    encoding->padLen_ = std::lcm(8, encoding->shift_) / encoding->shift_;
    return encoding;
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::binaryStringEncoding() {
    return stringEncodingWithString("01");
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::hexStringEncoding() {
    auto encoding = stringEncodingWithString("0123456789ABCDEF");
    // 'A' is already a digit and sets the running value to 10, then the unmapped 'a' takes that
    // 10, and so on through F, so lowercase hex also decodes.
    encoding->addDecodeSynonyms("AaBbCcDdEeFf");
    return encoding;
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::rfc4648Base32StringEncoding() {
    return padded(stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::rfc4648Base32HexStringEncoding() {
    return padded(stringEncodingWithString("0123456789ABCDEFGHIJKLMNOPQRSTUV"));
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::crockfordBase32StringEncoding() {
    auto encoding = stringEncodingWithString("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    // '0' sets the running value to 0, so 'o' and 'O' decode as 0; '1' sets it to 1, so 'i', 'I',
    // 'l' and 'L' decode as 1; each lowercase letter then decodes as its uppercase letter.
    encoding->addDecodeSynonyms("0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
    return encoding;
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::rfc4648Base64StringEncoding() {
    return padded(
        stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"));
}

std::unique_ptr<ADN_StringEncoding> ADN_StringEncoding::rfc4648Base64WebsafeStringEncoding() {
    return padded(
        stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
}

void ADN_StringEncoding::setPaddingChar(char c) {
    paddingChar_ = c;
    // The reverse map covers ASCII only, so a character from 128 up is still written as padding
    // but is not marked; an ASCII one replaces any digit meaning the character had.
    if (static_cast<unsigned char>(c) < reverseCharMap_.size()) {
        reverseCharMap_[static_cast<unsigned char>(c)] = padding;
    }
}

void ADN_StringEncoding::addDecodeSynonyms(std::string_view synonyms) {
    std::int32_t current = invalid;
    for (const char ch : synonyms) {
        const auto index = static_cast<unsigned char>(ch);
        if (index >= reverseCharMap_.size()) {
            continue;
        }
        auto& slot = reverseCharMap_[index];
        // Padding and skipped slots keep their meaning and do not change the running value, and a
        // character with no mapped character before it stays invalid.
        if (slot >= 0) {
            current = slot;
        } else if (slot == invalid) {
            slot = current;
        }
    }
}

void ADN_StringEncoding::ignoreCharacters(std::string_view characters) {
    for (const char ch : characters) {
        const auto index = static_cast<unsigned char>(ch);
        if (index >= reverseCharMap_.size()) {
            continue;
        }
        assert(reverseCharMap_[index] == invalid && "Character already mapped");
        // A mapped character keeps its meaning: skipping it would silently change what decodes.
        if (reverseCharMap_[index] == invalid) {
            reverseCharMap_[index] = skip;
        }
    }
}

std::string ADN_StringEncoding::encode(const Bytes& bytes) const {
    if (bytes.empty()) {
        return {};
    }
    // One character per shift_ bits, rounded up: a single byte in base 64 needs (8 + 5) / 6 = 2
    // characters, and padding rounds that up to 4, so 'A' (0x41) gives "QQ==".
    std::size_t length = (bytes.size() * 8 + shift_ - 1) / shift_;
    if (doPad_) {
        length = (length + padLen_ - 1) / padLen_ * padLen_;
    }
    std::string out;
    out.reserve(length);
    std::uint32_t buffer = 0;
    int bitsLeft = 0;
    for (const std::uint8_t byte : bytes) {
        // After each byte the inner loop leaves fewer than shift_ bits, and the masking below
        // keeps the buffer under 2^shift_, so 8 more bits always fit in 32.
        buffer = (buffer << 8) | byte;
        bitsLeft += 8;
        while (bitsLeft >= shift_) {
            bitsLeft -= shift_;
            out += charMapData_[(buffer >> bitsLeft) & mask_];
        }
        buffer &= (1u << bitsLeft) - 1;
    }
    if (bitsLeft > 0) {
        // The leftover bits are moved to the top of one last character and zero-filled: 0x41
        // leaves 01 after "Q", and 01 shifted left by 4 becomes 010000, a second "Q".
        out += charMapData_[(buffer << (shift_ - bitsLeft)) & mask_];
    }
    if (doPad_) {
        out.append(length - out.size(), paddingChar_);
    }
    return out;
}

std::string ADN_StringEncoding::encodeString(std::string_view text) const {
    return encode(Bytes(text.begin(), text.end()));
}

std::optional<ADN_StringEncoding::Bytes> ADN_StringEncoding::decode(std::string_view text) const {
    if (!isAscii(text)) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() * shift_ / 8);
    std::uint32_t buffer = 0;
    int bitsLeft = 0;
    bool inPadding = false;
    for (const char ch : text) {
        // The ASCII check above keeps every index under 128, inside the reverse map.
        const std::int32_t value = reverseCharMap_[static_cast<unsigned char>(ch)];
        if (value == skip) {
            continue;
        }
        if (value == invalid) {
            return std::nullopt;
        }
        if (value == padding) {
            inPadding = true;
            continue;
        }
        // A digit that comes after any padding character makes the text invalid.
        if (inPadding) {
            return std::nullopt;
        }
        buffer = (buffer << shift_) | static_cast<std::uint32_t>(value);
        bitsLeft += shift_;
        if (bitsLeft >= 8) {
            bitsLeft -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bitsLeft));
            buffer &= (1u << bitsLeft) - 1;
        }
    }
    // The leftover bits must be zero: in "QQ" the last 4 bits are 0000 and 0x41 decodes, but "QR"
    // leaves 0001 and fails.
    if (buffer != 0) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> ADN_StringEncoding::stringByDecoding(std::string_view text) const {
    auto bytes = decode(text);
    if (!bytes || !isUtf8(*bytes)) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::string ADN_StringEncoding::description() const {
    // 1 << shift_ gives the base back from the bit count, e.g. 32 for shift_ 5.
    return "<Base" + std::to_string(1 << shift_) + " StringEncoder: " + charMapData_ + ">";
}

} // namespace vx
