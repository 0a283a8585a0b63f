/*
 * Implements the StringUtil text helpers on UTF-8 input, converting to ICU UTF-16 strings wherever
 * positions matter so every index and length counts UTF-16 code units. Marker searches pass
 * through window, which clamps the caller's range, and find, which applies the case-insensitive,
 * backwards and anchored bits; between chains two such finds. The escape and entity helpers are
 * ordered chains of literal replacements built on replaceEach. The numeric-reference and
 * hex-escape decoders scan left to right and copy malformed pieces through unchanged. Trimming
 * walks whole code points in from both ends with a predicate.
 */
#include "common/StringUtil.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace vx {
namespace {

using icu::UnicodeString;

// Converts the UTF-8 view to ICU's UTF-16 form; every position used in this file is an index into
// that form.
UnicodeString u16(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string u8(const UnicodeString& text) {
    return platform::foundation::utf8Of(text);
}

// start and length are UTF-16 code-unit positions, as produced by find and window.
std::string u8(const UnicodeString& text, int32_t start, int32_t length) {
    return u8(UnicodeString(text, start, length));
}

// Simple (one to one) case folding keeps every position where it was, so ranges found in the
// folded text are ranges of the original.
UnicodeString foldKeepingPositions(const UnicodeString& text) {
    UnicodeString out = platform::foundation::emptyUnicodeString();
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        int32_t width = U16_LENGTH(c);
        UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // A fold that would change the number of code units, and so shift every later index, is
        // dropped and the original code point kept.
        out.append(U16_LENGTH(folded) == width ? folded : c);
        i += width;
    }
    return out;
}

// The platform's rangeOfString:options:range: on UTF-16 text; -1 when absent.
int32_t find(const UnicodeString& text, const UnicodeString& marker, unsigned options, int32_t start,
             int32_t length) {
    // An empty marker, or a window shorter than the marker, means no match, so callers treat an
    // empty marker as absent.
    if (marker.isEmpty() || length < marker.length())
        return -1;
    const bool fold = options & CaseInsensitiveSearch;
    // Both sides go through the same position-keeping fold, so an index found in the folded
    // haystack is also an index into the original text.
    UnicodeString haystack = fold ? foldKeepingPositions(text) : text;
    UnicodeString needle = fold ? foldKeepingPositions(marker) : marker;
    if (options & AnchoredSearch) {
        // Anchored search tests a single position: the window start or, with BackwardsSearch, the
        // window end minus the needle; e.g. window {0,10} and a 3-unit needle test only position
        // 7.
        int32_t at = (options & BackwardsSearch) ? start + length - needle.length() : start;
        return haystack.compare(at, needle.length(), needle) == 0 ? at : -1;
    }
    // Unanchored search returns the first occurrence, or with BackwardsSearch the last one, that
    // lies wholly inside the window.
    return (options & BackwardsSearch) ? haystack.lastIndexOf(needle, start, length)
                                       : haystack.indexOf(needle, start, length);
}

// The search window for a caller's range: the whole text when the range is empty, clamped to the
// text otherwise.
std::pair<int32_t, int32_t> window(const UnicodeString& text, StringRange range) {
    const auto size = static_cast<std::size_t>(text.length());
    // Example: for a 10-unit text, range {8,5} gives {8,2}, while range {12,3} or any zero-length
    // range gives {0,10}.
    if (range.length == 0 || range.location >= size)
        return {0, text.length()};
    std::size_t length = std::min(range.length, size - range.location);
    return {static_cast<int32_t>(range.location), static_cast<int32_t>(length)};
}

// Start and length of the text between the markers; length 0 when there is none.
std::pair<int32_t, int32_t> between(const UnicodeString& text, std::string_view prevStr,
                                    std::string_view endStr, unsigned options, StringRange searchRange) {
    UnicodeString prev = u16(prevStr);
    auto [start, length] = window(text, searchRange);
    // Only the start marker is bounded by the window.
    int32_t at = find(text, prev, options, start, length);
    if (at < 0)
        return {0, 0};
    int32_t from = at + prev.length();
    // A start marker at the very end leaves nothing in which to look for the end marker.
    if (from >= text.length())
        return {0, 0};
    // The end marker is searched from just past the start marker to the end of the whole text, not
    // the window, with the same options; e.g. "a[b]c" with "[" and "]" gives {2,1}.
    int32_t end = find(text, u16(endStr), options, from, text.length() - from);
    if (end < 0)
        return {0, 0};
    return {from, end - from};
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    // Resuming past the inserted text keeps a replacement that contains `from` from matching
    // again: "a" to "aa" on "aa" gives "aaaa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string replaceEach(std::string_view text,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out(text);
    // Pairs run in list order, each over the output of those before it, so the order decides
    // whether text produced by one pair is rewritten by a later one.
    for (const auto& [from, to] : pairs)
        replaceAll(out, from, to);
    return out;
}

bool isBlank(UChar32 c) {
    // Tab or any Unicode space separator (general category Zs), such as U+0020 or U+00A0.
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isWhiteOrNewline(UChar32 c) {
    // Adds LF, VT, FF, CR and NEL, and then the line and paragraph separator categories, to the
    // blanks.
    if (isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    int8_t type = u_charType(c);
    return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isIllegal(UChar32 c) {
    // Only unassigned code points count; assigned controls and private-use characters are kept.
    return u_charType(c) == U_UNASSIGNED;
}

template <typename Predicate> UnicodeString trimmed(const UnicodeString& text, Predicate drop) {
    int32_t begin = 0;
    int32_t end = text.length();
    // Steps by whole code points, so a surrogate pair is kept or dropped as one unit; the second
    // loop never passes `begin`, so a text that is dropped entirely gives the empty string.
    while (begin < end && drop(text.char32At(begin)))
        begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t previous = text.moveIndex32(end, -1);
        if (!drop(text.char32At(previous)))
            break;
        end = previous;
    }
    return UnicodeString(text, begin, end - begin);
}

bool isHexDigit(char c) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching isxdigit as negative values.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Appends the code point as one to four UTF-8 bytes by way of a one-character UTF-16 string.
void appendCodePoint(std::string& out, char32_t c) {
    UnicodeString one = platform::foundation::emptyUnicodeString();
    one.append(static_cast<UChar32>(c));
    platform::foundation::appendUtf8(out, one);
}

} // namespace

std::string StringUtil::subString(std::string_view text, std::string_view prevStr, unsigned options) {
    return subString(text, prevStr, options, StringRange{0, 0});
}

std::string StringUtil::subString(std::string_view text, std::string_view prevStr, unsigned options,
                                  StringRange searchRange) {
    UnicodeString whole = u16(text);
    UnicodeString prev = u16(prevStr);
    auto [start, length] = window(whole, searchRange);
    int32_t at = find(whole, prev, options, start, length);
    if (at < 0)
        return {};
    // The window bounds only where the marker may start; the result runs from just after the
    // marker to the end of the whole text, e.g. "k=v;x" after "=" gives "v;x".
    int32_t from = at + prev.length();
    return u8(whole, from, whole.length() - from);
}

std::string StringUtil::subString(std::string_view text, std::string_view prevStr, std::string_view endStr,
                                  unsigned options) {
    return subString(text, prevStr, endStr, options, StringRange{0, 0});
}

std::string StringUtil::subString(std::string_view text, std::string_view prevStr, std::string_view endStr,
                                  unsigned options, StringRange searchRange) {
    UnicodeString whole = u16(text);
    auto [from, length] = between(whole, prevStr, endStr, options, searchRange);
    // A zero length covers both missing markers and markers that touch, so both give the empty
    // text.
    return length > 0 ? u8(whole, from, length) : std::string();
}

StringRange StringUtil::subStringRange(std::string_view text, std::string_view prevStr,
                                       std::string_view endStr, unsigned options) {
    auto [from, length] = between(u16(text), prevStr, endStr, options, StringRange{0, 0});
    // An empty span is reported as not found (location NotFound) rather than as a zero-length
    // range.
    if (length == 0)
        return {};
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(length)};
}

StringRange StringUtil::subStringRange(std::string_view text, std::string_view prevStr, unsigned options) {
    // The end marker is a fresh random identifier on each call.
    return subStringRange(text, prevStr, stringWithUUID(), options);
}

std::string StringUtil::subStringPrev(std::string_view text, std::string_view prevStr, unsigned options) {
    UnicodeString whole = u16(text);
    // Searches the whole text with the caller's options and returns everything before the first
    // match, or before the last match with BackwardsSearch.
    int32_t at = find(whole, u16(prevStr), options, 0, whole.length());
    return at < 0 ? std::string() : u8(whole, 0, at);
}

std::string StringUtil::getDataBetweenFromString(std::string_view text, std::string_view leftString,
                                                 std::string_view rightString) {
    UnicodeString whole = u16(text);
    UnicodeString left = u16(leftString);
    // Case-sensitive forward search: a missing left marker gives the empty text, but a missing
    // right marker gives everything after the left one, e.g. "a<b" with "<" and ">" gives "b".
    int32_t at = find(whole, left, 0, 0, whole.length());
    if (at < 0)
        return {};
    int32_t from = at + left.length();
    int32_t end = find(whole, u16(rightString), 0, from, whole.length() - from);
    return u8(whole, from, (end < 0 ? whole.length() : end) - from);
}

std::string StringUtil::decodeUrl(std::string_view text) {
    // Because "&amp;" is decoded before "&lt;", "&gt;", "&apos;" and "&nbsp;", a text such as
    // "&amp;lt;" ends up as "<".
    return replaceEach(
        text,
        {{"&quot;", "\""}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&nbsp;", " "}});
}

std::string StringUtil::encodeUrl(std::string_view text) {
    // "<" is replaced before the newline, so the "<" of the inserted "<br/>" stays unescaped; "&"
    // passes through unchanged.
    return replaceEach(text, {{"<", "&lt;"}, {">", "&gt;"}, {"\n", "<br/>"}, {" ", "&nbsp;"}});
}

// Backslashes are doubled first so that the backslashes added by the later pairs are not doubled
// again; e.g. a tab becomes the two characters "\t".
std::string StringUtil::jsonCharFilter(std::string_view text) {
    // The answers are read as single-quoted script literals, so a backslash of the text must be
    // escaped too: left alone, a name ending in a backslash would end the literal early.
    return replaceEach(text, {{"\\", "\\\\"},
                              {"\b", "\\b"},
                              {"\t", "\\t"},
                              {"\n", "\\n"},
                              {"\f", "\\f"},
                              {"\r", "\\r"},
                              {"'", "\\'"}});
}

std::string StringUtil::trimLine(std::string_view text) {
    // Removes LF, TAB and CR anywhere in the text, not only at the ends.
    return replaceEach(text, {{"\n", ""}, {"\t", ""}, {"\r", ""}});
}

std::string StringUtil::specialURL(std::string_view text) {
    // Drops every backslash, e.g. "a\/b" becomes "a/b".
    return replaceEach(text, {{"\\", ""}});
}

std::string StringUtil::urlencode(std::string_view text) {
    // "%" is not in the list, so the "%XX" sequences added here are left alone by later pairs;
    // letters, digits, spaces and non-ASCII bytes pass through unchanged.
    return replaceEach(text, {{";", "%3B"},
                              {"/", "%2F"},
                              {"?", "%3F"},
                              {":", "%3A"},
                              {"@", "%40"},
                              {"&", "%26"},
                              {"=", "%3D"},
                              {"+", "%2B"},
                              {"$", "%24"},
                              {",", "%2C"},
                              {"[", "%5B"},
                              {"]", "%5D"},
                              {"#", "%23"},
                              {"!", "%21"},
                              {"'", "%27"},
                              {"(", "%28"},
                              {")", "%29"},
                              {"*", "%2A"}});
}

std::string StringUtil::trimHtml(std::string_view text) {
    // Text with no "<" skips both tag removal and entity decoding.
    if (text.find('<') == std::string_view::npos)
        return std::string(text);
    std::string kept;
    std::size_t at = 0;
    while (true) {
        std::size_t open = text.find('<', at);
        if (open == std::string_view::npos)
            break;
        kept.append(text.substr(at, open - at));
        // A tag runs from "<" to the first ">" after it, so any further "<" inside it is dropped
        // along with it.
        std::size_t close = text.find('>', open);
        if (close == std::string_view::npos) {
            // An unclosed "<" is not a tag: keep it and what follows as text.
            at = open;
            break;
        }
        at = close + 1;
    }
    kept.append(text.substr(at));
    // Entities are decoded only after the tags are gone, so "&lt;b&gt;" survives as the literal
    // text "<b>".
    return decodeUrl(kept);
}

std::string StringUtil::parseUnicode(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        std::size_t ref = text.find("&#", at);
        if (ref == std::string_view::npos)
            break;
        out.append(text.substr(at, ref - at));
        // Only decimal references are handled: "&#65;" gives "A", while "&#x41;" fails the digit
        // check and is copied unchanged.
        std::size_t semicolon = text.find(';', ref + 2);
        if (semicolon == std::string_view::npos) {
            // Without a closing ";" the rest of the text is copied as it is.
            at = ref;
            break;
        }
        std::string_view digits = text.substr(ref + 2, semicolon - ref - 2);
        char32_t code = 0;
        // Allowing at most seven digits keeps the running value, at most 9999999, far inside
        // char32_t's range.
        bool valid = !digits.empty() && digits.size() <= 7;
        for (char c : digits) {
            valid = valid && c >= '0' && c <= '9';
            code = code * 10 + static_cast<char32_t>(c - '0');
        }
        // Only real characters: no NUL, no lone surrogate, nothing beyond the code space.
        valid = valid && code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid)
            appendCodePoint(out, code);
        else
            out.append(text.substr(ref, semicolon + 1 - ref));
        at = semicolon + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::string StringUtil::parseHexUrl(std::string_view text) {
    // "\x" escapes are decoded before "%" ones, so "\x25" yields "%", and "\x2541" becomes "%41"
    // and then "A".
    return parseHexUrl(parseHexUrl(text, "\\x", 2), "%", 1);
}

std::string StringUtil::parseHexUrl(std::string_view text, std::string_view flag, std::size_t flagLen) {
    // Only the first flagLen characters of flag are used; a zero length returns the text
    // unchanged.
    flag = flag.substr(0, flagLen);
    if (flag.empty())
        return std::string(text);
    std::string out;
    std::size_t at = 0;
    while (true) {
        std::size_t mark = text.find(flag, at);
        if (mark == std::string_view::npos)
            break;
        out.append(text.substr(at, mark - at));
        std::size_t digits = mark + flag.size();
        // When fewer than two characters follow the marker, the marker and the rest are copied as
        // they are.
        if (text.size() - digits < 2) {
            at = mark;
            break;
        }
        if (isHexDigit(text[digits]) && isHexDigit(text[digits + 1])) {
            char hex[3] = {text[digits], text[digits + 1], 0};
            // Each escape becomes one code point from U+0000 to U+00FF written as UTF-8, e.g.
            // "%41" gives "A" and "%E9" gives "é" as two bytes.
            appendCodePoint(out, static_cast<char32_t>(std::strtoul(hex, nullptr, 16)));
        } else {
            // A marker not followed by two hex digits is copied along with those two characters,
            // and scanning resumes after them.
            out.append(text.substr(mark, flag.size() + 2));
        }
        at = digits + 2;
    }
    out.append(text.substr(at));
    return out;
}

std::string StringUtil::isEmptyWhenNull(const std::optional<std::string>& text) {
    return text.value_or("");
}

std::string StringUtil::isEmptyWhenNull(const char* text) {
    return text ? text : "";
}

std::string StringUtil::stringWithUUID() {
    std::random_device device;
    std::array<unsigned char, 16> bytes{};
    // Fills the 16 bytes four at a time from random_device draws, lowest byte first.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        unsigned word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    // 32 hex digits, four hyphens and the terminating NUL make 37; the digits are uppercase.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return out;
}

std::string StringUtil::trim(std::string_view text) {
    return u8(trimmed(u16(text), isWhiteOrNewline));
}

std::string StringUtil::trim(std::string_view text, std::string_view characters) {
    UnicodeString set = u16(characters);
    // Membership is tested per code point, so a character outside the BMP listed in `characters`
    // matches as a whole.
    return u8(trimmed(u16(text), [&](UChar32 c) { return set.indexOf(c) >= 0; }));
}

std::string StringUtil::trimNewLine(std::string_view text) {
    return trim(text);
}

std::string StringUtil::trimWhiteAndIllegal(std::string_view text) {
    // Unassigned code points are stripped from the ends first, then tabs and space separators;
    // newlines are kept.
    return u8(trimmed(trimmed(u16(text), isIllegal), isBlank));
}

std::string StringUtil::trimWhiteAndIllegalAll(std::string_view text) {
    UnicodeString legal = trimmed(u16(text), isIllegal);
    // Every U+0020 inside the text is removed as well, while other space separators and tabs
    // inside it stay.
    legal.findAndReplace(UnicodeString(u' '), platform::foundation::emptyUnicodeString());
    return u8(trimmed(legal, isBlank));
}

bool StringUtil::containsString(const std::vector<std::string>& array, std::string_view text) {
    return containsStringIndex(array, text) != StringRange::NotFound;
}

std::size_t StringUtil::containsStringIndex(const std::vector<std::string>& array, std::string_view text) {
    UnicodeString wanted = u16(text);
    for (std::size_t i = 0; i < array.size(); ++i) {
        // Returns the index of the first entry that is equal when case is ignored, e.g. "ABC"
        // matches "abc".
        if (u16(array[i]).caseCompare(wanted, U_FOLD_CASE_DEFAULT) == 0)
            return i;
    }
    // NotFound is the largest size_t value, so it cannot be mistaken for a real index.
    return StringRange::NotFound;
}

} // namespace vx
