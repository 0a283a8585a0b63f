/*
 * Checks that the number helpers ignore the process locale. With a comma locale in force,
 * fixedText and generalText must give the C locale's texts. parseNumber must accept only a text
 * that is wholly one number, while leadingNumber gives the number at the start of the text, or 0
 * when there is none.
 */
#include "platform/foundation/NumberText.hpp"

#include "support/CommaLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vx::platform::foundation;
using vx::tests::CommaLocale;

// Under a locale that writes decimal commas, the texts are those of the C locale.
TEST(NumberText, WritesAndReadsAPointUnderACommaLocale) {
    // When no comma locale is installed the test is skipped, not failed, since under the usual
    // locale it would check nothing.
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << CommaLocale::Missing;

    // digits counts decimals for fixedText and significant digits for generalText. For example,
    // 1234567 with 0 gives "1234567" fixed but "1e+06" general, because a general precision of 0
    // acts as 1.
    const struct {
        double value;
        int digits;
        const char* fixed;
        const char* general;
    } written[] = {
        {1.5, 6, "1.500000", "1.5"},
        {-0.25, 2, "-0.25", "-0.25"},
        {1234567.0, 0, "1234567", "1e+06"},
        {0.1, 17, "0.10000000000000001", "0.10000000000000001"},
        {1e21, 1, "1000000000000000000000.0", "1e+21"},
    };
    for (const auto& w : written) {
        EXPECT_EQ(fixedText(w.value, w.digits), w.fixed) << w.fixed;
        EXPECT_EQ(generalText(w.value, w.digits), w.general) << w.general;
    }

    // whole is parseNumber's answer: empty unless the entire text is one number, so a trailing
    // newline or a second point rejects it. leading is leadingNumber's answer for the same text.
    const struct {
        const char* text;
        std::optional<double> whole;
        double leading;
    } read[] = {
        {"1.5", 1.5, 1.5},
        {" +2.25", 2.25, 2.25},
        {"-3", -3.0, -3.0},
        {"4.2.1", std::nullopt, 4.2},
        {"1,5", std::nullopt, 1.0}, // the comma is no decimal point here, in any locale
        {"2400.000\n", std::nullopt, 2400.0},
        {"", std::nullopt, 0.0},
        {"x", std::nullopt, 0.0},
    };
    for (const auto& r : read) {
        EXPECT_EQ(parseNumber(r.text), r.whole) << '"' << r.text << '"';
        EXPECT_EQ(leadingNumber(r.text), r.leading) << '"' << r.text << '"';
    }
}

} // namespace
