/*
 * Runs arbitrary bytes through the print formatter's HTML-to-text and file-URL-to-path
 * conversions; the results are discarded, so only a crash fails.
 */
#include "platform/print/PrintFormatter.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vx::platform::print::textOfHTML(bytes);
    (void)vx::platform::print::pathOfFileURL(bytes);
    return 0;
}
