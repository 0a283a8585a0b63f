/*
 * Hands arbitrary bytes to the string table parser with an error slot; the result is discarded, so
 * only a crash fails.
 */
#include "platform/foundation/StringTable.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    (void)vx::platform::foundation::StringTable::parse(bytes, &error);
    return 0;
}
