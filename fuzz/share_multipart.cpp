// The share's multipart reader on arbitrary bodies: it must never read out of bounds, and what it
// hands out must not depend on where the body was cut into pieces.
#include "wifishare/ShareMultipartParser.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::vector<std::string> names;
    std::string bytes;
    int ends = 0;
    bool complete = false;
};

// Feeds the body to a fresh parser in pieces of `piece` bytes, where the last piece may be
// shorter, and records every event; each callback returns true, so the parser is never asked to
// stop early.
Outcome run(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    Outcome out;
    vx::ShareMultipartParser::Events events;
    events.beginFile = [&out](const std::string& name) {
        out.names.push_back(name);
        return true;
    };
    events.fileData = [&out](std::span<const std::uint8_t> bytes) {
        out.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };
    events.endFile = [&out] { ++out.ends; };
    vx::ShareMultipartParser parser("b0", std::move(events));
    for (std::size_t at = 0; at < size; at += piece)
        parser.append({data + at, std::min(piece, size - at)});
    // Counts as complete only if the parser ends on a finished file and never failed.
    out.complete = parser.fileComplete() && !parser.failed();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks a piece size from 1 to 7, e.g. 10 gives 1 + 10 % 7 = 4; the whole run
    // passes size as its piece, which exceeds the size - 1 body bytes, so it appends once.
    const std::size_t piece = 1 + data[0] % 7;
    const Outcome whole = run(data + 1, size - 1, size);
    const Outcome cut = run(data + 1, size - 1, piece);
    // Names and bytes are compared only when both runs completed; the end counts are not compared.
    if (whole.complete && cut.complete && (whole.names != cut.names || whole.bytes != cut.bytes))
        std::abort();
    // The header helpers get the whole input, first byte included, and their results are unused.
    vx::ShareMultipartParser::fileNameOf(std::string_view(reinterpret_cast<const char*>(data), size));
    vx::ShareMultipartParser::boundaryOf(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
