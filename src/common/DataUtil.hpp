#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Fixed-width integers and zero-terminated strings at byte offsets of a buffer, integers turned
// into buffers, and hex text of a buffer. Integers travel little-endian whatever the processor.
// Reads never leave the buffer: an integer or byte range that does not fit answers 0 or nothing,
// and a string without a zero byte ends at the buffer's end.
class DataUtil {
public:
    using Bytes = std::vector<std::uint8_t>;
    using ByteView = std::span<const std::uint8_t>;

    static std::uint16_t readShort(ByteView data, std::uint32_t offset);
    static std::int32_t readInt(ByteView data, std::uint32_t offset);
    static std::uint32_t readLong(ByteView data, std::uint32_t offset);
    static std::uint64_t readLongLong(ByteView data, std::uint32_t offset);

    static Bytes intToNSData(std::int32_t value);
    static Bytes longlongToNSData(std::uint64_t value);

    // UTF-8 from `offset` up to the first zero byte; nothing when the bytes are not valid UTF-8.
    // An offset at or past the end gives the empty string.
    static std::optional<std::string> readString(ByteView data, std::uint32_t offset);
    // readString trimmed of white space and line ends at both ends.
    static std::optional<std::string> readTrimmedString(ByteView data, std::uint32_t offset);
    // As readString, decoded from the named character set (an ICU converter name such as "GBK");
    // nothing for an unknown character set or bytes not valid in it. The result is UTF-8.
    static std::optional<std::string> readStringUsingEncoding(ByteView data, std::uint32_t offset,
                                                              std::string_view encoding);

    static std::uint8_t readByte(ByteView data, std::uint32_t offset, std::uint32_t length = 1);
    // `length` bytes from `offset`; empty when the range does not fit.
    static Bytes readBytes(ByteView data, std::uint32_t offset, std::uint32_t length);
    // Up to four bytes from `offset` as one little-endian word, missing high bytes zero; 0 when the
    // range does not fit or is longer than a word.
    static std::uint32_t readChar(ByteView data, std::uint32_t offset, std::uint32_t length);

    // Two upper-case digits per byte, no separators: EF BB BF gives "EFBBBF".
    static std::string stringWithHexBytes(ByteView data);
    static std::string stringWithHexBytes2(ByteView data);

    // False for a missing pattern, a length of 0 or a buffer shorter than `length`.
    static bool hasPrefixBytes(ByteView data, const void* bytes, std::uint32_t length);
    static bool hasSuffixBytes(ByteView data, const void* bytes, std::uint32_t length);
};

} // namespace vx
