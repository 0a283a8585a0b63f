#pragma once

#include "webserver/http/HTTPMessage.hpp"

#include <string>
#include <string_view>

namespace vx {

// Digests and encodings of byte buffers.
struct HSData {
    static Bytes md5Digest(std::span<const std::uint8_t> data);
    static Bytes sha1Digest(std::span<const std::uint8_t> data);
    // Lower-case, two digits a byte.
    static std::string hexStringValue(std::span<const std::uint8_t> data);
    // RFC 4648 alphabet, "=" padding, no line breaks.
    static std::string base64Encoded(std::span<const std::uint8_t> data);
    // Skips every byte outside the alphabet; the first "=" ends the input.
    static Bytes base64Decoded(std::string_view text);
};

} // namespace vx
