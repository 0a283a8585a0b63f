#pragma once

#include "common/FileKindTable.hpp"
#include "platform/foundation/Value.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
    // key is absent; setters set one key, which the store then writes to disk on its own.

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
    using StringsLookup =
        std::function<std::optional<std::string>(std::string_view table, std::string_view key)>;
    static std::string getDefaultEncodingDescription(std::string_view encoding, const StringsLookup& lookup);
    // The same through the resource string tables.
    static std::string getDefaultEncodingDescription(std::string_view encoding);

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
    static void replaceBookMarks(const std::vector<std::string>& oldFiles,
                                 const std::vector<std::string>& newFiles);
    // Drops entries whose item is gone; skipped when the documents folder cannot be read.
    static void checkBookMark();

    // The copy/cut list on the general pasteboard: each path then ";Quelmoth;", then "1" (copy) or
    // "0" (cut). An empty list writes the empty text.
    static void saveCopySystemPath(const std::vector<std::string>& paths, bool isCopy);
    // The listed paths, and the copy flag through `isCopy`; none when the pasteboard holds no list or
    // any path lies outside the documents folder or inside its "System" folder.
    static std::optional<std::vector<std::string>> getCopySystemPath(bool* isCopy);

    // ==== Names, paths, sizes, dates and unique names ====================================
    // (CommonUtilNames.cpp)

    // The same answers as the FileUtil operations of the same names.
    static std::string getFileName(std::string_view path);
    static std::string getFileExtension(std::string_view path);
    static std::string getFileNameNoExtension(std::string_view path);
    static std::uint64_t getFileSize(const std::string& path);

    static std::string getFileDirectory(std::string_view path);
    // Ends with "/" and is longer than one character.
    static bool isFolderByName(std::string_view name);
    // The name given to items whose name cannot be found.
    static constexpr std::string_view unTitleName() { return "Untitle"; }

    // The last path component of a URL (query cut, percent escapes decoded); "Untitle" when none.
    static std::string getUrlFileName(std::string_view url);
    // As getUrlFileName without its extension, trimmed and cut to 50 characters; "Untitle" when empty.
    static std::string getUrlFileNameNoExtension(std::string_view url);
    static std::string getUrlExtension(std::string_view url);

    // Creates the folders of every component of `filepath` but the last (the file's own name) below
    // `base`; the first component.
    static std::string creaetFoldersInPath(const std::string& base, std::string_view filepath);

    // The media type of a local file; none when it cannot be read.
    static std::optional<std::string> getEmailMimeType(const std::string& path);
    // The media type / header fields (names in lower case) of the response to a request of the URL,
    // made synchronously on the calling thread; none when there is no response.
    static std::optional<std::string> getUrlMimeType(const std::string& url);
    static std::optional<std::map<std::string, std::string>> getUrlAllHeaderFields(const std::string& url);

    static std::string stringWithUUID();

    // "%.2f MB".
    static std::string formattedFileSize(std::uint64_t size);
    // "0", "1023B", "1.0K", "1.00M", "1.000G".
    static std::string formattedFileSizeAll(std::uint64_t size);
    // Whole units, each followed by a blank: "1 d 1 h ", "1 h 2 m 5 s", "59 s".
    static std::string formattedTime(double seconds);
    // The first `len` characters and ".." when the name is longer.
    static std::string convertLongNameToShort(std::string_view name, std::size_t len);

    // The item's creation date; none when its attributes cannot be read.
    static std::optional<Date> getFileModDate(const std::string& path);
    // Medium date and time styles of the user's locale (LANG, TZ); empty for none.
    static std::string dateToString(std::optional<Date> date);
    // A date-format pattern ("yyyy-MM-dd HH:mm"); empty for none.
    static std::string dateToString(std::optional<Date> date, std::string_view format);
    // "yyyy-MM-dd HH:mm:ss" in local time.
    static std::optional<Date> StringToDate(std::optional<std::string_view> text);
    // "mm:ss.SSS" ("mm:ss" accepted) in local time on the first day of 1970.
    static std::optional<Date> StringToTime(std::optional<std::string_view> text);
    static bool StringToTime(Date& date, std::string_view text);
    // A decimal integer at the start of the text (leading blanks skipped, out of range clamped).
    static bool StringToInteger(std::int32_t& value, std::string_view text);
    static bool StringToLongLong(std::int64_t& value, std::string_view text);

    // Unique names: the path itself when free, then "name 2.ext", "name 3.ext", ...
    static std::string getCreateFileName(const std::string& folder, std::string_view filename,
                                         std::string_view extension);
    static std::string getCreateFolderName(const std::string& folder, std::string_view filename);
    static std::string getCreateName(const std::string& folder, std::string_view filename);

    // ==== Folder listings, counts, index letters and type icons ==========================
    // (CommonUtilListings.cpp) Listings append to the caller's array, never sort and never follow a link into a folder.

    // Called with an entry's name; an empty predicate matches every name.
    using NamePredicate = std::function<bool(const std::string& name)>;

    // Recursive: full paths, folders (when `containsFolder`) before their contents; ".DS_Store" skipped.
    static void filesInFolder(const std::string& folder, std::vector<std::string>& tFiles, bool containsFolder,
                              const FileKindTable* filters);
    static void filesInFolder(const std::string& folder, std::vector<std::string>& tFiles);
    // One level, full paths / bare names; nothing skipped.
    static void filesInCurrentFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                     bool containsFolder, const FileKindTable* filters);
    static void filesnameInCurrentFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                         bool containsFolder, const FileKindTable* filters);
    // One level, sub-folders only: names / full paths.
    static void foldersnameOfCurrentDirectory(const std::string& folder, std::vector<std::string>& pfiles);
    static void foldersOfCurrentDirectory(const std::string& folder, std::vector<std::string>& pfiles);
    // Files and folders to their own arrays; recursive when `containsChild`.
    static void filesFoldersInFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                     std::vector<std::string>& tFolders, const FileKindTable* filters,
                                     bool containsChild);
    // The search: items whose name satisfies the predicate. Stops at once on a cancelled worker
    // thread, and lists a folder locked by an item password without descending into it.
    static void filesMatchInFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                   bool containsFolder, const NamePredicate& matchPre, bool containsChild);
    // One level of its own: "Lyrics" is not descended into, other sub-folders are walked whole.
    static void filesInMusicFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                   bool containsFolder, const FileKindTable* filters);

    static std::uint64_t getFilesNumberInFolder(const std::string& folder, bool containsFolder,
                                                const FileKindTable* filters, bool containsChild);
    static std::uint64_t getFilesNumberInFolder(const std::string& folder, bool containsFolder,
                                                const FileKindTable* filters);

    // Recursive: every file's full path -> its creation date (now when unreadable).
    static void filesOfDirectoryDate(const std::string& folder, std::map<std::string, Date>& resultDict);
    // Recursive: upper-case full path -> full path; "DownloadTemp" and "LrcFiles" not descended into.
    static void filesOfAllDirectoryDate(const std::string& folder, std::map<std::string, std::string>& resultDict);
    // Recursive: every sub-folder's full path, each before its contents.
    static void foldersOfDirectoryDate(const std::string& folder, std::vector<std::string>& resultDict);
    struct DatedName {
        std::string filepath; // the bare name
        Date date;
    };
    // One level: entries named by a 36-character identifier without ".".
    static void filesByModDate(const std::string& folder, std::vector<DatedName>& tFiles);
    // Last to first, removes each that is an empty folder.
    static void removeNullFolders(const std::vector<std::string>& folders);

    // Index section 0..25 for a first letter A-Z/a-z, 26 ("#") otherwise; with `isChina` a Chinese
    // ideograph files under the first letter of its Mandarin reading.
    static constexpr int kOtherSection = 26;
    static int getSectionNumber(std::string_view name, bool isChina);
    static int getSectionNumber(std::string_view name);

    // The icon file name (among the resources' images) for a file kind.
    static std::string getFileTypeImageByExtension(std::optional<std::string_view> extension);
    static std::string getFileTypeImageByName(std::string_view name);
};

} // namespace vx
