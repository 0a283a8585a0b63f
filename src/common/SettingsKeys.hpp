/*
 * Gives every user-defaults key and every settings notification name one inline constexpr
 * string_view whose text is the identifier's own spelling, so the code that uses these constants
 * shares one spelling for each key. The texts are what files already on users' machines hold:
 * renaming an identifier is harmless, but changing a quoted text leaves the value stored under the
 * old text unreachable. The constants fall into groups: general settings, keys of the other stores
 * that share the same defaults, member names inside stored records, and notification names.
 */
#pragma once

#include <string_view>

// The keys of the user defaults and the names of the settings notifications, spelled as stored.
namespace vx::keys {

// General settings (CommonUtil).
inline constexpr std::string_view SYSTEM_FILE_TYPE_ORDER_KEY = "SYSTEM_FILE_TYPE_ORDER_KEY";
// Capitals and underscores vary from key to key (System_, SYSTEM_, System without a separator);
// each text is matched exactly as stored, so the mixed casing must be kept rather than made
// uniform.
inline constexpr std::string_view System_play_mode_key = "System_play_mode_key";
inline constexpr std::string_view SYSTEM_DEFAULT_Encoding = "SYSTEM_DEFAULT_Encoding";
inline constexpr std::string_view SYSTEM_TRANSPARENCY = "SYSTEM_TRANSPARENCY";
inline constexpr std::string_view SYSTEM_LOCKORIENTATION = "SYSTEM_LOCKORIENTATION";
inline constexpr std::string_view SYSTEM_LOCKORIENTATION_Interface = "SYSTEM_LOCKORIENTATION_Interface";
inline constexpr std::string_view SYSTEM_WEBVIEW_FONTSIZE = "SYSTEM_WEBVIEW_FONTSIZE";
inline constexpr std::string_view SYSTEM_BOOKMARK = "SYSTEM_BOOKMARK";
inline constexpr std::string_view SystemOtherBackgroundImage = "SystemOtherBackgroundImage";
inline constexpr std::string_view SystemPlayBackgroundImage = "SystemPlayBackgroundImage";
inline constexpr std::string_view SYSTEM_PLAY_BACKGROUND_IMAGE_INDEX = "SYSTEM_PLAY_BACKGROUND_IMAGE_INDEX";
inline constexpr std::string_view System_autoclose_time = "System_autoclose_time";
inline constexpr std::string_view SYSTEM_HOMEPAGE_LOADING_KEY = "SYSTEM_HOMEPAGE_LOADING_KEY";
inline constexpr std::string_view SYSTEM_HOMEPAGE_KEY = "SYSTEM_HOMEPAGE_KEY";
inline constexpr std::string_view SYSTEM_REMOVE_ONLINE_PLAY_DATE = "SYSTEM_REMOVE_ONLINE_PLAY_DATE";
inline constexpr std::string_view SYSTEM_REMOVE_DOWNLOAD_MUSICS_DATE = "SYSTEM_REMOVE_DOWNLOAD_MUSICS_DATE";
inline constexpr std::string_view SYSTEM_CATEGORY_DISPLAY_TYPE = "SYSTEM_CATEGORY_DISPLAY_TYPE";
inline constexpr std::string_view System_Search_WebsiteType = "System_Search_WebsiteType";
inline constexpr std::string_view System_lyric_webSiteType = "System_lyric_webSiteType";
inline constexpr std::string_view SYSTEM_EQVALUE_KEY = "SYSTEM_EQVALUE_KEY";
// Unlike its neighbours this key has no SYSTEM_ prefix; like them, its text is the stored key and
// must not be retyped.
inline constexpr std::string_view AppleLanguages = "AppleLanguages";
// Fingerprints of the peer devices whose code the user confirmed; they connect without it again.
inline constexpr std::string_view System_remembered_peers = "System_remembered_peers";
// The desktop window's size when it was last changed, in points: in the tablet's layout, and in the
// phone's.
inline constexpr std::string_view DesktopWindowWidth = "DesktopWindowWidth";
// The two pairs are read and written separately, one per layout, so a width only makes sense
// together with the height of the same pair.
inline constexpr std::string_view DesktopWindowHeight = "DesktopWindowHeight";
inline constexpr std::string_view DesktopPhoneWindowWidth = "DesktopPhoneWindowWidth";
inline constexpr std::string_view DesktopPhoneWindowHeight = "DesktopPhoneWindowHeight";
// The page engine's cache model, set to 0 (none) when a page viewer finishes.
inline constexpr std::string_view WebKitCacheModelPreferenceKey = "WebKitCacheModelPreferenceKey";

// Keys owned by the other stores of the same defaults.
inline constexpr std::string_view SYSTEM_ENCODING_HISTORY = "SYSTEM_ENCODING_HISTORY";
// These share the same defaults file with the general settings, so no new key above may reuse one
// of these texts, or two stores would overwrite each other's value.
inline constexpr std::string_view SYSTEM_CLEAR_ENCODING_DATE = "SYSTEM_CLEAR_ENCODING_DATE";
inline constexpr std::string_view SYSTEM_EPUB_DIRECTORY = "SYSTEM_EPUB_DIRECTORY";
inline constexpr std::string_view SYSTEM_EPUB_CLEAR_DATE = "SYSTEM_EPUB_CLEAR_DATE";
inline constexpr std::string_view SYSTEM_LASTOPEN_INFO = "SYSTEM_LASTOPEN_INFO";
inline constexpr std::string_view SYSTEM_DOWNLOAD_LIST = "SYSTEM_DOWNLOAD_LIST";
inline constexpr std::string_view SYSTEM_HAD_DOWNLOAD_LIST = "SYSTEM_HAD_DOWNLOAD_LIST";
inline constexpr std::string_view SYSTEM_ONLINE_LIST = "SYSTEM_ONLINE_LIST";
inline constexpr std::string_view SYSTEM_LOCAL_LOGIN_PASSWORD = "SYSTEM_LOCAL_LOGIN_PASSWORD";
inline constexpr std::string_view SYSTEM_WIFI_LOGIN_PASSWORD = "SYSTEM_WIFI_LOGIN_PASSWORD";
inline constexpr std::string_view SYSTEM_FILE_PASSWORD = "SYSTEM_FILE_PASSWORD";

// Record members.
inline constexpr std::string_view FONT_SIZE = "FONT_SIZE";
// These are not top-level keys: they name members inside dictionaries stored under other keys, so
// they are looked up in a stored record rather than handed to the readers by key.
inline constexpr std::string_view ZOOM_SIZE = "ZOOM_SIZE";
inline constexpr std::string_view SYSTEM_BOOKMARK_FONT_SIZE = "SYSTEM_BOOKMARK_FONT_SIZE";
inline constexpr std::string_view SYSTEM_BOOKMARK_SCROLLY = "SYSTEM_BOOKMARK_SCROLLY";
inline constexpr std::string_view SYSTEM_BOOKMARK_PAGEINDEX = "SYSTEM_BOOKMARK_PAGEINDEX";
inline constexpr std::string_view SYSTEM_BOOKMARK_ISPORTRAIT = "SYSTEM_BOOKMARK_ISPORTRAIT";
inline constexpr std::string_view SYSTEM_BOOKMARK_SCALE = "SYSTEM_BOOKMARK_SCALE";
// As everywhere here, the text equals the identifier, even where the identifier carries a
// platform-style prefix.
inline constexpr std::string_view NSFileModificationDate = "NSFileModificationDate";
inline constexpr std::string_view NSFileSize = "NSFileSize";
inline constexpr std::string_view EPUB_RELATIVEPATH = "EPUB_RELATIVEPATH";
inline constexpr std::string_view EPUB_SAVE_DATE = "EPUB_SAVE_DATE";

// Notifications that announce a changed setting (no object).
inline constexpr std::string_view USFileOrderTypeChangeNotication = "USFileOrderTypeChangeNotication";
// These name notifications rather than stored values: posting and observing code match on the
// text, so a changed spelling silently disconnects them.
inline constexpr std::string_view USEncodingChangeNotication = "USEncodingChangeNotication";
inline constexpr std::string_view MFBackgroundAlphaNotication = "MFBackgroundAlphaNotication";
inline constexpr std::string_view MFOtherBackgroundChangeNotification = "MFOtherBackgroundChangeNotification";
inline constexpr std::string_view MFPlayBackgroundChangeNotification = "MFPlayBackgroundChangeNotification";

} // namespace vx::keys
