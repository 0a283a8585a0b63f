/*
 * Helpers that turn paths, URLs, sizes, durations and dates into display text and back. File-path
 * calls pass straight to FileUtil. URL names come from the last path segment, with percent escapes
 * decoded only when the result is valid UTF-8. Dates are formatted by ICU in the host time zone
 * and in the locale taken from LC_ALL, LC_TIME or LANG. Parsing uses fixed patterns in the
 * en_US_POSIX locale. Integer parsing clamps values to the target type instead of refusing large
 * ones.
 */
#include "common/CommonUtil.hpp"

#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "platform/mime/MediaTypes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

namespace vx {
namespace {

using Date = CommonUtil::Date;

// Output longer than 127 bytes is cut off because snprintf stops at the buffer's end. The callers
// below each format one short number with a unit.
std::string format(const char* pattern, auto... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Percent escapes decoded as UTF-8; the text as it was when it does not decode.
std::string removePercentEncoding(std::string_view text) {
    // Either failure, escapes that do not decode or bytes that are not valid UTF-8, returns the
    // input with its escapes still in place.
    auto decoded = percentDecode(text);
    return decoded && isValidUtf8(*decoded) ? *decoded : std::string(text);
}

// The text after the last "/", cut at the first "?"; none when the URL holds no "/".
std::optional<std::string_view> lastUrlPart(std::string_view url) {
    const auto slash = url.rfind('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(slash + 1);
    return rest.substr(0, rest.find('?'));
}

// Counts UTF-16 code units, not bytes: "héllo" cut to 3 units gives "hél", which is four bytes.
// Text already within the limit is returned byte for byte.
std::string utf16Prefix(std::string_view text, std::size_t units) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    if (static_cast<std::size_t>(unicode.length()) <= units) {
        return std::string(text);
    }
    return platform::foundation::utf8Of(unicode.tempSubString(0, static_cast<int32_t>(units)));
}

// The user's locale from the environment, read at each call so that LANG changes take effect.
icu::Locale userLocale() {
    // The first variable that is set and non-empty decides, even if a later one names a different
    // locale. For example, "de_DE.UTF-8" becomes "de_DE" once the codeset and any "@" modifier are
    // cut off.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string locale(value);
            locale = locale.substr(0, locale.find_first_of(".@"));
            // C and POSIX map to en_US_POSIX, the same locale used when none of the variables is
            // set.
            if (locale == "C" || locale == "POSIX") {
                return icu::Locale("en_US_POSIX");
            }
            return icu::Locale(locale.c_str());
        }
    }
    return icu::Locale("en_US_POSIX");
}

// ICU's UDate is a double counting milliseconds since the Unix epoch, so any finer precision in
// the time point is dropped.
UDate toUDate(Date date) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string formatWith(icu::DateFormat& formatter, Date date) {
    // The formatter takes ownership of the detected zone, so the output is in host local time.
    formatter.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text = platform::foundation::emptyUnicodeString();
    formatter.format(toUDate(date), text);
    return platform::foundation::utf8Of(text);
}

// The whole text read with a fixed pattern, in local time.
std::optional<Date> parseFixed(std::string_view text, const char* pattern) {
    return platform::foundation::DateFormatter(pattern, "en_US_POSIX").dateFromString(text);
}

// Leading spaces, tabs and line breaks are skipped. A digit must follow, or a sign followed by a
// digit. Anything after the number is ignored, so " 42abc" gives 42. Out-of-range values are
// clamped rather than refused: for a 32-bit target, "99999999999" stores 2147483647 and the call
// still returns true. On false, value is left untouched.
template <class Int> bool scanInteger(Int& value, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
        ++i;
    }
    const std::string rest(text.substr(i));
    if (rest.empty() || !(std::isdigit(static_cast<unsigned char>(rest[0])) ||
                          ((rest[0] == '-' || rest[0] == '+') && rest.size() > 1 &&
                           std::isdigit(static_cast<unsigned char>(rest[1]))))) {
        return false;
    }
    errno = 0;
    const long long scanned = std::strtoll(rest.c_str(), nullptr, 10);
    if (scanned > std::numeric_limits<Int>::max()) {
        value = std::numeric_limits<Int>::max();
    } else if (scanned < std::numeric_limits<Int>::min()) {
        value = std::numeric_limits<Int>::min();
    } else {
        value = static_cast<Int>(scanned);
    }
    return true;
}

} // namespace

std::string CommonUtil::getFileName(std::string_view path) {
    return FileUtil::getFileName(path);
}
std::string CommonUtil::getFileExtension(std::string_view path) {
    return FileUtil::getFileExtension(path);
}
std::string CommonUtil::getFileNameNoExtension(std::string_view path) {
    return FileUtil::getFileNameNoExtension(path);
}
std::uint64_t CommonUtil::getFileSize(const std::string& path) {
    return FileUtil::getFileSize(path);
}
std::string CommonUtil::getFileDirectory(std::string_view path) {
    return FileUtil::getFileDirectory(path);
}

// A character must come before the slash, so "a/" is a folder name and "/" alone is not.
bool CommonUtil::isFolderByName(std::string_view name) {
    return name.size() > 1 && name.back() == '/';
}

// A URL with no slash, or one whose last segment is empty as in "x/" or "x/?q", gets the untitled
// name.
std::string CommonUtil::getUrlFileName(std::string_view url) {
    const auto part = lastUrlPart(url);
    if (!part || part->empty()) {
        return std::string(unTitleName());
    }
    return removePercentEncoding(*part);
}

std::string CommonUtil::getUrlFileNameNoExtension(std::string_view url) {
    const auto part = lastUrlPart(url);
    if (!part || part->empty()) {
        return std::string(unTitleName());
    }
    const std::string name = removePercentEncoding(FileUtil::getFileNameNoExtension(*part));
    // The name is trimmed of white space and of the characters StringUtil treats as illegal, then
    // cut to 50 UTF-16 units. If nothing is left, the untitled name is used.
    const std::string trimmed = utf16Prefix(StringUtil::trimWhiteAndIllegal(name), 50);
    return trimmed.empty() ? std::string(unTitleName()) : trimmed;
}

std::string CommonUtil::getUrlExtension(std::string_view url) {
    const auto part = lastUrlPart(url);
    if (!part || part->find('.') == std::string_view::npos) {
        return {};
    }
    return FileUtil::getFileExtension(*part);
}

// A leading slash is dropped so the path stays under base. Every component except the last is
// created as a folder, one level at a time. Empty components from doubled slashes are skipped. For
// "a/b/c.txt", the folders a and a/b are created under base.
std::string CommonUtil::creaetFoldersInPath(const std::string& base, std::string_view filepath) {
    if (!filepath.empty() && filepath.front() == '/') {
        filepath.remove_prefix(1);
    }
    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        const auto slash = filepath.find('/', start);
        components.push_back(filepath.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string folder = base;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        if (!components[i].empty()) {
            folder = appendPathComponent(folder, components[i]);
            FileUtil::createFolder(folder);
        }
    }
    return std::string(components.front());
}

std::optional<std::string> CommonUtil::getEmailMimeType(const std::string& path) {
    return platform::mime::MediaTypes::typeOfFile(path);
}

std::string CommonUtil::stringWithUUID() {
    return StringUtil::stringWithUUID();
}

// Always given in megabytes with two decimals: 1572864 bytes gives "1.50 MB".
std::string CommonUtil::formattedFileSize(std::uint64_t size) {
    return format("%.2f MB", static_cast<double>(size) / 1048576.0);
}

// Units step up at 1024, 1048576 and 1073741824 bytes, using one, two and three decimals. For
// example, 1023 gives "1023B" and 1536 gives "1.5K".
std::string CommonUtil::formattedFileSizeAll(std::uint64_t size) {
    if (size == 0) {
        return "0";
    }
    if (size < 1024) {
        return format("%lluB", static_cast<unsigned long long>(size));
    }
    const auto value = static_cast<double>(size);
    if (size < 1048576) {
        return format("%.1fK", value / 1024.0);
    }
    if (size < 1073741824) {
        return format("%.2fM", value / 1048576.0);
    }
    return format("%.3fG", value / 1073741824.0);
}

// From one day upward, only days and truncated hours are shown: 90061 seconds gives "1 d 1 h ".
// Below a day, hours are followed by minutes even when those are zero, so 3605 gives "1 h 0 m 5
// s". Seconds are rounded, so 45.4 gives "45 s".
std::string CommonUtil::formattedTime(double seconds) {
    std::string text;
    if (seconds >= 86400) {
        const auto whole = static_cast<unsigned long long>(seconds);
        text += format("%llu d ", whole / 86400);
        const auto rest = whole % 86400;
        text += rest >= 3600 ? format("%llu h ", rest / 3600) : std::string("0 h ");
        return text;
    }
    bool hours = false;
    if (seconds >= 3600) {
        const auto whole = static_cast<unsigned long long>(seconds);
        text += format("%llu h ", whole / 3600);
        seconds = static_cast<double>(whole % 3600);
        hours = true;
    }
    if (seconds >= 60) {
        const auto whole = static_cast<unsigned long long>(seconds);
        text += format("%llu m ", whole / 60);
        seconds = static_cast<double>(whole % 60);
    } else if (hours) {
        text += "0 m ";
    }
    return text + format("%.f s", seconds);
}

// len counts UTF-16 units. ".." is appended only when the prefix's byte length differs from the
// name's, so a name within the limit comes back unchanged.
std::string CommonUtil::convertLongNameToShort(std::string_view name, std::size_t len) {
    const std::string prefix = utf16Prefix(name, len);
    return prefix.size() == name.size() ? prefix : prefix + "..";
}

std::optional<Date> CommonUtil::getFileModDate(const std::string& path) {
    struct statx st;
    // AT_SYMLINK_NOFOLLOW reports on a symbolic link itself, not on its target. Any statx failure,
    // such as a missing file, yields no date.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) {
        return std::nullopt;
    }
    // File systems without a birth time give the modification time instead.
    const statx_timestamp& time = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Seconds and nanoseconds are summed, then converted to the Date's own tick, which truncates
    // any finer part.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

std::string CommonUtil::dateToString(std::optional<Date> date) {
    if (!date) {
        return {};
    }
    // Medium styles are used for both date and time, in the user's locale. A null formatter from
    // ICU gives an empty string.
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kMedium, userLocale()));
    return formatter ? formatWith(*formatter, *date) : std::string();
}

std::string CommonUtil::dateToString(std::optional<Date> date, std::string_view pattern) {
    if (!date) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // The pattern uses ICU date-pattern syntax. A pattern that ICU rejects gives an empty string,
    // not an exception.
    icu::SimpleDateFormat formatter(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())), userLocale(), status);
    return U_SUCCESS(status) ? formatWith(formatter, *date) : std::string();
}

std::optional<Date> CommonUtil::StringToDate(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    return parseFixed(*text, "yyyy-MM-dd HH:mm:ss");
}

std::optional<Date> CommonUtil::StringToTime(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    // A five-unit value such as "03:25" lacks the fraction the pattern expects, so ".00" is
    // appended before parsing. Values of other lengths are parsed as given.
    std::string value(*text);
    if (icu::UnicodeString::fromUTF8(value).length() == 5) {
        value += ".00";
    }
    return parseFixed(value, "mm:ss.SSS");
}

bool CommonUtil::StringToTime(Date& date, std::string_view text) {
    // Returns true whether or not the text parses. On failure, date keeps its previous value.
    if (auto parsed = parseFixed(text, "mm:ss.SSS")) {
        date = *parsed;
    }
    return true;
}

bool CommonUtil::StringToInteger(std::int32_t& value, std::string_view text) {
    return scanInteger(value, text);
}

bool CommonUtil::StringToLongLong(std::int64_t& value, std::string_view text) {
    return scanInteger(value, text);
}

std::string CommonUtil::getCreateFileName(const std::string& folder, std::string_view filename,
                                          std::string_view extension) {
    return FileUtil::getCreateFileName(folder, filename, extension);
}

std::string CommonUtil::getCreateFolderName(const std::string& folder, std::string_view filename) {
    return FileUtil::getCreateFolderName(folder, filename);
}

std::string CommonUtil::getCreateName(const std::string& folder, std::string_view filename) {
    return FileUtil::getCreateName(folder, filename);
}

} // namespace vx
