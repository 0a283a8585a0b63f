// Detection and strict decoding through ICU converters.
#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/IcuConverter.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

namespace vx {

namespace {

using platform::foundation::equalsIgnoringAsciiCase;

// Names of the encoding picker that ICU does not know under these spellings.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPickerNames{{
    {"Cyrillic1251", "windows-1251"},
    {"Greek7", "ISO-8859-7"},
    {"Greek1253", "windows-1253"},
    {"Thai", "windows-874"},
    {"Vietnamese", "windows-1258"},
    {"Turkish", "windows-1254"},
    {"Korean", "EUC-KR"},
}};

using Converter = IcuConverter;

// Opens a converter whose to-Unicode callback stops at the first invalid byte, so conversion
// reports an error instead of putting in replacement characters. Returns null when the name is
// unknown or the callback cannot be set.
Converter openStrict(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// Upper-case hex of the first `count` bytes, fewer when the data is shorter; byte-order marks are
// compared as this text.
std::string hexPrefix(const EncodingUtil::Bytes& data, std::size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count && i < data.size(); ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0xf]);
    }
    return text;
}

// Deleter that lets a unique_ptr close an ICU charset detector.
struct DetectorCloser {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

// ICU names any even-length bytes UTF-16 at 10 and is often wrong about short texts up to about
// there: the default encoding is the better bet then.
constexpr int32_t kSureConfidence = 20;
// Enough of a large file to tell its encoding.
constexpr std::size_t kDetectionSample = 65536;

} // namespace

// Walks back over at most four bytes, skipping continuation bytes (10xxxxxx); the first lead byte
// it finds gives its sequence length. Example: data ending E4 B8: back 1 is B8, a continuation
// byte; back 2 is E4, length 3 > 2, so the answer is size−2. With E4 B8 AD the length 3 equals
// back 3, so the answer is the full size.
std::size_t EncodingUtil::utf8CutCharacterStart(const Bytes& data) {
    for (std::size_t back = 1; back <= 4 && back <= data.size(); ++back) {
        const std::uint8_t byte = data[data.size() - back];
        if ((byte & 0xC0) == 0x80)
            continue;
        // A byte of F8 or above is never a lead byte and counts as one byte; so does an ASCII
        // byte.
        const std::size_t length = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? data.size() - back : data.size();
    }
    return data.size();
}

std::optional<std::string> EncodingUtil::guessEncoding(const Bytes& data, bool textGoesOn) {
    if (data.empty())
        return std::nullopt;
    // Only the first 64 KiB are examined.
    Bytes sample(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kDetectionSample)));
    // A text cut inside a character is still UTF-8.
    if (textGoesOn || sample.size() < data.size())
        sample.resize(utf8CutCharacterStart(sample));
    // Valid UTF-8 wins before statistical detection. Pure ASCII text also passes here.
    if (decodeBytes(sample, "UTF-8"))
        return std::string("UTF-8");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucsdet_setText(detector.get(), reinterpret_cast<const char*>(sample.data()),
                   static_cast<int32_t>(sample.size()), &status);
    int32_t count = 0;
    // ICU lists matches by falling confidence, so the loop can stop at the first one below
    // kSureConfidence.
    const UCharsetMatch* const* matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode matchStatus = U_ZERO_ERROR;
        if (ucsdet_getConfidence(matches[i], &matchStatus) < kSureConfidence)
            break;
        const char* name = ucsdet_getName(matches[i], &matchStatus);
        // A match counts only if the sample also decodes strictly with it; otherwise the next
        // match is tried.
        if (U_SUCCESS(matchStatus) && name && decodeBytes(sample, convertStringToNSStringEncoding(name)))
            return std::string(name);
    }
    return std::nullopt;
}

// Picker names are mapped first, ignoring case, so "Turkish" becomes "windows-1254". ucnv_getAlias
// at index 0 then gives ICU's standard converter name for that alias.
EncodingUtil::StringEncoding EncodingUtil::convertStringToNSStringEncoding(std::string_view name) {
    std::string wanted(name);
    for (const auto& [picker, charset] : kPickerNames)
        if (equalsIgnoringAsciiCase(wanted, picker))
            wanted = charset;
    // An empty name, and any name ICU does not know, becomes UTF-8.
    if (wanted.empty())
        return "UTF-8";
    UErrorCode status = U_ZERO_ERROR;
    const char* converter = ucnv_getAlias(wanted.c_str(), 0, &status);
    if (U_FAILURE(status) || converter == nullptr)
        return "UTF-8";
    return converter;
}

std::optional<std::string> EncodingUtil::decodeBytes(const Bytes& data, const StringEncoding& encoding) {
    Converter from = openStrict(encoding);
    if (!from)
        return std::nullopt;
    // Room for two UTF-16 units per input byte plus two. If the output needs more, ICU reports an
    // overflow error and the decode fails.
    std::u16string units(data.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        ucnv_toUChars(from.get(), units.data(), static_cast<int32_t>(units.size()),
                      reinterpret_cast<const char*>(data.data()), static_cast<int32_t>(data.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    units.resize(static_cast<std::size_t>(length));
    // Only one U+FEFF at the very start is dropped.
    if (!units.empty() && units.front() == u'\uFEFF')
        units.erase(0, 1);

    Converter to = openStrict("UTF-8");
    // One UTF-16 unit gives at most three UTF-8 bytes, and a surrogate pair (two units) gives
    // four, so three bytes per unit plus one always fit.
    std::string text(units.size() * 3 + 1, '\0');
    status = U_ZERO_ERROR;
    int32_t bytes = ucnv_fromUChars(to.get(), text.data(), static_cast<int32_t>(text.size()), units.data(),
                                    static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.resize(static_cast<std::size_t>(bytes));
    return text;
}

// Byte-order marks decide first, and then nothing is appended. Otherwise the system language picks
// the guess and fallbacks: Shift_JIS for Japanese, UTF-8 for every other language, and the
// language's own charsets in front of a common tail.
std::string EncodingUtil::autoDetectEncoding(const Bytes& data, std::vector<std::string>* backEncodings) {
    std::vector<std::string> ignored;
    // Without a caller's list, the candidates go to a local vector and are thrown away.
    std::vector<std::string>& list = backEncodings ? *backEncodings : ignored;
    if (data.size() >= 3) {
        std::string mark = hexPrefix(data, 3);
        // FFFE and FEFF are two-byte marks, so only the start of the three-byte hex counts. Data
        // shorter than three bytes skips these checks, even when it begins with a two-byte mark.
        if (mark.starts_with("FFFE"))
            return "UTF-16LE";
        if (mark.starts_with("FEFF"))
            return "UTF-16BE";
        if (mark == "EFBBBF")
            return "UTF-8";
    }
    std::string language = CommonUtil::getSystemLanguage();
    // Japanese returns before the common tail, so its list is only UTF-8, EUC-JP and ISO-2022-JP.
    if (equalsIgnoringAsciiCase(language, "ja")) {
        list.insert(list.end(), {"UTF-8", "EUC-JP", "ISO-2022-JP"});
        return "Shift_JIS";
    }
    static const std::array<std::pair<std::string_view, std::vector<std::string>>, 8> byLanguage{{
        {"zh-Hans", {"GBK", "GB18030"}},
        {"zh-Hant", {"Big5", "Big5-HKSCS"}},
        {"ko", {"Korean"}},
        {"ru", {"Cyrillic1251"}},
        {"tr", {"Turkish"}},
        {"el", {"Greek7", "Greek1253"}},
        {"th", {"Thai"}},
        {"vi", {"Vietnamese"}},
    }};
    std::size_t before = list.size();
    for (const auto& [name, charsets] : byLanguage) {
        // Only the first matching row is used.
        if (equalsIgnoringAsciiCase(language, name)) {
            list.insert(list.end(), charsets.begin(), charsets.end());
            break;
        }
    }
    // GBK and Big5 are added only when no language row matched, so a Chinese system language does
    // not get Chinese charsets twice.
    if (list.size() == before && CommonUtil::isChinaInner())
        list.insert(list.end(), {"GBK", "Big5"});
    // Every path that reaches here ends the list with these three.
    list.insert(list.end(), {"Macintosh", "Windows-1252", "UTF-16LE"});
    return "UTF-8";
}

std::string EncodingUtil::autoDetectEncoding(const Bytes& data) {
    return autoDetectEncoding(data, nullptr);
}

std::optional<std::string> EncodingUtil::autoDetectReturnString(const Bytes& data, std::string* outEncoding) {
    std::vector<std::string> candidates;
    std::string guess = autoDetectEncoding(data, &candidates);
    // The guess is tried first, then the fallbacks in order, and the first that decodes strictly
    // wins. Example: on a Russian system with bytes that are not valid UTF-8, the tries are UTF-8,
    // then Cyrillic1251 (windows-1251).
    candidates.insert(candidates.begin(), guess);
    for (const std::string& name : candidates) {
        if (auto text = decodeBytes(data, convertStringToNSStringEncoding(name))) {
            if (outEncoding)
                *outEncoding = name;
            return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> EncodingUtil::autoDetectReturnString(const Bytes& data) {
    return autoDetectReturnString(data, nullptr);
}

std::optional<std::string> EncodingUtil::detectWithCharsets(const std::vector<std::string>& charsets,
                                                            const Bytes& data) {
    // Each name goes through the picker map and alias lookup, so an unknown name is tried as
    // UTF-8.
    for (const std::string& name : charsets)
        if (auto text = decodeBytes(data, convertStringToNSStringEncoding(name)))
            return text;
    return std::nullopt;
}

// Checks the rows in order. A row with a null charset answers nothing, and an identifier found in
// no row answers UTF-8.
std::optional<std::string> EncodingUtil::getCharsetFromLCID(std::int32_t lcid) {
    struct Row {
        const char* charset; // nullptr: the identifier has no charset
        std::vector<std::int32_t> ids;
    };
    static const Row rows[] = {
        {"ISO-8859-6",
         {0x0401, 0x0420, 0x0429, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801,
          0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001}},
        {"cp1251", {0x0402, 0x0419, 0x0422, 0x0423, 0x042F, 0x043F, 0x0444, 0x082C, 0x0843, 0x0C1A}},
        {"ISO-8859-1",
         {0x0403, 0x0406, 0x0407, 0x0409, 0x040A, 0x040B, 0x040C, 0x040F, 0x0410, 0x0413, 0x0414,
          0x0416, 0x041D, 0x0421, 0x042D, 0x0436, 0x0438, 0x043E, 0x0441, 0x0807, 0x0809, 0x080A,
          0x080C, 0x0810, 0x0813, 0x0814, 0x0816, 0x081D, 0x083E, 0x0C07, 0x0C09, 0x0C0A, 0x0C0C,
          0x1007, 0x1009, 0x100A, 0x100C, 0x1407, 0x1409, 0x140A, 0x140C, 0x1809, 0x180A, 0x180C,
          0x1C09, 0x1C0A, 0x2009, 0x200A, 0x2409, 0x240A, 0x2809, 0x280A, 0x2C09, 0x2C0A, 0x3009,
          0x300A, 0x3409, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
        {"BIG5", {0x0404, 0x0C04, 0x1404}},
        {"GBK", {0x0804, 0x1004}},
        {"ISO-8859-2", {0x0405, 0x040E, 0x0415, 0x0418, 0x041A, 0x041B, 0x041C, 0x0424, 0x081A}},
        {"ISO-8859-7", {0x0408}},
        {"ISO-8859-8", {0x040D}},
        {"cp932", {0x0411}},
        {"cp949", {0x0412}},
        {"ISO-8859-11", {0x041E}},
        {"ISO-8859-9", {0x041F, 0x042C, 0x0443}},
        {"ISO-8859-13", {0x0425, 0x0426, 0x0427}},
        {nullptr, {0x042A, 0x042B, 0x0437, 0x0439, 0x0449, 0x044E, 0x044F, 0x0457}},
    };
    for (const Row& row : rows) {
        if (std::find(row.ids.begin(), row.ids.end(), lcid) != row.ids.end()) {
            if (!row.charset)
                return std::nullopt;
            return std::string(row.charset);
        }
    }
    return std::string("UTF-8");
}

EncodingUtil::StringEncoding EncodingUtil::getEncodingFromLCID(std::int32_t lcid) {
    // An identifier with no charset also ends up as UTF-8 here. Table names such as "cp1251" go
    // through ICU's alias lookup.
    return convertStringToNSStringEncoding(getCharsetFromLCID(lcid).value_or("UTF-8"));
}

} // namespace vx
