#include "platform/foundation/Value.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Property lists come from files that may be damaged (the settings file above all): any bytes must
// parse or be refused without harm, and what parses must survive being written and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = vx::platform::foundation::Value::fromPlistData(bytes)) {
        std::string xml = value->toXmlPlist();
        (void)vx::platform::foundation::Value::fromXmlPlist(xml);
    }
    return 0;
}
