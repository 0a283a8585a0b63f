// Strict decoding of arbitrary bytes in every candidate encoding, and the outside-name and stored-path
// checks on arbitrary text.
#include "common/EncodingUtil.hpp"
#include "common/PathSafety.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each name is turned into an encoding value by the utility's converter, and each encoding is
    // tried on the same bytes.
    static const char* names[] = {"UTF-8",       "UTF-16LE",     "UTF-16BE",  "Shift_JIS",   "EUC-JP",
                                  "ISO-2022-JP", "GBK",          "GB18030",   "Big5",        "Big5-HKSCS",
                                  "Korean",      "Cyrillic1251", "Macintosh", "Windows-1252"};
    vx::EncodingUtil::Bytes bytes(data, data + size);
    // The replacement check applies only to UTF-8, and only when the input did not already hold
    // that sequence, because otherwise it could be copied through.
    for (const char* name : names) {
        auto text =
            vx::EncodingUtil::decodeBytes(bytes, vx::EncodingUtil::convertStringToNSStringEncoding(name));
        // Strict decoding never invents replacement characters.
        if (text && text->find("\xEF\xBF\xBD") != std::string::npos &&
            std::string_view(reinterpret_cast<const char*>(data), size).find("\xEF\xBF\xBD") ==
                std::string_view::npos &&
            std::string_view(name) == "UTF-8")
            __builtin_trap();
    }
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // An accepted outside name must be one usable component: not empty, not a dot entry, free of
    // both kinds of slash, and with no byte below 0x20.
    if (auto name = vx::sanitizeOutsideName(input)) {
        if (name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\") != std::string::npos)
            __builtin_trap();
        for (char c : *name)
            if (static_cast<unsigned char>(c) < 0x20)
                __builtin_trap();
    }
    // Any path the resolver accepts under the documents root must also pass the containment check
    // for that root.
    if (auto full = vx::resolveInside("/root/Documents", input))
        if (!vx::liesInside("/root/Documents", *full))
            __builtin_trap();
    return 0;
}
