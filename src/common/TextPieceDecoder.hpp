#pragma once

#include "common/IcuConverter.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Decodes a text in one encoding a piece at a time into UTF-8, for texts too long to decode at once:
// a character cut between two pieces is finished by the next, a leading byte-order mark is dropped,
// and bytes that are no character of the encoding show as U+FFFD.
class TextPieceDecoder {
public:
    // An encoding name ICU knows; an unknown one decodes nothing (`valid` is false).
    explicit TextPieceDecoder(const std::string& encoding);
    bool valid() const { return converter_ != nullptr; }
    // The text of `bytes` and whatever the pieces before left unfinished; `last` ends the text.
    std::string decode(const std::vector<std::uint8_t>& bytes, bool last);

private:
    IcuConverter converter_;
    bool started_ = false;
};

} // namespace vx
