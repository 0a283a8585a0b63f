/*
 * Encodes bytes to base64 and decodes it back, in the standard alphabet or the web-safe one that
 * has '-' and '_' where the standard has '+' and '/'. The buffer-level baseEncode and baseDecode
 * do the work and answer 0 for any failure, so empty and invalid input look alike; the Bytes
 * overloads size a buffer with encodedLength or guessDecodedLength, call them, and turn 0 into
 * nullopt. Decoding is strict: a character outside the alphabet, misplaced or missing padding,
 * anything but whitespace after the padding, or nonzero leftover bits reject the whole input,
 * while whitespace is skipped. Standard decoding requires padding; web-safe decoding accepts it
 * but does not require it.
 */
#include "common/StrictBase64.hpp"

#include <array>

namespace vx {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWebSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Marks a byte that is not in the alphabet; any value above 63, the largest index, would serve.
constexpr std::uint8_t kInvalid = 99;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> makeTable(std::string_view alphabet) {
    std::array<std::uint8_t, 256> table{};
    // Every byte starts invalid, so only the 64 alphabet characters map to a value; '=' and
    // whitespace stay invalid in the table and are handled before it is consulted.
    table.fill(kInvalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kStandardTable = makeTable(kStandard);
constexpr auto kWebSafeTable = makeTable(kWebSafe);

constexpr bool isSpace(unsigned char c) {
    // Besides tab through carriage return and the space, bytes 0xA0 and 0xFF are also skipped as
    // whitespace.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0xFF;
}

std::string_view alphabetOf(StrictBase64::Charset charset) {
    return charset == StrictBase64::Charset::Standard ? kStandard : kWebSafe;
}

const std::array<std::uint8_t, 256>& tableOf(StrictBase64::Charset charset) {
    return charset == StrictBase64::Charset::Standard ? kStandardTable : kWebSafeTable;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> asText(const std::optional<Bytes>& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

std::size_t StrictBase64::encodedLength(std::size_t length, bool padded) {
    // Six bits per character, rounded up: 5 bytes give (40+5)/6 = 7 characters, and padded,
    // (7+3)/4*4 = 8.
    std::size_t n = (length * 8 + 5) / 6;
    if (padded) {
        n = (n + 3) / 4 * 4;
    }
    return n;
}

std::size_t StrictBase64::guessDecodedLength(std::size_t length) {
    // An upper bound from the raw length, whitespace and padding included: 4 characters give room
    // for 3 bytes though "QUI=" decodes to 2; the caller shrinks the buffer to what was written.
    return (length + 3) / 4 * 3;
}

std::size_t StrictBase64::baseEncode(const std::uint8_t* src, std::size_t srcLen, char* destBytes,
                                     std::size_t destLen, Charset charset, bool padded) {
    // An empty source fails like a bad one, since 0 is both the error and the length of an empty
    // result.
    if (!src || srcLen == 0 || !destBytes || destLen == 0) {
        return 0;
    }
    const std::string_view alphabet = alphabetOf(charset);
    const std::size_t needed = encodedLength(srcLen, padded);
    // The caller's buffer must hold the whole output; nothing is written when it is short.
    if (destLen < needed) {
        return 0;
    }
    char* out = destBytes;
    std::size_t i = 0;
    // Each full group of three bytes becomes four characters of six bits each.
    for (; i + 3 <= srcLen; i += 3) {
        *out++ = alphabet[src[i] >> 2];
        *out++ = alphabet[((src[i] & 0x03) << 4) | (src[i + 1] >> 4)];
        *out++ = alphabet[((src[i + 1] & 0x0F) << 2) | (src[i + 2] >> 6)];
        *out++ = alphabet[src[i + 2] & 0x3F];
    }
    // One or two bytes left: their bits fill two or three characters, the last one filled with
    // zero bits on the right, then '=' up to four characters when padded.
    const std::size_t left = srcLen - i;
    if (left == 2) {
        *out++ = alphabet[src[i] >> 2];
        *out++ = alphabet[((src[i] & 0x03) << 4) | (src[i + 1] >> 4)];
        *out++ = alphabet[(src[i + 1] & 0x0F) << 2];
        if (padded) {
            *out++ = kPad;
        }
    } else if (left == 1) {
        *out++ = alphabet[src[i] >> 2];
        *out++ = alphabet[(src[i] & 0x03) << 4];
        if (padded) {
            *out++ = kPad;
            *out++ = kPad;
        }
    }
    return static_cast<std::size_t>(out - destBytes);
}

std::size_t StrictBase64::baseDecode(const char* src, std::size_t srcLen, std::uint8_t* destBytes,
                                     std::size_t destLen, Charset charset, bool requirePadding) {
    if (!src || srcLen == 0 || !destBytes || destLen == 0) {
        return 0;
    }
    const auto& table = tableOf(charset);
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    const unsigned char* end = in + srcLen;
    std::size_t index = 0;
    // state counts the characters of the current group of four (0 to 3); each character's six bits
    // are split between destBytes[index] and the byte after it.
    int state = 0;
    bool sawPad = false;
    // Bits that start the next byte are parked there; with no room left they must be zero.
    auto startNext = [&](std::uint8_t bits) {
        if (index < destLen) {
            destBytes[index] = bits;
            return true;
        }
        return bits == 0;
    };
    // A NUL byte ends the input just as its end does.
    while (in < end && *in != 0) {
        const unsigned char c = *in++;
        if (isSpace(c)) {
            continue;
        }
        if (c == kPad) {
            sawPad = true;
            break;
        }
        const std::uint8_t value = table[c];
        if (value == kInvalid) {
            return 0;
        }
        // Every character needs destBytes[index], so one arriving after the buffer is full rejects
        // the input.
        if (index >= destLen) {
            return 0;
        }
        switch (state) {
        case 0:
            destBytes[index] = static_cast<std::uint8_t>(value << 2);
            state = 1;
            break;
        case 1:
            destBytes[index++] |= static_cast<std::uint8_t>(value >> 4);
            if (!startNext(static_cast<std::uint8_t>((value & 0x0F) << 4))) {
                return 0;
            }
            state = 2;
            break;
        case 2:
            destBytes[index++] |= static_cast<std::uint8_t>(value >> 2);
            if (!startNext(static_cast<std::uint8_t>((value & 0x03) << 6))) {
                return 0;
            }
            state = 3;
            break;
        default:
            destBytes[index++] |= value;
            state = 0;
            break;
        }
    }
    // After '=', the group must already hold two or three characters: state 2 needs a second '='
    // (one byte, as in "QQ=="), state 3 needs none (two bytes, as in "QUI=").
    if (sawPad) {
        if (state == 0 || state == 1) {
            return 0;
        }
        // Input ending right after the first '=' is complete only in state 3.
        if (in == end || *in == 0) {
            if (state == 2) {
                return 0; // the second "=" is missing
            }
        } else {
            if (state == 2) {
                while (in < end && isSpace(*in)) {
                    ++in;
                }
                if (in == end || *in != kPad) {
                    return 0;
                }
                ++in;
            }
            // Only whitespace may follow the padding, up to the end or a NUL.
            for (; in < end && *in != 0; ++in) {
                if (!isSpace(*in)) {
                    return 0;
                }
            }
        }
    } else if (requirePadding ? state != 0 : state == 1) {
        return 0;
    }
    // Bits of the last character that make no whole byte must be zero.
    if ((state == 2 || state == 3) && index < destLen && destBytes[index] != 0) {
        return 0;
    }
    return index;
}

std::optional<Bytes> StrictBase64::baseEncode(const void* bytes, std::size_t length, Charset charset,
                                              bool padded) {
    Bytes out(encodedLength(length, padded));
    const std::size_t n = baseEncode(static_cast<const std::uint8_t*>(bytes), length,
                                     reinterpret_cast<char*>(out.data()), out.size(), charset, padded);
    // A zero count, from empty input or any failure, becomes nullopt.
    if (n == 0) {
        return std::nullopt;
    }
    out.resize(n);
    return out;
}

std::optional<Bytes> StrictBase64::baseDecode(const void* bytes, std::size_t length, Charset charset,
                                              bool requirePadding) {
    Bytes out(guessDecodedLength(length));
    const std::size_t n =
        baseDecode(static_cast<const char*>(bytes), length, out.data(), out.size(), charset, requirePadding);
    if (n == 0) {
        return std::nullopt;
    }
    out.resize(n);
    return out;
}

std::optional<Bytes> StrictBase64::encodeData(const Bytes& data) {
    return encodeBytes(data.data(), data.size());
}

std::optional<Bytes> StrictBase64::encodeBytes(const void* bytes, std::size_t length) {
    return baseEncode(bytes, length, Charset::Standard, true);
}

std::optional<std::string> StrictBase64::stringByEncodingData(const Bytes& data) {
    return asText(encodeData(data));
}

std::optional<std::string> StrictBase64::stringByEncodingBytes(const void* bytes, std::size_t length) {
    return asText(encodeBytes(bytes, length));
}

std::optional<Bytes> StrictBase64::decodeData(const Bytes& data) {
    return decodeBytes(data.data(), data.size());
}

std::optional<Bytes> StrictBase64::decodeBytes(const void* bytes, std::size_t length) {
    return baseDecode(bytes, length, Charset::Standard, true);
}

std::optional<Bytes> StrictBase64::decodeString(std::string_view text) {
    // Bytes above 0x7F are rejected here even where decodeBytes would accept them: 0xA0 and 0xFF,
    // which isSpace skips, make decodeString fail while decodeBytes would skip them.
    if (!isAscii(text)) {
        return std::nullopt;
    }
    return decodeBytes(text.data(), text.size());
}

std::optional<Bytes> StrictBase64::webSafeEncodeData(const Bytes& data, bool padded) {
    return webSafeEncodeBytes(data.data(), data.size(), padded);
}

std::optional<Bytes> StrictBase64::webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded) {
    return baseEncode(bytes, length, Charset::WebSafe, padded);
}

std::optional<std::string> StrictBase64::stringByWebSafeEncodingData(const Bytes& data, bool padded) {
    return asText(webSafeEncodeData(data, padded));
}

std::optional<std::string> StrictBase64::stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                      bool padded) {
    return asText(webSafeEncodeBytes(bytes, length, padded));
}

std::optional<Bytes> StrictBase64::webSafeDecodeData(const Bytes& data) {
    return webSafeDecodeBytes(data.data(), data.size());
}

std::optional<Bytes> StrictBase64::webSafeDecodeBytes(const void* bytes, std::size_t length) {
    // Passes requirePadding false, so unpadded web-safe text decodes, unlike the standard
    // decodeBytes.
    return baseDecode(bytes, length, Charset::WebSafe, false);
}

std::optional<Bytes> StrictBase64::webSafeDecodeString(std::string_view text) {
    if (!isAscii(text)) {
        return std::nullopt;
    }
    return webSafeDecodeBytes(text.data(), text.size());
}

} // namespace vx
