/*
 * Turns the raw bytes of an entry name into UTF-8 text and then into path components that stay
 * below the destination. decode keeps the bytes as they are when isValidUtf8 accepts them.
 * Otherwise ICU converts them from GB 18030 to UTF-16 and then to UTF-8, and any undefined
 * sequence makes the result empty. safeComponents works on text that is already decoded: it splits
 * the name and refuses absolute names, drive-prefixed names and names that climb with "..".
 */
#include "framework/archive/EntryName.hpp"

#include "common/StagingFile.hpp"

#include <unicode/ucnv.h>

#include <memory>

namespace vx {

bool EntryName::isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const auto n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        std::uint32_t cp;
        // The lead byte gives the sequence length: below 0x80 is one byte, 110xxxxx starts two,
        // 1110xxxx three and 11110xxx four. A continuation byte or 0xF8 and above in lead position
        // fails.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs bytes i+1 through i+extra. A lone "\xC3" has i=0, extra=1 and n=1, so
        // 1 >= 1 and it fails as truncated.
        if (i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. For C3 A9, (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> EntryName::decode(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    UErrorCode status = U_ZERO_ERROR;
    // unique_ptr with ucnv_close closes both converters on every return path, including the early
    // failures.
    std::unique_ptr<UConverter, decltype(&ucnv_close)> gb(ucnv_open("GB18030", &status), &ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // Stop at the first byte sequence that GB 18030 does not define instead of substituting it.
    ucnv_setToUCallBack(gb.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> utf8(ucnv_open("UTF-8", &status), &ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // The buffer holds one UTF-16 unit per input byte, plus one for the terminator that
    // ucnv_toUChars writes when there is room.
    std::u16string units(bytes.size() + 1, u'\0');
    // ICU calls return at once when they are handed a failure code, so the status is reset before
    // each conversion.
    status = U_ZERO_ERROR;
    const auto count = ucnv_toUChars(gb.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                     static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // A UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair (two units) becomes
    // four, so count * 3 covers the output, with four bytes to spare.
    std::string out(static_cast<std::size_t>(count) * 3 + 4, '\0');
    status = U_ZERO_ERROR;
    const auto length = ucnv_fromUChars(utf8.get(), out.data(), static_cast<int32_t>(out.size()),
                                        units.data(), count, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::vector<std::string>> EntryName::safeComponents(std::string_view name) {
    // The empty case is refused here, and front() below relies on that.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string normal(name);
    for (auto& c : normal)
        if (c == '\\')
            c = '/';
    if (normal.front() == '/')
        return std::nullopt;
    // This runs after backslashes become slashes, so both "c:\x" and "C:/x" are refused.
    if (normal.size() >= 2 && normal[1] == ':' &&
        ((normal[0] >= 'A' && normal[0] <= 'Z') || (normal[0] >= 'a' && normal[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop uses <= so a trailing slash yields a final empty part. For "a//./b/" the parts are
    // "a", "", ".", "b" and "", and only {"a","b"} is kept.
    while (start <= normal.size()) {
        auto end = normal.find('/', start);
        if (end == std::string::npos)
            end = normal.size();
        std::string part = normal.substr(start, end - start);
        // ".." is refused wherever it appears, even in "a/../a", which would stay inside.
        if (part == "..")
            return std::nullopt;
        // A staging entry's name is this program's own: an entry of that name goes without its
        // leading dot, listed like any other.
        if (!part.empty() && part != ".")
            parts.push_back(StagingFile::visibleName(part));
        start = end + 1;
    }
    // A name such as "./" or "." yields only dropped parts and is refused.
    if (parts.empty())
        return std::nullopt;
    return parts;
}

} // namespace vx
