/*
 * Tests oneLineText, which turns a name from outside into one printable line. Breaks, tabs and
 * runs of whitespace become one space and the ends are trimmed. C1 controls and DEL become spaces,
 * direction controls and marks are dropped, and bad UTF-8 bytes become U+FFFD. The result is cut
 * to kShownNameCharacters characters.
 */
#include "platform/foundation/ShownText.hpp"

#include <gtest/gtest.h>

namespace {

using vx::platform::foundation::kShownNameCharacters;
using vx::platform::foundation::oneLineText;

TEST(ShownTextTest, NamesFromOutsideBecomeOneLineOfPrintableText) {
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    };
    // A truncated sequence gives one replacement per byte, so two leftover bytes give two U+FFFD.
    // Truncation keeps the total at the limit: one character over gives limit minus one characters
    // plus the ellipsis. Length is counted in characters, so 100 three-byte characters are cut the
    // same way as 100 ASCII letters.
    const Case cases[] = {
        {"plain", "Alpha's phone", "Alpha's phone"},
        {"a forged code line", "Mallory\nCode 000 000\r\n", "Mallory Code 000 000"},
        {"tabs, runs and ends", "\t a \v\f b  ", "a b"},
        {"C1 controls and DEL",
         "a\u0085b\x7f"
         "c\u009bd",
         "a b c d"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
        {"direction override", "photo\u202Egnp.exe", "photognp.exe"},
        {"isolates and marks", "\u2066x\u2069\u200Fy\u061C", "xy"},
        {"broken UTF-8",
         "a\xff"
         "b\xe2\x80",
         "a\uFFFDb\uFFFD\uFFFD"},
        {"nothing but breaks", "\n\r\n", ""},
        {"at the limit", std::string(kShownNameCharacters, 'x'), std::string(kShownNameCharacters, 'x')},
        {"one past the limit", std::string(kShownNameCharacters + 1, 'x'),
         std::string(kShownNameCharacters - 1, 'x') + ellipsis},
        {"long, by characters not bytes",
         [] {
             std::string text;
             for (std::size_t i = 0; i < 100; ++i)
                 text += "名";
             return text;
         }(),
         [&] {
             std::string text;
             for (std::size_t i = 0; i + 1 < kShownNameCharacters; ++i)
                 text += "名";
             return text + ellipsis;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oneLineText(c.name), c.shown) << c.what;
}

} // namespace
