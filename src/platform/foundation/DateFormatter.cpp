/*
 * Wraps one ICU date formatter, built either from a pattern or from date and time styles, with the
 * locale and time zone resolved here. A failure at any construction step leaves Impl without a
 * formatter, and every call then answers empty or nothing. Formatting and parsing hold the
 * instance's mutex, because the single ICU object is shared by every caller. Parsing goes through
 * the C entry point and refuses partial matches, as well as results outside what Value::Date can
 * hold.
 */
#include "platform/foundation/DateFormatter.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include <cmath>
#include <mutex>

namespace vx::platform::foundation {

// Kept behind a pointer, so the header needs no ICU includes and a move only transfers the
// pointer.
struct DateFormatter::Impl {
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format;
};

namespace {
// An empty id picks ICU's default locale; any other id is canonicalised by ICU before use.
icu::Locale localeFor(std::string_view id) {
    return id.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(id).c_str());
}

// TZ is read afresh so that a change of the device's zone (or a test's TZ) is seen by new formatters.
icu::TimeZone* zoneFor(std::string_view id) {
    if (id.empty())
        return icu::TimeZone::detectHostTimeZone();
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(id)));
    // ICU answers its Unknown zone, not null, for an id it does not know. That zone is deleted
    // here, and the null return makes the formatter invalid.
    if (*zone == icu::TimeZone::getUnknown()) {
        delete zone;
        return nullptr;
    }
    return zone;
}

// Maps each Style one-to-one onto ICU's style; the return after the switch is reached only for
// values outside the enum.
icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
    case DateFormatter::Style::None:
        return icu::DateFormat::kNone;
    case DateFormatter::Style::Short:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::Full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// Shared last step of both construction paths. The zone is adopted, so ICU takes ownership of it.
// Lenient parsing is turned off, so a month 13 fails instead of rolling into the next year. A null
// format or an unusable zone yields null, which is an invalid formatter.
std::unique_ptr<icu::DateFormat> finish(std::unique_ptr<icu::DateFormat> format, std::string_view timeZone) {
    if (!format)
        return nullptr;
    icu::TimeZone* zone = zoneFor(timeZone);
    if (!zone)
        return nullptr;
    format->adoptTimeZone(zone);
    format->setLenient(false);
    return format;
}
} // namespace

// Always allocates Impl, so the public constructor and withStyles can fill in the formatter. impl_
// is null only in a moved-from object, which isValid also checks.
DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}

bool DateFormatter::isValid() const {
    return impl_ && impl_->format;
}

// Delegates first so that impl_ exists even when ICU rejects the pattern; a failing status simply
// leaves the formatter null.
DateFormatter::DateFormatter(std::string_view pattern, std::string_view locale, std::string_view timeZone)
    : DateFormatter() {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(std::string(pattern)),
                                                          localeFor(locale), status);
    if (U_SUCCESS(status))
        impl_->format = finish(std::move(format), timeZone);
}

// Whatever createDateTimeInstance returns goes through finish, which turns a null result into an
// invalid formatter.
DateFormatter DateFormatter::withStyles(Style date, Style time, std::string_view locale,
                                        std::string_view timeZone) {
    DateFormatter formatter;
    formatter.impl_->format = finish(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                                         icuStyle(date), icuStyle(time), localeFor(locale))),
                                     timeZone);
    return formatter;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::stringFromDate(Value::Date date) const {
    if (!isValid())
        return {};
    // UDate counts milliseconds since the epoch as a double. A floating duration keeps
    // sub-millisecond fractions instead of truncating them.
    auto millis =
        std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(date.time_since_epoch());
    icu::UnicodeString text = emptyUnicodeString();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->format->format(static_cast<UDate>(millis.count()), text);
    }
    return utf8Of(text);
}

std::optional<Value::Date> DateFormatter::dateFromString(std::string_view text) const {
    if (!isValid())
        return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(std::string(text));
    // Through the C interface, which is this very formatter seen from C (ICU casts it back): a
    // ParsePosition is built inline and would tie ICU's virtual tables to the program, so that the
    // loader mapped ICU at every start.
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = 0;
    {
        std::lock_guard lock(impl_->mutex);
        millis = udat_parse(static_cast<const UDateFormat*>(static_cast<const void*>(impl_->format.get())),
                            input.getBuffer(), input.length(), &position, &status);
    }
    // The position must reach the full input length. With pattern "yyyy-MM-dd", the text
    // "2024-01-02x" parses but stops at position 10 of 11, so it is refused.
    if (U_FAILURE(status) || position != input.length() || !std::isfinite(millis))
        return std::nullopt;
    // Dates count nanoseconds in 64 bits (about 1677 to 2262): a date outside is not one.
    const auto sinceEpoch = std::chrono::duration<double, std::milli>(millis);
    const auto limit = std::chrono::duration<double, std::milli>(Value::Date::duration::max());
    // The double form of the nanosecond maximum rounds up past it, so a value equal to the bound
    // is refused as well.
    if (sinceEpoch >= limit || sinceEpoch <= -limit)
        return std::nullopt;
    // Rounds to the nearest nanosecond tick rather than truncating.
    return Value::Date(std::chrono::round<Value::Date::duration>(sinceEpoch));
}

} // namespace vx::platform::foundation
