/*
 * Decodes a long text to UTF-8 in pieces through ICU converters, and finds in a first pass where
 * pieces can start. A TextPieceDecoder keeps one converter across decode calls, so a character cut
 * at the end of a piece is finished by the next call. Its started_ flag lets only the text's first
 * output drop a byte-order mark. A TextPieceFinder reads the whole text in order, keeps line-end
 * state and held bytes between calls, and appends byte offsets to starts_. pieceEncoding names an
 * encoding that both can use on a piece that has no mark.
 */
#include "common/TextPieceDecoder.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string_view>

namespace vx {

namespace {

// An encoding ICU does not know leaves the converter empty, which both classes test as their valid
// state.
IcuConverter openConverter(const std::string& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    IcuConverter converter(ucnv_open(encoding.c_str(), &status));
    if (U_FAILURE(status))
        converter.reset();
    return converter;
}

} // namespace

// started_ is set at once when the bytes do not begin the text, so a leading U+FEFF there is kept
// as a character.
TextPieceDecoder::TextPieceDecoder(const std::string& encoding, bool atStart)
    : converter_(openConverter(encoding)), started_(!atStart) {}

std::string TextPieceDecoder::decode(const std::vector<std::uint8_t>& bytes, bool last) {
    if (!converter_)
        return {};
    // Each byte gives at most two units, and a character held back from the piece before fits too.
    std::u16string units(bytes.size() * 2 + 8, u'\0');
    UChar* out = units.data();
    const char* in = reinterpret_cast<const char*>(bytes.data());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter_.get(), &out, units.data() + units.size(), &in, in + bytes.size(), nullptr, last,
                   &status);
    if (U_FAILURE(status))
        return {};
    units.resize(static_cast<std::size_t>(out - units.data()));
    // Only the first non-empty output of the text is checked, so a U+FEFF further on stays in the
    // text.
    if (!started_ && !units.empty()) {
        started_ = true;
        if (units.front() == u'\uFEFF')
            units.erase(0, 1);
    }
    std::replace(units.begin(), units.end(), u'\0', u'\uFFFD');
    // Each UTF-16 unit gives at most three UTF-8 bytes, since a surrogate pair of two units gives
    // four, so this buffer always suffices.
    std::string text(units.size() * 3, '\0');
    std::int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(text.data(), static_cast<std::int32_t>(text.size()), &length, units.data(),
                       static_cast<std::int32_t>(units.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string TextPieceDecoder::pieceEncoding(const std::string& encoding,
                                            const std::vector<std::uint8_t>& start) {
    const IcuConverter converter = openConverter(encoding);
    if (!converter)
        return encoding;
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(converter.get(), &status);
    // When no canonical name can be read, name stays empty and the encoding is returned as given.
    const std::string_view name = U_SUCCESS(status) && canonical ? canonical : "";
    const auto startsWith = [&start](std::initializer_list<std::uint8_t> mark) {
        return start.size() >= mark.size() && std::equal(mark.begin(), mark.end(), start.begin());
    };
    // Without a mark ICU reads both as big-endian.
    if (name == "UTF-16")
        return startsWith({0xFF, 0xFE}) ? "UTF-16LE" : "UTF-16BE";
    if (name == "UTF-32")
        return startsWith({0xFF, 0xFE, 0x00, 0x00}) ? "UTF-32LE" : "UTF-32BE";
    return encoding;
}

TextPieceFinder::TextPieceFinder(const std::string& encoding, std::uint64_t pieceSize)
    : converter_(openConverter(encoding)), pieceSize_(pieceSize) {}

void TextPieceFinder::read(const std::vector<std::uint8_t>& bytes, bool last) {
    if (!converter_)
        return;
    // A character cut at the end of the bytes before is read again whole with these: the offsets ICU
    // gives the units after one it finished from held bytes differ between converters.
    std::vector<std::uint8_t> input = std::move(held_);
    input.insert(input.end(), bytes.begin(), bytes.end());
    // base is the text offset of input's first byte. For example, with 3 bytes held and 10 new,
    // read_ goes from 100 to 110 and base is 97, so ICU's offsets into input map back to positions
    // in the whole text.
    const std::uint64_t base = read_ - (input.size() - bytes.size());
    read_ += bytes.size();
    std::u16string units(input.size() * 2 + 8, u'\0');
    std::vector<std::int32_t> offsets(units.size());
    UChar* out = units.data();
    const char* in = reinterpret_cast<const char*>(input.data());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter_.get(), &out, units.data() + units.size(), &in, in + input.size(),
                   offsets.data(), last, &status);
    const auto count = U_FAILURE(status) ? 0 : static_cast<std::size_t>(out - units.data());
    for (std::size_t i = 0; i < count; ++i) {
        // A line ends at LF, at CRLF and at a CR alone; a CR and its LF stay together.
        const bool crBefore = afterCarriageReturn_;
        const bool lineStart = afterLineEnd_ || (crBefore && units[i] != u'\n');
        // A negative offset means ICU tied the unit to no source byte, so that unit cannot start a
        // piece. Otherwise a piece starts at a line start once pieceSize bytes have passed. After
        // twice that, it starts at any unit other than the second half of a surrogate pair or the
        // LF of a CRLF.
        if (offsets[i] >= 0) {
            const std::uint64_t at = base + static_cast<std::uint64_t>(offsets[i]);
            const std::uint64_t from = starts_.back();
            if ((lineStart && at >= from + pieceSize_) ||
                (at >= from + 2 * pieceSize_ && !U16_IS_TRAIL(units[i]) && !(crBefore && units[i] == u'\n')))
                starts_.push_back(at);
        }
        afterLineEnd_ = units[i] == u'\n';
        afterCarriageReturn_ = units[i] == u'\r';
    }
    status = U_ZERO_ERROR;
    const auto pending = ucnv_toUCountPending(converter_.get(), &status);
    // The bytes ICU still holds of an unfinished character are copied out and the converter is
    // reset, so the next call reads them again with the new bytes and their offsets count from
    // base.
    if (!last && U_SUCCESS(status) && pending > 0 && static_cast<std::size_t>(pending) <= input.size()) {
        held_.assign(input.end() - pending, input.end());
        ucnv_resetToUnicode(converter_.get());
    }
}

} // namespace vx
