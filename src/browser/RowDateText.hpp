#pragma once

#include <chrono>
#include <string>

namespace vx::browser {

// The date text of listing rows: medium date and medium time styles of the user's locale (LC_ALL,
// LC_TIME or LANG) in the local time zone, through one formatter made on first use and kept for
// the life of the process. Main thread only.
class RowDateText {
public:
    static std::string format(std::chrono::system_clock::time_point date);
};

} // namespace vx::browser
