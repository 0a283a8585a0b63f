#pragma once

#include <chrono>
#include <cstdint>

namespace vx {

using ZipClock = std::chrono::system_clock;

// Broken-down local times as zip entries carry them, month counted from 0 as minizip's records do.
struct ZipDateParts {
    unsigned second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;
};

class ZipDate {
public:
    static ZipDateParts partsOf(ZipClock::time_point when);
    static ZipClock::time_point fromParts(const ZipDateParts& parts);
    // A packed DOS date and time (date word high, time word low) read in the local time zone.
    static ZipClock::time_point fromDosDate(std::uint32_t dosDate);
    // Midnight of 1 January 1980, local time.
    static ZipClock::time_point date1980();
};

} // namespace vx
