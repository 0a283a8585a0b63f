/*
 * Checks DateFormatter against one instant, 2024-02-29 13:05:07.089 UTC. The tests cover
 * formatting across patterns, zones and locales, strict parsing of the whole text, TZ as the zone
 * when none is given, locale styles, an unknown zone, and round trips from several threads through
 * one shared formatter.
 */
#include "platform/foundation/DateFormatter.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using vx::platform::foundation::DateFormatter;
using vx::platform::foundation::Value;
using namespace std::chrono;

namespace {
const Value::Date kLeapDay = Value::Date(sys_days{2024y / 2 / 29} + 13h + 5min + 7s + 89ms);
}

TEST(DateFormatter, FormatsWithPatternsZonesAndLocales) {
    struct Case {
        const char* pattern;
        const char* locale;
        const char* zone;
        const char* text;
    };
    for (const Case& c : {
             // Kiritimati is fourteen hours ahead, so 13:05 UTC falls at 03:05 on 1 March; New
             // York in February is five hours behind, giving 08:05, and SSS prints 089
             // milliseconds.
             Case{"yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC", "2024-02-29 13:05:07"},
             Case{"yyyy-MM-dd", "en_US_POSIX", "Pacific/Kiritimati", "2024-03-01"},
             Case{"yyyy-MM-dd HH:mm:ss:SSS", "en_US_POSIX", "America/New_York", "2024-02-29 08:05:07:089"},
             Case{"EEE, dd MMM yyyy HH:mm:ss 'GMT'", "en_US_POSIX", "GMT", "Thu, 29 Feb 2024 13:05:07 GMT"},
             Case{"yyyyMMdd", "en_US_POSIX", "UTC", "20240229"},
             Case{"EEEE d MMMM", "fr_FR", "UTC", "jeudi 29 f\u00e9vrier"},
         }) {
        DateFormatter formatter(c.pattern, c.locale, c.zone);
        ASSERT_TRUE(formatter.isValid()) << c.pattern;
        EXPECT_EQ(formatter.stringFromDate(kLeapDay), c.text) << c.pattern << " " << c.zone;
    }
}

TEST(DateFormatter, ParsesStrictlyTheWholeText) {
    DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC");
    // The pattern has no fraction of a second, so the parsed value equals the instant cut down to
    // whole seconds.
    EXPECT_EQ(formatter.dateFromString("2024-02-29 13:05:07"), floor<seconds>(kLeapDay));
    // 2262-04-11 parses while 2262-04-12 and 1677-09-21 fail, which pins the edges of the accepted
    // range; the other bad texts are an impossible day, a text too short, a text too long, words
    // and month 13.
    EXPECT_TRUE(formatter.dateFromString("2262-04-11 00:00:00"));
    for (const char* bad : {"", "2024-02-30 13:05:07", "2024-02-29", "2024-02-29 13:05:07 extra", "yesterday",
                            "2024-13-01 00:00:00", "2262-04-12 00:00:00", "1677-09-21 00:00:00"})
        EXPECT_FALSE(formatter.dateFromString(bad)) << bad;
}

TEST(DateFormatter, EmptyZoneIsTheDevicesFromTZ) {
    const char* saved = std::getenv("TZ");
    std::string previous = saved ? saved : "";
    ::setenv("TZ", "Asia/Kolkata", 1);
    DateFormatter formatter("HH:mm", "en_US_POSIX");
    // Asia/Kolkata is five and a half hours ahead of UTC: 13:05 plus 5:30 gives 18:35.
    EXPECT_EQ(formatter.stringFromDate(kLeapDay), "18:35");
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
}

TEST(DateFormatter, StylesFollowTheLocale) {
    auto formatter =
        DateFormatter::withStyles(DateFormatter::Style::Medium, DateFormatter::Style::None, "en_US", "UTC");
    ASSERT_TRUE(formatter.isValid());
    EXPECT_EQ(formatter.stringFromDate(kLeapDay), "Feb 29, 2024");
}

TEST(DateFormatter, UnknownZoneMakesAnInvalidFormatter) {
    DateFormatter formatter("yyyy", "en_US_POSIX", "Mars/Olympus_Mons");
    EXPECT_FALSE(formatter.isValid());
    EXPECT_EQ(formatter.stringFromDate(kLeapDay), "");
    EXPECT_FALSE(formatter.dateFromString("2024"));
}

TEST(DateFormatter, OneFormatterServesManyThreads) {
    DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC");
    std::atomic<int> wrong = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Every date falls on midnight, so the seconds pattern holds it exactly, and a
                // correct round trip gives back the same value.
                auto date = Value::Date(sys_days{2000y / 1 / 1} + days(t * 1000 + i));
                if (formatter.dateFromString(formatter.stringFromDate(date)) != date)
                    ++wrong;
            }
        });
    // Clearing the jthreads joins them all before wrong is read.
    threads.clear();
    EXPECT_EQ(wrong, 0);
}
