#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// Base64 in the standard and the web-safe ("-_") alphabets with a strict decoder: malformed text,
// a character of the other alphabet, missing required padding or leftover bits give no result.
// Empty input gives no result too.
class StrictBase64 {
public:
    static std::optional<Bytes> encodeData(const Bytes& data);
    static std::optional<Bytes> encodeBytes(const void* bytes, std::size_t length);
    static std::optional<std::string> stringByEncodingData(const Bytes& data);
    static std::optional<std::string> stringByEncodingBytes(const void* bytes, std::size_t length);

    static std::optional<Bytes> decodeData(const Bytes& data);
    static std::optional<Bytes> decodeBytes(const void* bytes, std::size_t length);
    static std::optional<Bytes> decodeString(std::string_view text);

    static std::optional<Bytes> webSafeEncodeData(const Bytes& data, bool padded);
    static std::optional<Bytes> webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded);
    static std::optional<std::string> stringByWebSafeEncodingData(const Bytes& data, bool padded);
    static std::optional<std::string> stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                   bool padded);

    static std::optional<Bytes> webSafeDecodeData(const Bytes& data);
    static std::optional<Bytes> webSafeDecodeBytes(const void* bytes, std::size_t length);
    static std::optional<Bytes> webSafeDecodeString(std::string_view text);

    enum class Charset { Standard, WebSafe };

    static std::optional<Bytes> baseEncode(const void* bytes, std::size_t length, Charset charset,
                                           bool padded);
    static std::optional<Bytes> baseDecode(const void* bytes, std::size_t length, Charset charset,
                                           bool requirePadding);

    // The raw loops: the count of characters or bytes written to `dest`, 0 for nothing or rejection.
    static std::size_t baseEncode(const std::uint8_t* src, std::size_t srcLen, char* destBytes,
                                  std::size_t destLen, Charset charset, bool padded);
    static std::size_t baseDecode(const char* src, std::size_t srcLen, std::uint8_t* destBytes,
                                  std::size_t destLen, Charset charset, bool requirePadding);

    static std::size_t encodedLength(std::size_t length, bool padded);
    static std::size_t guessDecodedLength(std::size_t length);
};

} // namespace vx
