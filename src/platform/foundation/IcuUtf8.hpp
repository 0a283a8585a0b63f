#pragma once

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <string>

namespace vx::platform::foundation {

// UTF-8 of an ICU string, appended to `out`; unpaired surrogates become U+FFFD. In place of
// UnicodeString::toUTF8String, whose byte sink ties ICU's type information to the program, so
// that ICU cannot be loaded on first use.
inline void appendUtf8(std::string& out, const icu::UnicodeString& text) {
    if (text.isEmpty())
        return;
    const std::size_t at = out.size();
    // A UTF-16 unit makes at most three bytes (a pair of them, four).
    const int32_t capacity = text.length() * 3;
    out.resize(at + static_cast<std::size_t>(capacity));
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, capacity, &length, text.getBuffer(), text.length(), 0xFFFD, nullptr,
                       &status);
    out.resize(at + (U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0));
}

// An empty ICU string built by ICU's own code. UnicodeString's default constructor is inline and
// refers to ICU's virtual table, data the program cannot reach through an entry point, which would
// make the loader map ICU at every start; write `emptyUnicodeString()` in place of `UnicodeString()`.
inline icu::UnicodeString emptyUnicodeString() {
    return icu::UnicodeString(int32_t{0}, UChar32{0}, int32_t{0});
}

inline std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    appendUtf8(out, text);
    return out;
}

} // namespace vx::platform::foundation
