#pragma once

#include "platform/foundation/Value.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Shared helpers as class operations, in sections by subject; each section has its own source files.
class CommonUtil {
public:
    using Value = platform::foundation::Value;
    using Date = std::chrono::system_clock::time_point;

    // ==== Settings: general keys of the user defaults ====================================
    // (CommonUtilSettings.cpp) Getters read the store on every call and answer the default when the
    // key is absent; setters write one key and make the store re-read.

    // Browser sort order: 0 name, 1 date, 2 type, 3 size.
    static int getFileDisplayType();
    static void saveFileDisplayType(int type);
    // String-table key: "Date", "Type", "Size", else "Name".
    static std::string getFileDisplayTypeString(int type);

    static int getPlayModeEnum();
    static void savePlayMode(int mode);
    // String-table key of a play mode, "" for an unknown one.
    static std::string getPlayModeString(int mode);

    // "UTF-8" when unset or empty.
    static std::string getSystemDefaultEncoding();
    static void saveSystemDefaultEncoding(std::string_view encoding);
    // "%@(%@)": the name's text in the "WebEncodings" table, looked up again in "WebEncodingsName"
    // (a missing key gives the key), and the name. `lookup(table, key)` answers nullopt for a missing key.
    using StringsLookup = std::function<std::optional<std::string>(std::string_view table, std::string_view key)>;
    static std::string getDefaultEncodingDescription(std::string_view encoding, const StringsLookup& lookup);

    // Alpha of the background pictures, stored as "%f" text; 1.0 by default.
    static double getSystemTransparency();
    static void saveSystemTransparency(double alpha);

    static bool isLockOrientation();
    // The interface orientation at the moment the lock was switched; 1 (portrait) by default.
    static int getLockOrientation();
    static void saveLockOrientation(bool locked, int orientation);

    // The {FONT_SIZE, ZOOM_SIZE} record of a media type, or none.
    static std::optional<Value::Dictionary> getWebViewFontSize(std::string_view mimeType);
    static void saveWebViewFontsize(float size, std::string_view mimeType, const Value& zoom);

    // Background pictures: stored documents-relative paths, or none when the key is absent.
    static std::optional<std::vector<std::string>> getOtherBackgroundArray();
    static std::optional<std::vector<std::string>> getPlayBackgroundArray();
    static int getPlayBackgroundIndex();
    static void savePlayBackgoundIndex(int index);

    // Music-player settings.
    static bool getHomePageDefaultLoading();
    static void saveHomePageDefaultLoading(bool loading);
    static std::optional<Value> getHomePage();
    static void saveHomePage(const Value& page);
    static Date getRemoveOnlinePlayKeyDate();
    static void saveRemoveOnlinePlayKeyData(Date date);
    static Date getRemoveDownloadMusicDate();
    static void saveRemoveDownloadMusicDate(Date date);
    static int getCategoryType();
    static void saveCategoryDisplayType(int type);
    static int getSearchWebSiteEnum();
    static void saveSearchWebSite(int site);
    static int getLyricWebSiteEnum();
    static void saveLyricWebSite(int site);
    static int getEQValue();
    static void saveEQValue(int value);

    // The user's first preferred language ("AppleLanguages", else the process locale), "en" when none.
    static std::string getSystemLanguage();
    // The first preferred language is "zh", "zh-Hans" or "zh-Hant", in any letter case.
    static bool isChinaAll();
    // The local time zone's name contains "Shanghai", "Beijing" or "Asia/Harbin".
    static bool isChinaInner();
    // The local time zone's name: $TZ, else the zone /etc/localtime links to, else "UTC".
    static std::string localTimeZoneName();

    // True when `date` lies more than `seconds` before now: the age test of every purge.
    static bool isMoreTime(Date date, double seconds);
    // Hour, minute and second of `date` (local time) equal those of now.
    static bool isSameTime(Date date);
    // The same test on the stored auto-close time, "00:00:00" by default.
    static bool isSameTime();
    static void saveAutoCloseTime(Date date);

    // ==== Bookmarks and the copy/cut pasteboard list =====================================
    // (CommonUtilBookmarks.cpp) Bookmarks are keyed by documents-relative path.

    static void saveBookMark(const Value::Dictionary& record, std::string_view path);
    static void saveBookMarkPath(std::string_view path, int textSize, int scrollY, const Value& zoom);
    static std::optional<Value::Dictionary> getBookMarkByPath(std::string_view path);
    static std::optional<Value::Dictionary> getBookMark();
    // `key` is a stored relative key, as getBookMark lists it.
    static void removeBookMarkPath(std::string_view key);
    static void removeBookMarks(const std::vector<std::string>& paths);
    static void replaceBookMarks(const std::vector<std::string>& oldFiles, const std::vector<std::string>& newFiles);
    // Drops entries whose item is gone; skipped when the documents folder cannot be read.
    static void checkBookMark();

    // The copy/cut list on the general pasteboard: each path then ";Quelmoth;", then "1" (copy) or
    // "0" (cut). An empty list writes the empty text.
    static void saveCopySystemPath(const std::vector<std::string>& paths, bool isCopy);
    // The listed paths, and the copy flag through `isCopy`; none when the pasteboard holds no list or
    // any path lies outside the documents folder or inside its "System" folder.
    static std::optional<std::vector<std::string>> getCopySystemPath(bool* isCopy);
};

} // namespace vx
