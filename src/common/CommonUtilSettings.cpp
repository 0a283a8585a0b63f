/*
 * Reads and writes user preferences through the settings store: sort order, play mode, default
 * encoding, background transparency and images, orientation lock, per-type web text size,
 * music-player options and the auto-close time. Numeric choices are written as decimal text and
 * read back with integer() and a default, so a missing key yields that default. Language and time
 * zone come from stored values when present, and otherwise from the process environment and the
 * system's time-zone files. Time tests compare against the current clock in local time.
 */
#include "common/CommonUtil.hpp"

#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/foundation/StringTable.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace vx {

namespace {

// Letters and digits only, in lower case: "Shift JIS" and "Shift_JIS" are one name.
std::string nameKey(std::string_view name) {
    std::string key;
    for (const unsigned char c : name)
        if (std::isalnum(c))
            key.push_back(static_cast<char>(std::tolower(c)));
    return key;
}

// Whether a bracketed part of the label is the encoding's name.
bool namesInParentheses(std::string_view label, std::string_view encoding) {
    // Every parenthesised part is checked, not just the last. "Japanese (Shift JIS)" matches
    // "Shift_JIS" because both reduce to "shiftjis". An encoding with no letters or digits never
    // matches, and an unclosed "(" ends the search.
    const std::string wanted = nameKey(encoding);
    for (std::size_t open = label.find('('); open != std::string_view::npos; open = label.find('(', open + 1)) {
        const std::size_t close = label.find(')', open);
        if (close == std::string_view::npos)
            break;
        if (!wanted.empty() && nameKey(label.substr(open + 1, close - open - 1)) == wanted)
            return true;
    }
    return false;
}


using namespace settings;

// Integer settings are stored as decimal text, and the getters read them back through integer().
std::string decimal(int value) {
    return std::to_string(value);
}

using platform::foundation::lowerAscii;

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return lowerAscii(text).find(lowerAscii(part)) != std::string::npos;
}

// Entries that are not strings are skipped, so a mixed array yields only its strings. A missing
// key gives no value, which is different from an empty list.
std::optional<std::vector<std::string>> stringArray(std::string_view key) {
    auto array = settings::array(key);
    if (!array)
        return std::nullopt;
    std::vector<std::string> out;
    for (const Value& item : *array)
        if (item.isString())
            out.push_back(item.asString());
    return out;
}

// "ja_JP.UTF-8" -> "ja"; Chinese keeps its script as the platform names it.
std::string languageFromLocale(std::string_view locale) {
    // The codeset and modifier are cut first, then everything from the first "_" or "-". For
    // Chinese, the text after the third character or a "Hant" anywhere selects traditional script.
    // So "zh_TW.UTF-8" and "zh_Hant_SG" give "zh-Hant", while "zh_CN" gives "zh-Hans". C and POSIX
    // give an empty string.
    std::string name(locale.substr(0, locale.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    std::string language = lowerAscii(name.substr(0, name.find_first_of("_-")));
    if (language == "zh") {
        std::string region = name.size() > 3 ? name.substr(3) : std::string();
        if (region == "TW" || region == "HK" || region == "MO" || containsIgnoringCase(name, "Hant"))
            return "zh-Hant";
        return "zh-Hans";
    }
    return language;
}

// tzset runs before localtime_r, so a TZ change made while the program runs is honoured.
std::tm localParts(CommonUtil::Date date) {
    ::tzset();
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    ::localtime_r(&t, &parts);
    return parts;
}

} // namespace

// ---- Sort order and play mode ----

int CommonUtil::getFileDisplayType() {
    return static_cast<int>(integer(keys::SYSTEM_FILE_TYPE_ORDER_KEY, 0));
}

void CommonUtil::saveFileDisplayType(int type) {
    write(keys::SYSTEM_FILE_TYPE_ORDER_KEY, decimal(type));
}

// Type 0, and any value outside 1 to 3, is named "Name".
std::string CommonUtil::getFileDisplayTypeString(int type) {
    switch (type) {
    case 1:
        return "Date";
    case 2:
        return "Type";
    case 3:
        return "Size";
    default:
        return "Name";
    }
}

int CommonUtil::getPlayModeEnum() {
    return static_cast<int>(integer(keys::System_play_mode_key, 0));
}

void CommonUtil::savePlayMode(int mode) {
    write(keys::System_play_mode_key, decimal(mode));
}

// An unknown mode gives an empty string, not a default name.
std::string CommonUtil::getPlayModeString(int mode) {
    switch (mode) {
    case 0:
        return "PlayModeGeneralMode";
    case 1:
        return "PlayModeCategoryRepeat";
    case 2:
        return "PlayModeOneRepeat";
    case 3:
        return "PlayModeRandom";
    default:
        return "";
    }
}

// ---- Encoding ----

std::string CommonUtil::getSystemDefaultEncoding() {
    auto value = settings::text(keys::SYSTEM_DEFAULT_Encoding);
    // An empty stored string counts as unset and gives UTF-8.
    return value && !value->empty() ? *value : "UTF-8";
}

void CommonUtil::saveSystemDefaultEncoding(std::string_view encoding) {
    write(keys::SYSTEM_DEFAULT_Encoding, std::string(encoding));
}

std::string CommonUtil::getDefaultEncodingDescription(std::string_view encoding,
                                                      const StringsLookup& lookup) {
    // Each lookup falls back to its own key, so with no table entry the text is the key itself.
    auto text = [&](std::string_view table, std::string_view key) {
        std::optional<std::string> found = lookup ? lookup(table, key) : std::nullopt;
        return found ? *found : std::string(key);
    };
    // The encoding is looked up in WebEncodings, and that result is looked up again in
    // WebEncodingsName. With no lookup at all, "UTF-8" becomes the label "UTF-8", and the result
    // is "UTF-8 (UTF-8)".
    const std::string label = text("WebEncodingsName", text("WebEncodings", encoding));
    // "Unicode (UTF-8)" already names its encoding: repeating it reads "Unicode (UTF-8) (UTF-8)".
    if (namesInParentheses(label, encoding))
        return label;
    return label + " (" + std::string(encoding) + ")";
}

std::string CommonUtil::getDefaultEncodingDescription(std::string_view encoding) {
    return getDefaultEncodingDescription(encoding, [](std::string_view table, std::string_view key) {
        return std::optional<std::string>(platform::foundation::StringTable::localized(key, table));
    });
}

// ---- Background transparency and pictures ----

double CommonUtil::getSystemTransparency() {
    // Earlier builds stored it in the user's locale: "0,500000" under a German one.
    if (auto stored = settings::text(keys::SYSTEM_TRANSPARENCY)) {
        // If the text still does not parse after commas become dots, real() supplies the stored
        // value or 1.0.
        std::replace(stored->begin(), stored->end(), ',', '.');
        if (const auto value = platform::foundation::parseNumber(*stored))
            return *value;
    }
    return real(keys::SYSTEM_TRANSPARENCY, 1.0);
}

void CommonUtil::saveSystemTransparency(double alpha) {
    // Written as fixed-point text, which the reader above parses back.
    write(keys::SYSTEM_TRANSPARENCY, platform::foundation::fixedText(alpha, 6));
}

std::optional<std::vector<std::string>> CommonUtil::getOtherBackgroundArray() {
    // The single stored name is wrapped in a one-element list. No name gives no list.
    auto path = settings::otherBackgroundName();
    if (!path)
        return std::nullopt;
    return std::vector<std::string>{*path};
}

std::optional<std::vector<std::string>> CommonUtil::getPlayBackgroundArray() {
    return stringArray(keys::SystemPlayBackgroundImage);
}

int CommonUtil::getPlayBackgroundIndex() {
    return static_cast<int>(integer(keys::SYSTEM_PLAY_BACKGROUND_IMAGE_INDEX, 0));
}

void CommonUtil::savePlayBackgoundIndex(int index) {
    write(keys::SYSTEM_PLAY_BACKGROUND_IMAGE_INDEX, decimal(index));
}

// ---- Orientation lock and web-view text size ----

bool CommonUtil::isLockOrientation() {
    return flag(keys::SYSTEM_LOCKORIENTATION, false);
}

int CommonUtil::getLockOrientation() {
    // Defaults to 1 when nothing is stored.
    return static_cast<int>(integer(keys::SYSTEM_LOCKORIENTATION_Interface, 1));
}

void CommonUtil::saveLockOrientation(bool locked, int orientation) {
    // Both keys are written on every call, so the orientation is stored even when unlocking.
    write(keys::SYSTEM_LOCKORIENTATION, locked);
    write(keys::SYSTEM_LOCKORIENTATION_Interface, orientation);
}

std::optional<CommonUtil::Value::Dictionary> CommonUtil::getWebViewFontSize(std::string_view mimeType) {
    // The setting is one dictionary keyed by media type. An entry that is not itself a dictionary
    // is treated as absent.
    auto all = dictionary(keys::SYSTEM_WEBVIEW_FONTSIZE);
    if (!all)
        return std::nullopt;
    auto found = all->find(std::string(mimeType));
    if (found == all->end() || !found->second.isDictionary())
        return std::nullopt;
    return found->second.asDictionary();
}

void CommonUtil::saveWebViewFontsize(float size, std::string_view mimeType, const Value& zoom) {
    Value::Dictionary record{{std::string(keys::FONT_SIZE), Value(size)}};
    if (!zoom.isNull())
        record[std::string(keys::ZOOM_SIZE)] = zoom;
    // This is a read, modify and write of the whole dictionary, so other media types keep their
    // records. The record for this type is replaced outright, and a null zoom leaves it without a
    // zoom entry.
    Value::Dictionary all = dictionary(keys::SYSTEM_WEBVIEW_FONTSIZE).value_or(Value::Dictionary{});
    all[std::string(mimeType)] = Value(std::move(record));
    write(keys::SYSTEM_WEBVIEW_FONTSIZE, Value(std::move(all)));
}

// ---- Music-player settings ----

bool CommonUtil::getHomePageDefaultLoading() {
    return flag(keys::SYSTEM_HOMEPAGE_LOADING_KEY, false);
}

void CommonUtil::saveHomePageDefaultLoading(bool loading) {
    // Stored as the integer 1 or 0 and read back through flag().
    write(keys::SYSTEM_HOMEPAGE_LOADING_KEY, Value(loading ? 1 : 0));
}

std::optional<CommonUtil::Value> CommonUtil::getHomePage() {
    return object(keys::SYSTEM_HOMEPAGE_KEY);
}

void CommonUtil::saveHomePage(const Value& page) {
    write(keys::SYSTEM_HOMEPAGE_KEY, page);
}

CommonUtil::Date CommonUtil::getRemoveOnlinePlayKeyDate() {
    return dateStoredOnFirstRead(keys::SYSTEM_REMOVE_ONLINE_PLAY_DATE);
}

void CommonUtil::saveRemoveOnlinePlayKeyData(Date date) {
    write(keys::SYSTEM_REMOVE_ONLINE_PLAY_DATE, date);
}

CommonUtil::Date CommonUtil::getRemoveDownloadMusicDate() {
    return dateStoredOnFirstRead(keys::SYSTEM_REMOVE_DOWNLOAD_MUSICS_DATE);
}

void CommonUtil::saveRemoveDownloadMusicDate(Date date) {
    write(keys::SYSTEM_REMOVE_DOWNLOAD_MUSICS_DATE, date);
}

int CommonUtil::getCategoryType() {
    return static_cast<int>(integer(keys::SYSTEM_CATEGORY_DISPLAY_TYPE, 0));
}
void CommonUtil::saveCategoryDisplayType(int type) {
    write(keys::SYSTEM_CATEGORY_DISPLAY_TYPE, decimal(type));
}
int CommonUtil::getSearchWebSiteEnum() {
    // With nothing stored, the search site defaults to 4 and the lyric site below defaults to 2.
    return static_cast<int>(integer(keys::System_Search_WebsiteType, 4));
}
void CommonUtil::saveSearchWebSite(int site) {
    write(keys::System_Search_WebsiteType, decimal(site));
}
int CommonUtil::getLyricWebSiteEnum() {
    return static_cast<int>(integer(keys::System_lyric_webSiteType, 2));
}
void CommonUtil::saveLyricWebSite(int site) {
    write(keys::System_lyric_webSiteType, decimal(site));
}
int CommonUtil::getEQValue() {
    return static_cast<int>(integer(keys::SYSTEM_EQVALUE_KEY, 0));
}
void CommonUtil::saveEQValue(int value) {
    write(keys::SYSTEM_EQVALUE_KEY, decimal(value));
}

// ---- Language and time zone ----

std::string CommonUtil::getSystemLanguage() {
    // The first entry of the stored language list wins. An empty or missing list falls through to
    // the environment.
    if (auto languages = stringArray(keys::AppleLanguages); languages && !languages->empty())
        return languages->front();
    // No stored preference: the process locale stands for the device language.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // Only the first set, non-empty variable is used. A C or POSIX locale gives "en".
        if (value && *value) {
            std::string language = languageFromLocale(value);
            return language.empty() ? "en" : language;
        }
    }
    return "en";
}

bool CommonUtil::isChinaAll() {
    // The match is on the lower-cased first language, so "zh", "zh-Hans" and "zh-Hant" count, but
    // a tag with a region such as "zh-CN" does not.
    std::string first = lowerAscii(getSystemLanguage());
    return first == "zh" || first == "zh-hans" || first == "zh-hant";
}

std::string CommonUtil::localTimeZoneName() {
    // Sources are tried in order: TZ, then the target of /etc/localtime, then the first word of
    // /etc/timezone, then UTC. A leading ":" and everything up to "zoneinfo/" are stripped, so
    // ":/usr/share/zoneinfo/Asia/Tokyo" gives "Asia/Tokyo". A TZ that is set but empty gives UTC
    // without checking the files.
    if (const char* tz = std::getenv("TZ")) {
        std::string_view name(tz);
        if (!name.empty() && name.front() == ':')
            name.remove_prefix(1);
        if (auto at = name.find("zoneinfo/"); at != std::string_view::npos)
            name.remove_prefix(at + 9);
        return name.empty() ? "UTC" : std::string(name);
    }
    std::error_code ec;
    // read_symlink fails when /etc/localtime is a plain file, and ec then skips this source.
    std::string link = std::filesystem::read_symlink("/etc/localtime", ec).string();
    if (auto at = link.find("zoneinfo/"); !ec && at != std::string::npos)
        return link.substr(at + 9);
    std::string name;
    if (platform::foundation::InputFile("/etc/timezone") >> name; !name.empty())
        return name;
    return "UTC";
}

bool CommonUtil::isChinaInner() {
    // Case-insensitive substring matches on the zone name, so "Asia/Shanghai" counts.
    std::string zone = localTimeZoneName();
    return containsIgnoringCase(zone, "Shanghai") || containsIgnoringCase(zone, "Beijing") ||
           containsIgnoringCase(zone, "Asia/Harbin");
}

// ---- Time tests ----

bool CommonUtil::isMoreTime(Date date, double seconds) {
    // True when date lies more than the given seconds before now. With 3600 seconds, a date two
    // hours ago gives true and one thirty minutes ago gives false.
    auto limit =
        std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    return date < limit;
}

bool CommonUtil::isSameTime(Date date) {
    // Only the local hour, minute and second are compared, so any day at the same clock time
    // matches, but only within that one second.
    std::tm then = localParts(date);
    std::tm current = localParts(std::chrono::system_clock::now());
    return then.tm_hour == current.tm_hour && then.tm_min == current.tm_min && then.tm_sec == current.tm_sec;
}

bool CommonUtil::isSameTime() {
    if (auto value = object(keys::System_autoclose_time); value && value->isDate())
        return isSameTime(value->asDate());
    // With no stored time, the target is local midnight of a fixed day, so the test is true only
    // at 00:00:00.
    std::tm midnight{};
    midnight.tm_year = 100;
    midnight.tm_mday = 1;
    midnight.tm_isdst = -1;
    return isSameTime(std::chrono::system_clock::from_time_t(std::mktime(&midnight)));
}

void CommonUtil::saveAutoCloseTime(Date date) {
    write(keys::System_autoclose_time, date);
}

} // namespace vx
