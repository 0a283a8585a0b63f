#include "common/ItemNameProblem.hpp"

#include "platform/foundation/PercentCoding.hpp"

namespace vx {

std::optional<std::string> itemNameProblem(std::string_view name) {
    if (name.empty())
        return "A name cannot be empty";
    if (name == "." || name == "..")
        return "A name cannot be '.' or '..'";
    if (name.find('/') != std::string_view::npos)
        return "A name cannot contain '/'";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::string(kControlCharacterProblem);
    }
    // Shown in listings and stored in zips as text: bytes that are no text (an overlong "..") are refused.
    if (!isValidUtf8(name))
        return std::string(kNotTextProblem);
    // U+202A..U+202E and U+2066..U+2069 in UTF-8: E2 80 AA..AE, E2 81 A6..A9.
    for (std::size_t i = 0; i + 2 < name.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(name[i]);
        const auto b1 = static_cast<unsigned char>(name[i + 1]);
        const auto b2 = static_cast<unsigned char>(name[i + 2]);
        if (b0 == 0xE2 &&
            ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)))
            return "A name cannot contain characters that reverse the text direction";
    }
    if (name.size() > 255)
        return "A name can be at most 255 bytes long";
    return std::nullopt;
}

} // namespace vx
