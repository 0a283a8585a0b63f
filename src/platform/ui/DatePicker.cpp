/*
 * Builds the picker's wheel rows from the current date or count-down value and paints them as text
 * columns around a marked band. wheelColumns picks the columns for the mode, each made by around()
 * from the wheel's chosen value; draw spreads them evenly, with the chosen row largest and
 * darkest.
 */
#include "platform/ui/DatePicker.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <ctime>

namespace vx::platform::ui {

namespace {

const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Folds any int into 0..99 first and pads to two digits, so 5 gives "05".
std::string two(int v) {
    const int n = ((v % 100) + 100) % 100;
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// Five rows around a value of a wheel of `count` steps.
std::vector<std::string> around(int value, int count, int step,
                                const std::function<std::string(int)>& label) {
    std::vector<std::string> rows;
    for (int d = -2; d <= 2; ++d)
        rows.push_back(label((((value + d * step) % count) + count) % count));
    return rows;
}

} // namespace

std::vector<std::vector<std::string>> DatePicker::wheelColumns() const {
    const std::time_t t = Clock::to_time_t(date_);
    std::tm local{};
    localtime_r(&t, &local);
    const int step = minuteInterval_;
    // Minutes snap down to the interval before the wheel is built: 37 with an interval of 5 shows
    // 25, 30, 35, 40, 45.
    auto minutes = around(local.tm_min - local.tm_min % step, 60, step, [](int m) { return two(m); });
    auto hours = around(local.tm_hour, 24, 1, [](int h) { return std::to_string(h); });
    switch (mode_) {
    case DatePickerMode::Time:
        return {hours, minutes};
    case DatePickerMode::Date:
        // The day wheel counts from zero so the modulo runs 0..30, and its labels add one back;
        // year labels add 1900 to the tm year.
        return {around(local.tm_mon, 12, 1, [](int m) { return std::string(months[m]); }),
                around(local.tm_mday - 1, 31, 1, [](int d) { return std::to_string(d + 1); }),
                around(local.tm_year, 10000, 1, [](int y) { return std::to_string(y + 1900); })};
    case DatePickerMode::CountDownTimer: {
        // The duration is taken as whole minutes and split: 5400 seconds is 90 minutes, shown as
        // "1 hours" and "30 min".
        const int total = static_cast<int>(countDown_ / 60);
        return {around(total / 60, 24, 1, [](int h) { return std::to_string(h) + " hours"; }),
                around(total % 60 - total % 60 % step, 60, step,
                       [](int m) { return std::to_string(m) + " min"; })};
    }
    case DatePickerMode::DateAndTime:
        break;
    }
    return {around(local.tm_yday, 366, 1,
                   [&local](int yday) {
                       std::tm day = local;
                       // Each row is the chosen day shifted by the row's offset; mktime normalises
                       // an overflowing day of month, so Jan 31 plus one becomes Feb 1.
                       day.tm_mday += yday - local.tm_yday;
                       std::mktime(&day);
                       return std::string(months[day.tm_mon]) + " " + std::to_string(day.tm_mday);
                   }),
            hours, minutes};
}

void DatePicker::draw(Painter& painter, Rect dirty) {
    View::draw(painter, dirty);
    const Rect b = bounds();
    painter.fillRect(b, Color::white(1));
    const auto columns = wheelColumns();
    if (columns.empty())
        return;
    const double rowHeight = 36;
    const double mid = b.height() / 2;
    // The band of the chosen row.
    painter.fillRect({8, mid - rowHeight / 2, b.width() - 16, 0.5}, style::separator());
    painter.fillRect({8, mid + rowHeight / 2, b.width() - 16, 0.5}, style::separator());
    // After the 8-point margin on each side, a 320-point picker with three columns gives each
    // column 304 / 3 points.
    const double columnWidth = (b.width() - 16) / static_cast<double>(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double x = 8 + columnWidth * static_cast<double>(c);
        for (std::size_t r = 0; r < columns[c].size(); ++r) {
            const int offset = static_cast<int>(r) - 2;
            const double fade = offset == 0 ? 1.0 : offset == -1 || offset == 1 ? 0.45 : 0.2;
            const double size = offset == 0 ? 21 : 18;
            const Font font = Font::systemFont(size);
            const double h = TextMeasurer::lineHeight(font);
            painter.drawText(
                columns[c][r], {x, mid + offset * rowHeight - h / 2, columnWidth, h},
                {font, Color{0, 0, 0, fade}, TextAlignment::Center, LineBreakMode::TailTruncation, 1});
        }
    }
}

} // namespace vx::platform::ui
