#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

// Questions and notices that name the items they are about (the first few, the rest counted), so
// that a person sees what an operation will touch or what it could not do.
class NamedItems {
public:
    // At most this many names are spelled out.
    static constexpr std::size_t kNamesShown = 3;

    // “a”, “b”, “c” and 2 more: the items (full paths or names) in the order given.
    static std::string list(const std::vector<std::string>& items);
    // The question asked before the items are deleted: how many, and which.
    static std::string deleteQuestion(const std::vector<std::string>& items);
    // The string-table text under `key` with its "%@" filled by the list of the items.
    static std::string notice(std::string_view key, const std::vector<std::string>& items);
};

} // namespace vx::browser
