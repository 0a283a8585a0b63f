#pragma once

#include <chrono>
#include <string>

namespace vx::browser {

// The date text of listing rows in the user's locale (LC_ALL, LC_TIME or LANG) and the local time
// zone, through formatters made on first use and kept for the life of the process. Main thread only.
class RowDateText {
public:
    // From the longest form to the shortest, for a row that has less room: medium date and medium
    // time; without the seconds; the date in numbers; the date alone. The year is always whole.
    enum class Length { Full, NoSeconds, Numeric, DateOnly };
    static constexpr Length kLengths[] = {Length::Full, Length::NoSeconds, Length::Numeric, Length::DateOnly};

    static std::string format(std::chrono::system_clock::time_point date, Length length = Length::Full);
};

} // namespace vx::browser
