#include "browser/RowDateText.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>

namespace vx::browser {

namespace {

icu::Locale userLocale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string locale(value);
            locale = locale.substr(0, locale.find_first_of(".@"));
            return locale == "C" || locale == "POSIX" ? icu::Locale("en_US_POSIX")
                                                      : icu::Locale(locale.c_str());
        }
    }
    return icu::Locale("en_US_POSIX");
}

} // namespace

std::string RowDateText::format(std::chrono::system_clock::time_point date) {
    static const std::unique_ptr<icu::DateFormat> formatter = [] {
        std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kMedium, icu::DateFormat::kMedium, userLocale()));
        if (made)
            made->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
        return made;
    }();
    if (!formatter)
        return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text = platform::foundation::emptyUnicodeString();
    formatter->format(static_cast<UDate>(ms), text);
    return platform::foundation::utf8Of(text);
}

} // namespace vx::browser
