#pragma once

#include <unicode/unistr.h>

#include <string_view>

namespace vx::platform::foundation {

// Text as searches compare it: case-folded, with every accent taken off, so that "é" and "E" both
// read "e". Folded first, for a fold can itself bring a combining mark ("İ" folds to "i" and a dot).
icu::UnicodeString searchFolded(std::string_view text);

} // namespace vx::platform::foundation
