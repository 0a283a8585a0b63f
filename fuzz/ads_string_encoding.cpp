// The ads string encoders on arbitrary text: decoding must never crash or read out of bounds, and
// whatever decodes must encode and decode back to the same bytes.
#include "ads/ADN_StringEncoding.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using Factory = std::unique_ptr<vx::ADN_StringEncoding> (*)();
    for (const Factory make :
         {&vx::ADN_StringEncoding::binaryStringEncoding, &vx::ADN_StringEncoding::hexStringEncoding,
          &vx::ADN_StringEncoding::rfc4648Base32StringEncoding,
          &vx::ADN_StringEncoding::crockfordBase32StringEncoding,
          &vx::ADN_StringEncoding::rfc4648Base64StringEncoding,
          &vx::ADN_StringEncoding::rfc4648Base64WebsafeStringEncoding}) {
        const auto encoding = make();
        if (const auto bytes = encoding->decode(text)) {
            if (encoding->decode(encoding->encode(*bytes)) != bytes) {
                std::abort();
            }
        }
        const vx::ADN_StringEncoding::Bytes raw(data, data + size);
        if (encoding->decode(encoding->encode(raw)) != raw) {
            std::abort();
        }
    }
    // Any alphabet the factory accepts must round-trip too.
    if (auto custom = vx::ADN_StringEncoding::stringEncodingWithString(text)) {
        const vx::ADN_StringEncoding::Bytes raw(data, data + size);
        if (custom->decode(custom->encode(raw)) != raw) {
            std::abort();
        }
    }
    return 0;
}
