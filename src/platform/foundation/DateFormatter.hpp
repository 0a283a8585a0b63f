#pragma once

#include "platform/foundation/Value.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::foundation {

// Dates to text and back with a Unicode date pattern ("yyyy-MM-dd HH:mm:ss", "EEE, dd MMM yyyy
// HH:mm:ss 'GMT'") or a locale's date and time styles, through ICU. An empty locale means the
// user's (from LANG / LC_ALL), an empty time zone the device's (from TZ). Parsing is strict: the
// whole text must match the pattern. Safe to share between threads.
class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    explicit DateFormatter(std::string_view pattern, std::string_view locale = {},
                           std::string_view timeZone = {});
    static DateFormatter withStyles(Style date, Style time, std::string_view locale = {},
                                    std::string_view timeZone = {});

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // False when the pattern, locale or time zone could not be used; such a formatter answers
    // empty texts and no dates.
    bool isValid() const;

    std::string stringFromDate(Value::Date date) const;
    std::optional<Value::Date> dateFromString(std::string_view text) const;

private:
    struct Impl; // the ICU formatter and the lock that serialises its use
    DateFormatter();
    std::unique_ptr<Impl> impl_;
};

} // namespace vx::platform::foundation
