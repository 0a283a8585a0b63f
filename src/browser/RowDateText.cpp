/*
 * Turns a time point into a row's date text. The locale comes from the first non-empty of LC_ALL,
 * LC_TIME and LANG. Each Length maps to a slot that holds one ICU formatter, built on first
 * request. format() converts the time to ICU's milliseconds and the UTF-16 result back to UTF-8.
 */
#include "browser/RowDateText.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace vx::browser {

namespace {

icu::Locale userLocale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string locale(value);
            // Drops the codeset and modifier, so "de_DE.UTF-8" becomes "de_DE". "C" and "POSIX",
            // like no variable at all, map to en_US_POSIX.
            locale = locale.substr(0, locale.find_first_of(".@"));
            return locale == "C" || locale == "POSIX" ? icu::Locale("en_US_POSIX")
                                                      : icu::Locale(locale.c_str());
        }
    }
    return icu::Locale("en_US_POSIX");
}

// The shorter forms as the locale writes the fields they keep (order, separators, 12 or 24 hours).
std::unique_ptr<icu::DateFormat> fromSkeleton(const icu::Locale& locale, const char* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    icu::UnicodeString pattern = platform::foundation::emptyUnicodeString();
    // The generator orders the skeleton's fields and separators for the locale; "j" asks for the
    // locale's preferred hour cycle.
    pattern = generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
    if (U_FAILURE(status))
        return nullptr;
    auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    return U_SUCCESS(status) ? std::move(made) : nullptr;
}

std::unique_ptr<icu::DateFormat> makeFormatter(RowDateText::Length length) {
    const icu::Locale locale = userLocale();
    std::unique_ptr<icu::DateFormat> made;
    switch (length) {
    case RowDateText::Length::Full:
        made.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium,
                                                           locale));
        break;
    case RowDateText::Length::NoSeconds:
        made = fromSkeleton(locale, "yMMMdjmm");
        break;
    case RowDateText::Length::Numeric:
        made = fromSkeleton(locale, "yyyyMdjmm");
        break;
    case RowDateText::Length::DateOnly:
        made = fromSkeleton(locale, "yyyyMd");
        break;
    }
    if (made)
        made->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    return made;
}

} // namespace

std::string RowDateText::format(std::chrono::system_clock::time_point date, Length length) {
    static std::array<std::unique_ptr<icu::DateFormat>, std::size(kLengths)> formatters;
    static std::array<bool, std::size(kLengths)> made{};
    const auto slot = static_cast<std::size_t>(length);
    // The flag, not the pointer, marks a slot as tried. A formatter that failed to build is not
    // rebuilt on every call, and that length then yields an empty string.
    if (!made[slot]) {
        formatters[slot] = makeFormatter(length);
        made[slot] = true;
    }
    const auto& formatter = formatters[slot];
    if (!formatter)
        return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text = platform::foundation::emptyUnicodeString();
    // UDate counts milliseconds since the epoch as a double; the cast above drops anything finer
    // than a millisecond.
    formatter->format(static_cast<UDate>(ms), text);
    return platform::foundation::utf8Of(text);
}

} // namespace vx::browser
