/*
 * Reads little-endian integers, zero-terminated strings and raw byte ranges from a byte view, and
 * turns integers and bytes into bytes or hex text. Each read checks its range first with one
 * overflow-free test. A read outside the data returns 0, an empty value or no value. Strings are
 * decoded by an ICU converter set to stop at the first invalid sequence, so bad input yields no
 * string rather than replacement characters.
 */
#include "common/DataUtil.hpp"

#include "common/StringUtil.hpp"
#include "common/IcuConverter.hpp"
#include "platform/foundation/IcuUtf8.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

namespace vx {
namespace {

// Compares length with the space left after offset instead of adding the two, so a huge length
// cannot wrap around and pass.
bool fits(DataUtil::ByteView data, std::uint32_t offset, std::uint64_t length) {
    return offset <= data.size() && length <= data.size() - offset;
}

// Byte i fills bits 8*i upward, so bytes 34 12 read as 0x1234. Signed types keep the low bits, so
// FF FF FF FF read as 32-bit signed gives -1. An out-of-range read returns 0, which looks the same
// as a stored zero.
template <typename T> T readLittleEndian(DataUtil::ByteView data, std::uint32_t offset) {
    if (!fits(data, offset, sizeof(T)))
        return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t{data[offset + i]} << (8 * i);
    return static_cast<T>(value);
}

// The value is widened to 64 bits and its low bytes are written first, so -1 as a 32-bit value
// gives FF FF FF FF.
template <typename T> DataUtil::Bytes writeLittleEndian(T value) {
    auto bits = static_cast<std::uint64_t>(value);
    DataUtil::Bytes out(sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

// The bytes from `offset` up to (not including) the first zero byte or the buffer's end.
std::string_view terminated(DataUtil::ByteView data, std::uint32_t offset) {
    // An offset at or past the end gives an empty view. With no zero byte, the view runs to the
    // end of the buffer.
    if (offset >= data.size())
        return {};
    auto begin = data.begin() + offset;
    auto end = std::find(begin, data.end(), std::uint8_t{0});
    return {reinterpret_cast<const char*>(&*begin), static_cast<std::size_t>(end - begin)};
}

std::optional<std::string> decode(std::string_view bytes, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    IcuConverter converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status))
        return std::nullopt;
    // The STOP callback turns any invalid byte sequence into a failed status, which is checked
    // after construction.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return platform::foundation::utf8Of(text);
}

std::string hex(DataUtil::ByteView data) {
    // Upper-case digits, two per byte with no separator, so bytes 0A FF give "0AFF".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t byte : data) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

} // namespace

std::uint16_t DataUtil::readShort(ByteView data, std::uint32_t offset) {
    return readLittleEndian<std::uint16_t>(data, offset);
}

std::int32_t DataUtil::readInt(ByteView data, std::uint32_t offset) {
    return readLittleEndian<std::int32_t>(data, offset);
}

std::uint32_t DataUtil::readLong(ByteView data, std::uint32_t offset) {
    return readLittleEndian<std::uint32_t>(data, offset);
}

std::uint64_t DataUtil::readLongLong(ByteView data, std::uint32_t offset) {
    return readLittleEndian<std::uint64_t>(data, offset);
}

DataUtil::Bytes DataUtil::intToNSData(std::int32_t value) {
    return writeLittleEndian(value);
}

DataUtil::Bytes DataUtil::longlongToNSData(std::uint64_t value) {
    return writeLittleEndian(value);
}

std::optional<std::string> DataUtil::readString(ByteView data, std::uint32_t offset) {
    return decode(terminated(data, offset), "UTF-8");
}

std::optional<std::string> DataUtil::readTrimmedString(ByteView data, std::uint32_t offset) {
    auto text = readString(data, offset);
    if (!text)
        return std::nullopt;
    return StringUtil::trim(*text);
}

std::optional<std::string> DataUtil::readStringUsingEncoding(ByteView data, std::uint32_t offset,
                                                             std::string_view encoding) {
    return decode(terminated(data, offset), std::string(encoding).c_str());
}

std::uint8_t DataUtil::readByte(ByteView data, std::uint32_t offset, std::uint32_t length) {
    // length only widens the range check: the byte returned is the one at offset, and length 0
    // gives 0.
    return fits(data, offset, length) && length > 0 ? data[offset] : 0;
}

DataUtil::Bytes DataUtil::readBytes(ByteView data, std::uint32_t offset, std::uint32_t length) {
    if (!fits(data, offset, length))
        return {};
    return Bytes(data.begin() + offset, data.begin() + offset + length);
}

std::uint32_t DataUtil::readChar(ByteView data, std::uint32_t offset, std::uint32_t length) {
    // Reads up to four bytes, little-endian, into an unsigned word. A length above four gives 0,
    // as does length 0.
    if (length > 4 || !fits(data, offset, length))
        return 0;
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        word |= std::uint32_t{data[offset + i]} << (8 * i);
    return word;
}

std::string DataUtil::stringWithHexBytes(ByteView data) {
    return hex(data);
}

std::string DataUtil::stringWithHexBytes2(ByteView data) {
    return hex(data);
}

bool DataUtil::hasPrefixBytes(ByteView data, const void* bytes, std::uint32_t length) {
    // A null pointer or empty pattern never matches, nor does data shorter than the pattern.
    if (!bytes || length == 0 || data.size() < length)
        return false;
    return std::memcmp(data.data(), bytes, length) == 0;
}

bool DataUtil::hasSuffixBytes(ByteView data, const void* bytes, std::uint32_t length) {
    if (!bytes || length == 0 || data.size() < length)
        return false;
    return std::memcmp(data.data() + data.size() - length, bytes, length) == 0;
}

} // namespace vx
