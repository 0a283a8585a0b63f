#pragma once

namespace vx {

// The lower-case first letter of the Mandarin reading of an ideograph U+4E00..U+9FA5 ('a'..'z',
// never 'i', 'u' or 'v'); '#' for every other character. The table is made from ICU's readings on
// first use (a fraction of a second) and shared afterwards.
char pinyinInitial(char32_t c);

} // namespace vx
