#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Bytes <-> text in a power-of-two base over a given ASCII alphabet (binary, hex, base 32, base 64...).
class ADN_StringEncoding {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Empty unless the alphabet is ASCII, 2 to 128 characters long, a power of two, with no repeats.
    static std::unique_ptr<ADN_StringEncoding> stringEncodingWithString(std::string_view alphabet);

    static std::unique_ptr<ADN_StringEncoding> binaryStringEncoding();
    static std::unique_ptr<ADN_StringEncoding> hexStringEncoding();
    static std::unique_ptr<ADN_StringEncoding> rfc4648Base32StringEncoding();
    static std::unique_ptr<ADN_StringEncoding> rfc4648Base32HexStringEncoding();
    static std::unique_ptr<ADN_StringEncoding> crockfordBase32StringEncoding();
    static std::unique_ptr<ADN_StringEncoding> rfc4648Base64StringEncoding();
    static std::unique_ptr<ADN_StringEncoding> rfc4648Base64WebsafeStringEncoding();

    void setPaddingChar(char c);
    bool doPad() const { return doPad_; }
    void setDoPad(bool pad) { doPad_ = pad; }
    // Each character not yet mapped decodes as the last mapped character before it in `synonyms`.
    void addDecodeSynonyms(std::string_view synonyms);
    // These characters are skipped when decoding; they must not be mapped already.
    void ignoreCharacters(std::string_view characters);

    std::string encode(const Bytes& bytes) const;
    std::string encodeString(std::string_view text) const;
    // nullopt for text that is not ASCII, holds a character outside the alphabet, has data after
    // padding, or leaves non-zero bits over.
    std::optional<Bytes> decode(std::string_view text) const;
    // As decode, and nullopt unless the bytes are UTF-8.
    std::optional<std::string> stringByDecoding(std::string_view text) const;

    std::string description() const;

private:
    static constexpr int invalid = -1;
    static constexpr int padding = -2;
    static constexpr int skip = -3;

    ADN_StringEncoding() = default;

    std::string charMapData_;
    std::array<std::int32_t, 128> reverseCharMap_{};
    std::int32_t shift_ = 0;
    std::int32_t mask_ = 0;
    bool doPad_ = false;
    char paddingChar_ = 0;
    std::int32_t padLen_ = 0;
};

} // namespace vx
