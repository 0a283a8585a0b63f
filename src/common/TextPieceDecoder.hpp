#pragma once

#include "common/IcuConverter.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Decodes a text in one encoding a piece at a time into UTF-8, for texts too long to decode at once:
// a character cut between two pieces is finished by the next, a byte-order mark at the start of the
// text is dropped, bytes that are no character of the encoding show as U+FFFD, and so does a NUL
// (which a page would take as the end of its text).
class TextPieceDecoder {
public:
    // An encoding name ICU knows; an unknown one decodes nothing (`valid` is false). `atStart`: the
    // first bytes given are the text's first, where a byte-order mark may stand.
    explicit TextPieceDecoder(const std::string& encoding, bool atStart = true);
    bool valid() const { return converter_ != nullptr; }
    // The text of `bytes` and whatever the pieces before left unfinished; `last` ends the text.
    std::string decode(const std::vector<std::uint8_t>& bytes, bool last);

    // The name that decodes any piece of a text alone: a UTF-16 or UTF-32 text tells its byte order
    // only by the mark at its start (`start`: its first bytes), which later pieces lack.
    static std::string pieceEncoding(const std::string& encoding, const std::vector<std::uint8_t>& start);

private:
    IcuConverter converter_;
    bool started_ = false;
};

// Finds where the pieces of a long text start, from its bytes read in order, so that each piece can
// be decoded alone later: a piece starts a line (after LF, CRLF or a CR alone) at least `pieceSize`
// bytes after the start of the one before, and a line longer than two pieces is cut between two
// characters.
class TextPieceFinder {
public:
    // `encoding`: one that decodes any piece alone (`pieceEncoding`).
    TextPieceFinder(const std::string& encoding, std::uint64_t pieceSize);
    bool valid() const { return converter_ != nullptr; }
    // Reads the next bytes of the text; `last` ends it.
    void read(const std::vector<std::uint8_t>& bytes, bool last);
    // The first byte of each piece found so far, in order; the first is 0.
    const std::vector<std::uint64_t>& starts() const { return starts_; }

private:
    IcuConverter converter_;
    std::uint64_t pieceSize_;
    std::uint64_t read_ = 0;
    std::vector<std::uint8_t> held_;
    bool afterLineEnd_ = false;
    bool afterCarriageReturn_ = false;
    std::vector<std::uint64_t> starts_{0};
};

} // namespace vx
