/*
 * Makes any text fit one line for display. It decodes UTF-8 with its own lenient decoder, drops
 * direction controls, folds every run of breaks, controls and white space into a single space, and
 * then cuts and re-encodes. Decoding never fails: a bad lead byte, or a lead byte whose sequence
 * is short, broken or out of range, yields U+FFFD, and only that one byte is consumed.
 */
#include "platform/foundation/ShownText.hpp"

#include <cstdint>
#include <vector>

namespace vx::platform::foundation {

namespace {

constexpr char32_t kShownReplacement = 0xFFFD;

// The code point at `i` (advanced past it); U+FFFD for a byte that starts no valid sequence.
char32_t shownDecode(std::string_view text, std::size_t& i) {
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80)
        return c;
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 are not accepted as leads, since they could only start overlong two-byte forms. F5
    // and above are not accepted either, since they would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF)
        length = 1, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 2, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 3, code = c & 0x07;
    else
        return kShownReplacement;
    // Continuation bytes are read without advancing i, so after a failure the next call starts at
    // the byte after the lead: E2 41 gives U+FFFD and then "A".
    if (i + length > text.size())
        return kShownReplacement;
    for (std::size_t k = 0; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return kShownReplacement;
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kShownReplacement;
    i += length;
    return code;
}

void shownEncode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Marks that change the direction of the text around them (embeddings, overrides, isolates and
// the invisible direction marks).
bool shownChangesDirection(char32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
           code == 0x200F || code == 0x061C;
}

bool shownBreaksOrSpaces(char32_t code) {
    return code <= 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0x2028 || code == 0x2029 ||
           code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F ||
           code == 0x3000 || code == 0x85 || code == 0xFEFF;
}

} // namespace

std::string oneLineText(std::string_view text, std::size_t maxCharacters) {
    std::vector<char32_t> shown;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = shownDecode(text, i);
        if (shownChangesDirection(code))
            continue;
        if (shownBreaksOrSpaces(code)) {
            // A space is held pending only after some shown character, so leading breaks vanish. A
            // pending space never written at the end trims the tail.
            pendingSpace = !shown.empty();
            continue;
        }
        if (pendingSpace)
            shown.push_back(U' ');
        pendingSpace = false;
        shown.push_back(code);
    }
    const bool cut = shown.size() > maxCharacters;
    if (cut) {
        // One position is left for the ellipsis: with 64 allowed and 70 shown, 63 remain, trailing
        // spaces go, and "…" makes at most 64. With maxCharacters 0 nothing remains and no
        // ellipsis is added.
        shown.resize(maxCharacters > 0 ? maxCharacters - 1 : 0);
        while (!shown.empty() && shown.back() == U' ')
            shown.pop_back();
    }
    std::string out;
    out.reserve(text.size());
    for (const char32_t code : shown)
        shownEncode(code, out);
    if (cut && maxCharacters > 0)
        out += "\u2026";
    return out;
}

} // namespace vx::platform::foundation
