/*
 * Converts between system-clock time points and broken-down local times, the form zip entries
 * carry, including the packed DOS form. Every conversion uses the local time zone, through
 * localtime_r and mktime.
 */
#include "framework/archive/ZipDate.hpp"

#include <ctime>

namespace vx {

ZipDateParts ZipDate::partsOf(ZipClock::time_point when) {
    const std::time_t t = ZipClock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    ZipDateParts parts;
    parts.second = static_cast<unsigned>(tm.tm_sec);
    parts.minute = static_cast<unsigned>(tm.tm_min);
    parts.hour = static_cast<unsigned>(tm.tm_hour);
    parts.day = static_cast<unsigned>(tm.tm_mday);
    // tm_mon is already counted from 0 and is kept that way; the year is made absolute.
    parts.month = static_cast<unsigned>(tm.tm_mon);
    parts.year = static_cast<unsigned>(tm.tm_year + 1900);
    return parts;
}

ZipClock::time_point ZipDate::fromParts(const ZipDateParts& parts) {
    std::tm tm{};
    tm.tm_sec = static_cast<int>(parts.second);
    tm.tm_min = static_cast<int>(parts.minute);
    tm.tm_hour = static_cast<int>(parts.hour);
    tm.tm_mday = static_cast<int>(parts.day);
    tm.tm_mon = static_cast<int>(parts.month);
    tm.tm_year = static_cast<int>(parts.year) - 1900;
    // -1 lets mktime decide whether daylight saving time applies.
    tm.tm_isdst = -1;
    return ZipClock::from_time_t(std::mktime(&tm));
}

ZipClock::time_point ZipDate::fromDosDate(std::uint32_t dosDate) {
    const std::uint32_t date = dosDate >> 16;
    const std::uint32_t time = dosDate & 0xFFFF;
    ZipDateParts parts;
    parts.year = 1980 + ((date >> 9) & 0x7F);
    parts.month = ((date >> 5) & 0x0F) - 1;
    parts.day = date & 0x1F;
    parts.hour = (time >> 11) & 0x1F;
    parts.minute = (time >> 5) & 0x3F;
    // DOS time stores seconds halved, so the time word (13 << 11) | (30 << 5) | 10 gives 13:30:20.
    // The month is stored counting from 1, hence the -1 above.
    parts.second = (time & 0x1F) * 2;
    return fromParts(parts);
}

ZipClock::time_point ZipDate::date1980() {
    ZipDateParts parts;
    parts.day = 1;
    parts.year = 1980;
    return fromParts(parts);
}

} // namespace vx
