// The ads JSON reader on arbitrary bytes: it must never crash, and what it accepts must survive
// write -> read unchanged, compact and human-readable alike.
#include "ads/ADN_JSON.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::ADN_JSON json;
    const auto value = json.fragmentWithString(text);
    if (!value) {
        return 0;
    }
    for (const bool readable : {false, true}) {
        json.setHumanReadable(readable);
        const auto written = json.stringWithFragment(*value);
        if (!written) {
            std::abort();
        }
        const auto back = json.fragmentWithString(*written);
        if (!back || !(*back == *value) || json.stringWithFragment(*back) != written) {
            std::abort();
        }
    }
    return 0;
}
