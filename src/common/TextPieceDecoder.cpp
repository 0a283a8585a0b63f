#include "common/TextPieceDecoder.hpp"

#include <unicode/ustring.h>

namespace vx {

TextPieceDecoder::TextPieceDecoder(const std::string& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open(encoding.c_str(), &status));
    if (U_FAILURE(status))
        converter_.reset();
}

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
    if (!started_ && !units.empty()) {
        started_ = true;
        if (units.front() == u'\uFEFF')
            units.erase(0, 1);
    }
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

} // namespace vx
