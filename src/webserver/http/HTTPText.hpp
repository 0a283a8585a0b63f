#pragma once

#include <algorithm>
#include <string_view>

namespace vx {

// Field names, tokens and scheme names compare without regard to ASCII case; bytes outside ASCII
// compare as they are, whatever the process locale says.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      // Names are mostly looked up as they were spelled: equal bytes skip the folding.
                      [](char a, char b) { return a == b || asciiLower(a) == asciiLower(b); });
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

// A field value or list item without the optional whitespace (spaces and tabs) around it.
constexpr std::string_view trimmedHeader(std::string_view value) {
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

} // namespace vx
