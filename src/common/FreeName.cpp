#include "common/FreeName.hpp"

#include <algorithm>

namespace vx {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

// The longest start of `text` of at most `limit` bytes that ends between characters.
std::string_view cutBetweenCharacters(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// `stem`, `number` and `dotted` joined, cut where they would be too long: the stem first, down to
// its first character, then the extension from its end (a name whose extension fills it whole).
std::string fitted(std::string_view stem, const std::string& number, std::string_view dotted) {
    const std::size_t tail = number.size() + dotted.size();
    if (stem.size() + tail <= kMaxNameBytes)
        return std::string(stem) + number + std::string(dotted);
    std::size_t firstEnd = std::min<std::size_t>(1, stem.size());
    while (firstEnd < stem.size() && (static_cast<unsigned char>(stem[firstEnd]) & 0xC0) == 0x80)
        ++firstEnd;
    const std::string_view first = stem.substr(0, firstEnd);
    if (first.size() + tail > kMaxNameBytes) {
        const std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes, first.size() + number.size());
        return std::string(first) + number + std::string(cutBetweenCharacters(dotted, room));
    }
    return std::string(cutBetweenCharacters(stem, kMaxNameBytes - tail)) + number + std::string(dotted);
}

} // namespace

std::string freeName(std::string_view stem, std::string_view extension, const NameTaken& taken) {
    const std::string dotted = extension.empty() ? std::string() : "." + std::string(extension);
    // A name that would not fit (an archive's name made from a long folder name) is cut as well.
    std::string candidate = fitted(stem, {}, dotted);
    for (unsigned long counter = 2; taken(candidate); ++counter)
        candidate = fitted(stem, " " + std::to_string(counter), dotted);
    return candidate;
}

std::string freeFileName(std::string_view name, const NameTaken& taken) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return freeName(name, {}, taken);
    return freeName(name.substr(0, dot), name.substr(dot + 1), taken);
}

std::string freeFolderName(std::string_view name, const NameTaken& taken) {
    return freeName(name, {}, taken);
}

} // namespace vx
