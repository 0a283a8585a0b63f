// The byte-buffer codecs on arbitrary input: the lenient and the strict base64 decoders and the
// gzip reader must never read or write out of bounds, and what they accept must round-trip.
#include "common/Base64.hpp"
#include "common/Gzip.hpp"
#include "common/StrictBase64.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vx::Bytes bytes(data, data + size);

    const vx::Bytes lenient = vx::dataWithBase64EncodedString(text);
    if (vx::dataWithBase64EncodedString(vx::base64EncodingWithLineLength(lenient, 76)) != lenient) {
        std::abort();
    }

    for (const bool webSafe : {false, true}) {
        const auto strict = webSafe ? vx::StrictBase64::webSafeDecodeData(bytes) : vx::StrictBase64::decodeData(bytes);
        if (strict) {
            const auto again = webSafe ? vx::StrictBase64::webSafeEncodeData(*strict, true)
                                       : vx::StrictBase64::encodeData(*strict);
            const auto back = again ? (webSafe ? vx::StrictBase64::webSafeDecodeData(*again)
                                               : vx::StrictBase64::decodeData(*again))
                                    : std::nullopt;
            if (!back || *back != *strict) {
                std::abort();
            }
        }
    }

    if (const auto inflated = vx::gzipInflate(bytes, 1 << 20)) {
        if (inflated->size() > (1u << 20)) {
            std::abort();
        }
        const auto packed = vx::gzipDeflate(*inflated);
        if (!packed || vx::gzipInflate(*packed, 1 << 20) != *inflated) {
            std::abort();
        }
    }
    return 0;
}
