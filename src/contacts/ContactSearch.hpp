#pragma once

#include <string>
#include <string_view>

namespace vx::contactsearch {

// Text compared without regard to case or diacritics: case-folded, accents removed.
std::string folded(std::string_view text);
// Whether `needle` occurs in `text`, both compared folded; an empty needle occurs nowhere.
bool containsFolded(std::string_view text, std::string_view needle);

} // namespace vx::contactsearch
