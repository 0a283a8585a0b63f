/*
 * Encodes bytes to standard Base64 with '=' padding and optional line breaks, and decodes it back
 * through a 256-entry table built at compile time from the same alphabet.
 */
#include "common/Base64.hpp"

#include <array>

namespace vx {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// kSkip marks bytes outside the alphabet; decoding passes over them, so line breaks and spaces are
// ignored.
constexpr std::uint8_t kSkip = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kSkip);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64Encoding(const Bytes& data) {
    return base64EncodingWithLineLength(data, 0);
}

std::string base64EncodingWithLineLength(const Bytes& data, unsigned lineLength) {
    std::string out;
    if (data.empty()) {
        return out;
    }
    // Reserves four characters per started three-byte group plus room for breaks; e.g. 4 bytes
    // give 8 characters.
    out.reserve((data.size() + 2) / 3 * 4 + (lineLength ? data.size() / lineLength + 1 : 0));
    unsigned onLine = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        const std::uint8_t b1 = data[i];
        const std::uint8_t b2 = left > 1 ? data[i + 1] : 0;
        const std::uint8_t b3 = left > 2 ? data[i + 2] : 0;
        out += kAlphabet[b1 >> 2];
        out += kAlphabet[((b1 & 0x03) << 4) | (b2 >> 4)];
        // A short last group pads with '=': one byte 'M' gives "TQ==", two bytes give three
        // characters and one '='.
        out += left > 1 ? kAlphabet[((b2 & 0x0F) << 2) | (b3 >> 6)] : '=';
        out += left > 2 ? kAlphabet[b3 & 0x3F] : '=';
        onLine += 4;
        // Breaks come only after whole groups, so a line runs up to the next multiple of four: 76
        // gives lines of 76, 10 gives lines of 12, and a full last line ends with a newline.
        if (lineLength != 0 && onLine >= lineLength) {
            out += '\n';
            onLine = 0;
        }
    }
    return out;
}

Bytes dataWithBase64EncodedString(std::string_view text) {
    Bytes out;
    for (const char c : text) {
        // Any non-ASCII byte makes the whole result empty.
        if (static_cast<unsigned char>(c) > 0x7F) {
            return out;
        }
    }
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint8_t values[4];
    int pending = 0;
    for (const char c : text) {
        // The first '=' ends decoding; e.g. "TQ==" reaches it with values 19 and 16, giving (19 <<
        // 2) | (16 >> 4) = 77, the byte 'M'.
        if (c == '=') {
            // Only whole bytes: one pending value carries 6 bits, too few for a byte.
            if (pending >= 2) {
                out.push_back(static_cast<std::uint8_t>((values[0] << 2) | (values[1] >> 4)));
            }
            if (pending == 3) {
                out.push_back(static_cast<std::uint8_t>((values[1] << 4) | (values[2] >> 2)));
            }
            return out;
        }
        const std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
        if (value == kSkip) {
            continue;
        }
        values[pending++] = value;
        // Four values make three bytes; values still pending when the text ends without '=' add no
        // bytes.
        if (pending == 4) {
            out.push_back(static_cast<std::uint8_t>((values[0] << 2) | (values[1] >> 4)));
            out.push_back(static_cast<std::uint8_t>((values[1] << 4) | (values[2] >> 2)));
            out.push_back(static_cast<std::uint8_t>((values[2] << 6) | values[3]));
            pending = 0;
        }
    }
    return out;
}

} // namespace vx
