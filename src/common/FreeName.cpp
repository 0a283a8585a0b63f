#include "common/FreeName.hpp"

namespace vx {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

// `stem` and `suffix` joined, the stem cut between characters where both would be too long.
std::string fitted(std::string_view stem, const std::string& suffix) {
    std::size_t end = stem.size();
    if (end + suffix.size() > kMaxNameBytes) {
        end = kMaxNameBytes - std::min(suffix.size(), kMaxNameBytes);
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
            --end;
    }
    return std::string(stem.substr(0, end)) + suffix;
}

} // namespace

std::string freeName(std::string_view stem, std::string_view extension, const NameTaken& taken) {
    const std::string dotted = extension.empty() ? std::string() : "." + std::string(extension);
    // A name that would not fit (an archive's name made from a long folder name) is cut as well.
    std::string candidate = fitted(stem, dotted);
    for (unsigned long counter = 2; taken(candidate); ++counter)
        candidate = fitted(stem, " " + std::to_string(counter) + dotted);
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
