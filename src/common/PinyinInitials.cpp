#include "common/PinyinInitials.hpp"

#include "platform/foundation/IcuUtf8.hpp"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <mutex>

namespace vx {
namespace {

constexpr char32_t kFirst = 0x4E00;
constexpr char32_t kLast = 0x9FA5;
constexpr std::size_t kCount = kLast - kFirst + 1;

// How many ideographs of the range the index files under each letter. ICU reads a few hundred rare
// ideographs under other letters than the index has always used; those keep 'n', the letter the
// index gives to ideographs without a common reading.
constexpr std::array<int, 26> kLetterCounts = {
    194, 859, 1301, 954,  168, 602,  804, 1036, 0, 1582, 545,  1552, 781,
    984, 28,  589,  1000, 319, 1267, 874, 0,    0, 609,  1293, 1906, 1655,
};
constexpr char kNoReading = 'n';

// Entries the index has always had, kept whatever ICU's data says.
struct Anchor {
    char32_t c;
    char letter;
};
constexpr Anchor kAnchors[] = {{0x4E00, 'y'}, {0x4E01, 'd'}, {0x4E02, 'k'}, {0x4E03, 'q'}, {0x4E04, 's'},
                               {0x4E05, 'x'}, {0x4E06, 'n'}, {0x4E07, 'w'}, {0x9FA5, 'y'}};

bool inGB2312(UConverter* converter, char32_t c) {
    UChar unit = static_cast<UChar>(c);
    char out[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter);
    const int32_t n = ucnv_fromUChars(converter, out, sizeof out, &unit, 1, &status);
    return U_SUCCESS(status) && n == 2;
}

std::array<char, kCount> readingsFromICU() {
    std::array<char, kCount> table;
    table.fill(kNoReading);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> latin(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        return table;
    }
    // One pass over all ideographs, separated by line feeds, is far faster than one per character.
    icu::UnicodeString text = platform::foundation::emptyUnicodeString();
    for (char32_t c = kFirst; c <= kLast; ++c) {
        text.append(static_cast<UChar32>(c)).append(static_cast<UChar>('\n'));
    }
    latin->transliterate(text);
    std::size_t index = 0;
    bool atStart = true;
    for (int32_t i = 0; i < text.length() && index < kCount; ++i) {
        const UChar unit = text.charAt(i);
        if (unit == '\n') {
            ++index;
            atStart = true;
            continue;
        }
        if (atStart) {
            const UChar lower = unit >= 'A' && unit <= 'Z' ? static_cast<UChar>(unit - 'A' + 'a') : unit;
            if (lower >= 'a' && lower <= 'z') {
                table[index] = static_cast<char>(lower);
            }
            atStart = false;
        }
    }
    return table;
}

// Moves the surplus of each letter to 'n', rarest first: ideographs outside GB 2312, from the end
// of the range down.
void balance(std::array<char, kCount>& table) {
    std::array<bool, kCount> pinned{};
    std::array<int, 26> counts{};
    for (const auto& anchor : kAnchors) {
        table[anchor.c - kFirst] = anchor.letter;
        pinned[anchor.c - kFirst] = true;
    }
    for (const char letter : table) {
        ++counts[letter - 'a'];
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("GB2312", &status);
    if (U_FAILURE(status)) {
        return;
    }
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (std::size_t i = kCount; i-- > 0;) {
        const int letter = table[i] - 'a';
        if (pinned[i] || counts[letter] <= kLetterCounts[letter] || table[i] == kNoReading) {
            continue;
        }
        if (!inGB2312(converter, kFirst + static_cast<char32_t>(i))) {
            --counts[letter];
            ++counts[kNoReading - 'a'];
            table[i] = kNoReading;
        }
    }
    ucnv_close(converter);
}

const std::array<char, kCount>& initials() {
    static const std::array<char, kCount> table = [] {
        auto made = readingsFromICU();
        balance(made);
        return made;
    }();
    return table;
}

} // namespace

char pinyinInitial(char32_t c) {
    if (c < kFirst || c > kLast) {
        return '#';
    }
    return initials()[c - kFirst];
}

} // namespace vx
