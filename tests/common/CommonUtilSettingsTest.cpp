/*
 * Tests CommonUtil's settings helpers against the standard UserDefaults. Each CommonUtilSettings
 * test holds a TempHome, and FreshInstallDefaults relies on every test starting with no stored
 * keys. Tests write either through CommonUtil setters or straight into the store with setObject,
 * then read back through the getters. They call resetStandardUserDefaults to make the next read
 * come from the stored file. ScopedSetting swaps environment variables such as TZ, LANG and LC_ALL
 * for one scope, so time-zone and language helpers can be checked under fixed conditions.
 */
#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/CommaLocale.hpp"
#include "support/TempHome.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using vx::CommonUtil;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;
namespace keys = vx::keys;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedSetting {
public:
    // Records the current value before changing it so the destructor can put it back; a null value
    // unsets the variable instead of setting it. tzset is called after every change so the C time
    // functions reread TZ; without it a changed zone might not reach localtime.
    ScopedSetting(const char* name, const char* value) : name_(name) {
        // The text getenv points to is copied into old_, because the setenv or unsetenv below may
        // change or free that storage.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        ::tzset();
    }
    // Puts back the recorded value, or removes the variable if it had none at construction, then
    // calls tzset again so later tests see the restored zone.
    ~ScopedSetting() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

private:
    // Only the pointer is kept, so the caller's name must outlive this object; every use here
    // passes a string literal.
    const char* name_;
    // Empty when the variable was unset at construction, which tells the destructor to unset it
    // rather than restore a value.
    std::optional<std::string> old_;
};

// Fixture for tests that touch stored settings; home_ lives for the whole test.
class CommonUtilSettings : public ::testing::Test {
protected:
    // Fetched on each call rather than held in a member, so it is looked up again after
    // resetStandardUserDefaults.
    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    vx::tests::TempHome home_;
};

// The stored transparency is the same text in every locale; one an earlier build stored with the
// user's decimal comma still reads.
TEST_F(CommonUtilSettings, TheTransparencyReadsTheSameInEveryLocale) {
    using vx::tests::CommaLocale;
    {
        // CommaLocale switches to a locale whose decimal separator is a comma for the length of
        // this block.
        CommaLocale comma;
        // Without that locale this part would prove nothing, so the test is skipped rather than
        // passed.
        if (!comma.active())
            GTEST_SKIP() << CommaLocale::Missing;
        CommonUtil::saveSystemTransparency(0.5);
        // Even under the comma locale the stored text uses a dot and six decimals, "0.500000", so
        // the file reads the same whatever locale wrote it.
        EXPECT_EQ(defaults().objectForKey("SYSTEM_TRANSPARENCY"), Value("0.500000"));
        EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), 0.5);
    }
    // Drops the in-memory store so the next read parses the stored text again, now outside the
    // comma locale.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), 0.5);
    // Saved in the default locale and then read under the comma locale: the reading side must not
    // follow the current locale either.
    CommonUtil::saveSystemTransparency(0.25);
    {
        CommaLocale comma;
        EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), 0.25);
    }
    // Text written by hand with a decimal comma, the form the existing comment above the test
    // describes, must still read as 0.75.
    defaults().setObject(Value("0,750000"), "SYSTEM_TRANSPARENCY");
    EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), 0.75);
}

// On an empty store every getter gives its built-in default. The locked orientation reads 1 while
// the lock flag reads false, so each has its own default.
TEST_F(CommonUtilSettings, FreshInstallDefaults) {
    EXPECT_EQ(CommonUtil::getFileDisplayType(), 0);
    EXPECT_EQ(CommonUtil::getPlayModeEnum(), 0);
    EXPECT_EQ(CommonUtil::getSystemDefaultEncoding(), "UTF-8");
    EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), 1.0);
    EXPECT_FALSE(CommonUtil::isLockOrientation());
    EXPECT_EQ(CommonUtil::getLockOrientation(), 1);
    EXPECT_EQ(CommonUtil::getSearchWebSiteEnum(), 4);
    EXPECT_EQ(CommonUtil::getLyricWebSiteEnum(), 2);
    EXPECT_EQ(CommonUtil::getCategoryType(), 0);
    EXPECT_EQ(CommonUtil::getEQValue(), 0);
    EXPECT_EQ(CommonUtil::getPlayBackgroundIndex(), 0);
    EXPECT_FALSE(CommonUtil::getHomePageDefaultLoading());
    EXPECT_FALSE(CommonUtil::getHomePage().has_value());
    // A MIME type with no saved font settings gives no dictionary at all, not an empty one.
    EXPECT_FALSE(CommonUtil::getWebViewFontSize("text/plain").has_value());
    // Absent background keys read as none, not as empty arrays.
    EXPECT_FALSE(CommonUtil::getOtherBackgroundArray().has_value());
    EXPECT_FALSE(CommonUtil::getPlayBackgroundArray().has_value());
}

// Setters store numbers as decimal text ("3"), transparency as six-decimal text and the home-page
// flag as the integer 1; the getters below must read all of these forms back.
TEST_F(CommonUtilSettings, SettersStoreTheDocumentedForms) {
    CommonUtil::savePlayMode(3);
    CommonUtil::saveSearchWebSite(1);
    CommonUtil::saveLyricWebSite(0);
    CommonUtil::saveEQValue(7);
    CommonUtil::saveCategoryDisplayType(2);
    CommonUtil::savePlayBackgoundIndex(5);
    CommonUtil::saveFileDisplayType(3);
    CommonUtil::saveSystemTransparency(0.5);
    CommonUtil::saveHomePageDefaultLoading(true);
    CommonUtil::saveSystemDefaultEncoding("GBK");

    EXPECT_EQ(defaults().objectForKey("System_play_mode_key"), Value("3"));
    EXPECT_EQ(defaults().objectForKey("SYSTEM_FILE_TYPE_ORDER_KEY"), Value("3"));
    EXPECT_EQ(defaults().objectForKey("SYSTEM_TRANSPARENCY"), Value("0.500000"));
    EXPECT_EQ(defaults().objectForKey("SYSTEM_HOMEPAGE_LOADING_KEY"), Value(1));
    EXPECT_EQ(CommonUtil::getPlayModeEnum(), 3);
    EXPECT_EQ(CommonUtil::getSearchWebSiteEnum(), 1);
    EXPECT_EQ(CommonUtil::getLyricWebSiteEnum(), 0);
    EXPECT_EQ(CommonUtil::getEQValue(), 7);
    EXPECT_EQ(CommonUtil::getCategoryType(), 2);
    EXPECT_EQ(CommonUtil::getPlayBackgroundIndex(), 5);
    EXPECT_EQ(CommonUtil::getFileDisplayType(), 3);
    EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), 0.5);
    EXPECT_TRUE(CommonUtil::getHomePageDefaultLoading());
    EXPECT_EQ(CommonUtil::getSystemDefaultEncoding(), "GBK");

    // The values survive a re-read from the file.
    UserDefaults::resetStandardUserDefaults();
    // Read after a reset, so this value comes from the stored file rather than from memory.
    EXPECT_EQ(CommonUtil::getPlayModeEnum(), 3);

    // A stored empty encoding falls back to UTF-8; numbers and texts both serve as integers.
    CommonUtil::saveSystemDefaultEncoding("");
    // An empty stored encoding reads like an absent one and gives "UTF-8".
    EXPECT_EQ(CommonUtil::getSystemDefaultEncoding(), "UTF-8");
    // getPlayModeEnum accepts a stored number as well as decimal text; text that does not read as
    // a number, such as "zz", gives 0.
    defaults().setObject(Value(2), "System_play_mode_key");
    EXPECT_EQ(CommonUtil::getPlayModeEnum(), 2);
    defaults().setObject(Value("zz"), "System_play_mode_key");
    EXPECT_EQ(CommonUtil::getPlayModeEnum(), 0);
}

// Each pass writes one value under three keys and compares each helper with the store's own
// integerForKey, boolForKey and doubleForKey. Forms like " 3", "+3", "YES", a real 2.75 or an
// empty text therefore cannot read differently through a helper.
TEST_F(CommonUtilSettings, HelpersReadStoredValuesByTheStoresRules) {
    // One set of rules: whatever form a value was stored in, a helper and the store agree on it.
    const Value stored[] = {Value("3"),   Value(" 3"),  Value("3abc"), Value("+3"), Value("0.500000"),
                            Value("YES"), Value("Yes"), Value("t"),    Value("1"),  Value("zz"),
                            Value(2.75),  Value(true),  Value(-4),     Value("")};
    for (const Value& value : stored) {
        defaults().setObject(value, "System_play_mode_key");
        defaults().setObject(value, "SYSTEM_LOCKORIENTATION");
        defaults().setObject(value, "SYSTEM_TRANSPARENCY");
        // Label for failure messages: text is shown as is, any other value through asReal and
        // to_string.
        const std::string shown = value.isString() ? value.asString() : std::to_string(value.asReal());
        EXPECT_EQ(CommonUtil::getPlayModeEnum(), defaults().integerForKey("System_play_mode_key")) << shown;
        EXPECT_EQ(CommonUtil::isLockOrientation(), defaults().boolForKey("SYSTEM_LOCKORIENTATION")) << shown;
        EXPECT_DOUBLE_EQ(CommonUtil::getSystemTransparency(), defaults().doubleForKey("SYSTEM_TRANSPARENCY"))
            << shown;
    }
    // Text counts only when all of it reads as the number.
    defaults().setObject(Value("3abc"), "System_play_mode_key");
    // "3abc" reads as 0; since the loop above made the helper agree with integerForKey, the store
    // rejects it too.
    EXPECT_EQ(CommonUtil::getPlayModeEnum(), 0);
    defaults().setObject(Value("YES"), "SYSTEM_LOCKORIENTATION");
    // "YES" reads as true, which the loop likewise ties to boolForKey.
    EXPECT_TRUE(CommonUtil::isLockOrientation());
}

TEST_F(CommonUtilSettings, OrientationWebViewAndBackgroundKeys) {
    // One call stores both the flag and the orientation number, read back separately below.
    CommonUtil::saveLockOrientation(true, 3);
    EXPECT_TRUE(CommonUtil::isLockOrientation());
    EXPECT_EQ(CommonUtil::getLockOrientation(), 3);

    // Font settings are kept per MIME type; the second save for text/plain replaces both its size
    // and its zoom, so 16.0 and 3 are expected, not 14.5 and 2.
    CommonUtil::saveWebViewFontsize(14.5f, "text/plain", Value(2));
    // A null Value for the zoom leaves ZOOM_SIZE out of the text/html entry, which the count check
    // below confirms.
    CommonUtil::saveWebViewFontsize(12.0f, "text/html", Value());
    CommonUtil::saveWebViewFontsize(16.0f, "text/plain", Value(3));
    auto plain = CommonUtil::getWebViewFontSize("text/plain");
    ASSERT_TRUE(plain.has_value());
    EXPECT_DOUBLE_EQ(plain->at("FONT_SIZE").asReal(), 16.0);
    EXPECT_EQ(plain->at("ZOOM_SIZE").asInteger(), 3);
    auto html = CommonUtil::getWebViewFontSize("text/html");
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->count("ZOOM_SIZE"), 0u);

    // A single text under the other-background key reads as a one-element list, while an array
    // under the play-background key reads element by element.
    defaults().setObject(Value("/System/Images/OtherBackgroundImages/Default1.png"),
                         "SystemOtherBackgroundImage");
    defaults().setObject(Value(Value::Array{Value("/a.png"), Value("/b.png")}), "SystemPlayBackgroundImage");
    EXPECT_EQ(CommonUtil::getOtherBackgroundArray(),
              std::vector<std::string>{"/System/Images/OtherBackgroundImages/Default1.png"});
    EXPECT_EQ(CommonUtil::getPlayBackgroundArray(), (std::vector<std::string>{"/a.png", "/b.png"}));

    // The home page is stored and returned as the same Value.
    CommonUtil::saveHomePage(Value("http://example.invalid/"));
    EXPECT_EQ(CommonUtil::getHomePage(), Value("http://example.invalid/"));
}

// Values 0 to 3 select an order name and a play-mode key; 4 and -1 fall outside and give "Name"
// for the order and an empty text for the mode.
TEST_F(CommonUtilSettings, DisplayTextKeys) {
    struct Case {
        int value;
        const char* order;
        const char* mode;
    };
    const Case cases[] = {
        {0, "Name", "PlayModeGeneralMode"},
        {1, "Date", "PlayModeCategoryRepeat"},
        {2, "Type", "PlayModeOneRepeat"},
        {3, "Size", "PlayModeRandom"},
        {4, "Name", ""},
        {-1, "Name", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommonUtil::getFileDisplayTypeString(c.value), c.order) << c.value;
        EXPECT_EQ(CommonUtil::getPlayModeString(c.value), c.mode) << c.value;
    }
    // Answers lookups by table and key: getDefaultEncodingDescription maps the encoding through
    // WebEncodings, then that result through WebEncodingsName, and adds the encoding in
    // parentheses.
    auto tables = [](std::string_view table, std::string_view key) -> std::optional<std::string> {
        if (table == "WebEncodings" && key == "GBK")
            return "SimplifiedChinese";
        if (table == "WebEncodingsName" && key == "SimplifiedChinese")
            return "Chinese (Simplified)";
        return std::nullopt;
    };
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("GBK", tables), "Chinese (Simplified) (GBK)");
    // "Thai" is in neither table, so the encoding name is used as the label too, giving "Thai
    // (Thai)".
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("Thai", tables), "Thai (Thai)");
}

TEST_F(CommonUtilSettings, DatesStoredOnFirstReadStayTheSame) {
    // One second of slack below the call, so a stored time rounded down to a whole second still
    // passes.
    auto before = std::chrono::system_clock::now() - 1s;
    // The first read finds no date, stores the current time and returns it; the checks after the
    // reset show the same instant comes back from the file as a date object.
    auto first = CommonUtil::getRemoveDownloadMusicDate();
    EXPECT_GE(first, before);
    EXPECT_LE(first, std::chrono::system_clock::now());
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(CommonUtil::getRemoveDownloadMusicDate(), first);
    EXPECT_TRUE(defaults().objectForKey("SYSTEM_REMOVE_DOWNLOAD_MUSICS_DATE")->isDate());

    // Cut to whole seconds so the value survives storage unchanged and compares equal exactly.
    auto old = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() - 48h);
    CommonUtil::saveRemoveOnlinePlayKeyData(old);
    EXPECT_EQ(CommonUtil::getRemoveOnlinePlayKeyDate(), old);
}

TEST(CommonUtilTime, IsMoreTime) {
    auto now = std::chrono::system_clock::now();
    // 1296000 seconds is 15 days: 16 days back is past that limit and 14 days back is not.
    EXPECT_TRUE(CommonUtil::isMoreTime(now - 16 * 24h, 1296000));
    EXPECT_FALSE(CommonUtil::isMoreTime(now - 14 * 24h, 1296000));
    // A time in the future is not past even a zero limit.
    EXPECT_FALSE(CommonUtil::isMoreTime(now + 1h, 0));
}

TEST_F(CommonUtilSettings, IsSameTimeComparesTheTimeOfDay) {
    ScopedSetting tz("TZ", "Asia/Tokyo"); // no daylight-saving shifts
    // The current time cut to whole seconds, used to tell whether two clock reads fell in the same
    // second.
    auto second = [] {
        return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    // Three days back at this very second has the same time of day; a read that straddles a second
    // boundary proves nothing and is retried.
    bool checked = false;
    // isSameTime reads the clock itself, so a pass counts only when the reads before and after it
    // fall in the same second; up to 100 tries, and failing all of them fails the test.
    for (int attempt = 0; attempt < 100 && !checked; ++attempt) {
        auto before = second();
        bool same = CommonUtil::isSameTime(before - 72h);
        if (second() == before) {
            EXPECT_TRUE(same);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    // An hour ago and 25 hours ahead are both one hour off in time of day, so neither matches.
    EXPECT_FALSE(CommonUtil::isSameTime(std::chrono::system_clock::now() - 1h));
    EXPECT_FALSE(CommonUtil::isSameTime(std::chrono::system_clock::now() + 25h));

    // The stored auto-close time is used when present.
    CommonUtil::saveAutoCloseTime(std::chrono::system_clock::now() + 2h);
    // Without an argument isSameTime compares against the stored auto-close time; two hours ahead
    // is a different time of day.
    EXPECT_FALSE(CommonUtil::isSameTime());
}

TEST_F(CommonUtilSettings, LanguageFromPreferencesThenLocale) {
    // LC_ALL and LC_MESSAGES take precedence over LANG in the POSIX locale order, so both are
    // removed to let LANG decide.
    ScopedSetting all("LC_ALL", nullptr);
    ScopedSetting messages("LC_MESSAGES", nullptr);
    {
        ScopedSetting lang("LANG", "ja_JP.UTF-8");
        // The language part of LANG is returned: "ja_JP.UTF-8" gives "ja", "zh_TW" maps to
        // "zh-Hant", and the C locale gives "en".
        EXPECT_EQ(CommonUtil::getSystemLanguage(), "ja");
        EXPECT_FALSE(CommonUtil::isChinaAll());
    }
    {
        ScopedSetting lang("LANG", "zh_TW.UTF-8");
        EXPECT_EQ(CommonUtil::getSystemLanguage(), "zh-Hant");
        EXPECT_TRUE(CommonUtil::isChinaAll());
    }
    {
        ScopedSetting lang("LANG", "C");
        EXPECT_EQ(CommonUtil::getSystemLanguage(), "en");
    }
    ScopedSetting lang("LANG", "de_DE.UTF-8");
    // A stored AppleLanguages list wins over LANG, and its first entry is returned exactly as
    // stored, letter case included.
    defaults().setObject(Value(Value::Array{Value("ZH-hans"), Value("en")}), "AppleLanguages");
    EXPECT_EQ(CommonUtil::getSystemLanguage(), "ZH-hans");
    // isChinaAll matches "ZH-hans" regardless of case, while "zh-HK" on its own is not counted.
    EXPECT_TRUE(CommonUtil::isChinaAll());
    defaults().setObject(Value(Value::Array{Value("zh-HK")}), "AppleLanguages");
    EXPECT_FALSE(CommonUtil::isChinaAll());
}

TEST(CommonUtilTime, ChinaInnerFollowsTheTimeZoneName) {
    struct Case {
        const char* tz;
        bool inner;
    };
    const Case cases[] = {
        {"Asia/Shanghai", true},  {":Asia/Harbin", true}, {"/usr/share/zoneinfo/Asia/Shanghai", true},
        {"Europe/Berlin", false}, {"UTC", false},         {"", false},
    };
    for (const Case& c : cases) {
        // Each case sets TZ in its own scope, so it is restored before the next case; a leading
        // colon and a full zoneinfo path are read by the zone name they end in.
        ScopedSetting tz("TZ", c.tz);
        EXPECT_EQ(CommonUtil::isChinaInner(), c.inner) << c.tz;
    }
}

} // namespace
