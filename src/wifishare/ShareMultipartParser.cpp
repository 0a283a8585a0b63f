/*
 * Parses a multipart/form-data body that arrives in pieces through append, finding the delimiter
 * (CRLF, two dashes and the boundary) even when it straddles two pieces. The state moves from
 * Preamble to Head, where each part's header lines are read, then to Body. It returns to Head at
 * each further delimiter and goes to Done at the closing one, while Failed is final. Only the
 * first part whose Content-Disposition carries a file name is offered to the Events callbacks, as
 * beginFile, then fileData pieces, then endFile. The bytes of every other part are dropped.
 */
#include "wifishare/ShareMultipartParser.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/PercentCoding.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

namespace vx {

namespace {

using platform::foundation::lowerAscii;

// Header values are padded with spaces and tabs only.
std::string_view trim(std::string_view text) {
    return platform::foundation::trimAscii(text, " \t");
}

// The parameters of a header value after its first ";": name (lower case) -> value, quotes removed.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value) {
    // Parsing stops at the first parameter without "=". For form-data; name="f"; filename="a.txt"
    // it yields (name, f) and (filename, a.txt).
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        const std::size_t eq = value.find('=', i);
        if (eq == std::string_view::npos)
            break;
        std::string name = lowerAscii(trim(value.substr(i, eq - i)));
        std::size_t j = eq + 1;
        std::string text;
        if (j < value.size() && value[j] == '"') {
            ++j;
            while (j < value.size() && value[j] != '"') {
                // A backslash quotes the next character, except before the closing quote of a
                // Windows path ending in "\" (browsers do not escape backslashes).
                if (value[j] == '\\' && j + 1 < value.size() && value[j + 1] == '"' &&
                    value.find('"', j + 2) != std::string_view::npos) {
                    text += '"';
                    j += 2;
                    continue;
                }
                text += value[j++];
            }
            // Text between the closing quote and the next ";" is ignored, and an unclosed quote
            // takes the rest of the value.
            i = value.find(';', j);
        } else {
            const std::size_t end = value.find(';', j);
            text = std::string(trim(value.substr(j, end == std::string_view::npos ? end : end - j)));
            i = end;
        }
        out.emplace_back(std::move(name), std::move(text));
    }
    return out;
}

} // namespace

// The stored delimiter includes the line break before each boundary, so that break is never handed
// out as file data.
ShareMultipartParser::ShareMultipartParser(std::string boundary, Events events)
    : delimiter_("\r\n--" + boundary), events_(std::move(events)) {
    // The first boundary opens the body without a line break before it.
    pending_ = {'\r', '\n'};
}

std::optional<std::string> ShareMultipartParser::boundaryOf(std::string_view contentType) {
    const std::string type = lowerAscii(trim(contentType.substr(0, contentType.find(';'))));
    if (type != "multipart/form-data")
        return std::nullopt;
    // The first non-empty boundary of at most 200 bytes wins; if there is none, the result is
    // nullopt.
    for (auto& [name, value] : parameters(contentType))
        if (name == "boundary" && !value.empty() && value.size() <= 200)
            return value;
    return std::nullopt;
}

std::optional<std::string> ShareMultipartParser::fileNameOf(std::string_view contentDisposition) {
    std::optional<std::string> plain;
    std::optional<std::string> extended;
    for (auto& [name, value] : parameters(contentDisposition)) {
        // filename* is preferred over filename, whatever their order. Its value is accepted when
        // it starts with utf-8'' in any case, or when the text before its first quote is utf-8, as
        // in utf-8'en'a.txt. The name is whatever follows the second quote.
        if (name == "filename*") {
            const std::string prefix = lowerAscii(value.substr(0, 7));
            const std::size_t quote = value.find('\'', 0);
            const std::size_t second = quote == std::string::npos ? quote : value.find('\'', quote + 1);
            if (prefix == "utf-8''" ||
                (second != std::string::npos && lowerAscii(value.substr(0, quote)) == "utf-8"))
                extended = percentDecode(std::string_view(value).substr(second + 1));
        } else if (name == "filename") {
            // A later filename replaces an earlier one.
            plain = value;
        }
    }
    auto name = extended ? extended : plain;
    if (!name)
        return std::nullopt;
    // Only the last path segment is kept: C:\Users\a\b.txt gives b.txt, and a name ending in a
    // slash gives an empty name rather than none.
    const std::size_t cut = name->find_last_of("\\/");
    if (cut != std::string::npos)
        *name = name->substr(cut + 1);
    return name;
}

bool ShareMultipartParser::emit(std::span<const std::uint8_t> bytes) {
    if (!inFilePart_ || bytes.empty())
        return true;
    // A callback that refuses data fails the parser for good. Without a callback, the bytes are
    // dropped and parsing goes on.
    if (events_.fileData && !events_.fileData(bytes)) {
        state_ = State::Failed;
        return false;
    }
    return true;
}

bool ShareMultipartParser::headLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return true; // not a field: ignored
    // Each content-disposition line replaces the name found so far, and one without a file name
    // clears it.
    if (lowerAscii(trim(line.substr(0, colon))) == "content-disposition")
        partFileName_ = fileNameOf(line.substr(colon + 1));
    return true;
}

bool ShareMultipartParser::endOfHead() {
    inFilePart_ = false;
    // fileSeen_ is set even when beginFile refuses, so later file parts are not offered either.
    if (partFileName_ && !fileSeen_) {
        fileSeen_ = true;
        inFilePart_ = !events_.beginFile || events_.beginFile(*partFileName_);
    }
    partFileName_.reset();
    return true;
}

bool ShareMultipartParser::append(std::span<const std::uint8_t> piece) {
    if (state_ == State::Failed)
        return false;
    if (state_ == State::Done)
        return true;
    pending_.insert(pending_.end(), piece.begin(), piece.end());
    const std::boyer_moore_horspool_searcher searcher(delimiter_.begin(), delimiter_.end());
    // The tail held back is longer than a delimiter, so a delimiter split across two pieces is
    // still found on the next call.
    const std::size_t keep = delimiter_.size() + 1;

    for (;;) {
        switch (state_) {
        case State::Preamble:
        case State::Body: {
            const auto found = std::search(pending_.begin(), pending_.end(), searcher);
            if (found == pending_.end()) {
                // Keep a possible partial delimiter; everything before it is decided.
                if (pending_.size() > keep) {
                    const auto cut = pending_.end() - static_cast<std::ptrdiff_t>(keep);
                    // Preamble bytes are dropped; only Body bytes reach emit.
                    if (state_ == State::Body &&
                        !emit({pending_.data(), static_cast<std::size_t>(cut - pending_.begin())}))
                        return false;
                    pending_.erase(pending_.begin(), cut);
                }
                return true;
            }
            // The delimiter must be followed by "--" or by a line break (padding allowed).
            const std::size_t at = static_cast<std::size_t>(found - pending_.begin());
            const std::size_t after = at + delimiter_.size();
            // Two bytes are needed to tell the closing "--" apart from the start of a line break.
            if (pending_.size() < after + 2)
                return true; // wait for what follows the delimiter
            const bool closing = pending_[after] == '-' && pending_[after + 1] == '-';
            std::size_t lineEnd = after;
            if (!closing) {
                // Spaces and tabs may pad the delimiter line; any other byte before the CRLF stops
                // the scan.
                while (lineEnd + 1 < pending_.size() &&
                       !(pending_[lineEnd] == '\r' && pending_[lineEnd + 1] == '\n')) {
                    if (pending_[lineEnd] != ' ' && pending_[lineEnd] != '\t')
                        break;
                    ++lineEnd;
                }
                if (lineEnd + 1 >= pending_.size())
                    return true;
                // Take boundary ab and the bytes CRLF--abc: the c after the match rejects it. The
                // bytes up to and including that CR go out as data, and the search resumes one
                // byte later.
                if (!(pending_[lineEnd] == '\r' && pending_[lineEnd + 1] == '\n')) {
                    // Not a delimiter after all: the bytes belong to the body.
                    if (state_ == State::Body && !emit({pending_.data(), at + 1}))
                        return false;
                    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at + 1));
                    continue;
                }
            }
            if (state_ == State::Body) {
                // The CRLF before the delimiter belongs to the delimiter, so the part's content
                // ends at at.
                if (!emit({pending_.data(), at}))
                    return false;
                if (inFilePart_) {
                    inFilePart_ = false;
                    fileComplete_ = true;
                    if (events_.endFile)
                        events_.endFile();
                }
            }
            // After the closing delimiter, the epilogue is discarded. Later appends then return
            // true without reading anything.
            if (closing) {
                state_ = State::Done;
                pending_.clear();
                return true;
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(lineEnd + 2));
            headBytes_.clear();
            state_ = State::Head;
            break;
        }
        case State::Head: {
            const char* begin = reinterpret_cast<const char*>(pending_.data());
            const std::string_view text(begin, pending_.size());
            const std::size_t eol = text.find("\r\n");
            if (eol == std::string_view::npos) {
                // A line that still has no CRLF fails once the head so far plus that line exceed
                // kMaxHeadBytes. This stops one endless header line from growing pending_ without
                // bound.
                if (headBytes_.size() + pending_.size() > kMaxHeadBytes) {
                    state_ = State::Failed;
                    return false;
                }
                return true;
            }
            headBytes_ += text.substr(0, eol + 2);
            if (headBytes_.size() > kMaxHeadBytes) {
                state_ = State::Failed;
                return false;
            }
            const std::string line(text.substr(0, eol));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(eol + 2));
            // An empty line ends the head and starts the part's body.
            if (line.empty()) {
                endOfHead();
                state_ = State::Body;
            } else {
                headLine(line);
            }
            break;
        }
        // Done answers true and Failed answers false, matching the checks made on entry.
        case State::Done:
        case State::Failed:
            return state_ == State::Done;
        }
    }
}

} // namespace vx
