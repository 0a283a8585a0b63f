// Feeds client bytes to the web-socket frame reader whole and in two pieces: both must give the
// same messages and the same fault, and every message must keep the reader's promises.
#include "platform/foundation/PercentCoding.hpp"
#include "webserver/core/WebSocketFrameReader.hpp"

#include <cstdlib>
#include <string_view>

using vx::WebSocketFrameReader;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Holds the events a reader gave out and the failure code it reported at the end, if any.
struct Outcome {
    std::vector<WebSocketFrameReader::Event> events;
    std::optional<std::uint16_t> failure;
};

// Appends the bytes in two pieces cut at split and drains every event after each append; a split
// of 0 makes the first piece empty, so the whole input arrives at once.
Outcome read(std::span<const std::uint8_t> bytes, std::size_t split) {
    WebSocketFrameReader reader;
    Outcome outcome;
    for (auto piece : {bytes.first(split), bytes.subspan(split)}) {
        reader.append(piece);
        while (auto event = reader.next())
            outcome.events.push_back(std::move(*event));
    }
    outcome.failure = reader.failure();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const Outcome whole = read(bytes, 0);
    // The first byte picks a cut from 0 to the length inclusive, e.g. with 10 bytes a first byte
    // of 25 gives 25 % 11 = 3.
    const Outcome split = read(bytes, bytes.empty() ? 0 : data[0] % (bytes.size() + 1));
    check(whole.failure == split.failure);
    check(whole.events.size() == split.events.size());
    using Opcode = WebSocketFrameReader::Opcode;
    for (std::size_t i = 0; i < whole.events.size(); ++i) {
        const auto& event = whole.events[i];
        check(event.opcode == split.events[i].opcode && event.payload == split.events[i].payload &&
              event.closeCode == split.events[i].closeCode);
        // Events from the whole read must also keep the reader's limits: payloads within the
        // maximum message length and control payloads within the protocol's 125 bytes. Text and
        // close payloads must be valid UTF-8, and no continuation fragment may surface as an
        // event.
        check(event.payload.size() <= WebSocketFrameReader::maxMessageLength);
        if (event.opcode == Opcode::close || event.opcode == Opcode::ping || event.opcode == Opcode::pong)
            check(event.payload.size() <= 125);
        if (event.opcode == Opcode::text || event.opcode == Opcode::close)
            check(vx::isValidUtf8(
                std::string_view(reinterpret_cast<const char*>(event.payload.data()), event.payload.size())));
        check(event.opcode != Opcode::continuation);
    }
    // A failure may only be one of these three close codes.
    if (whole.failure)
        check(*whole.failure == 1002 || *whole.failure == 1007 || *whole.failure == 1009);
    return 0;
}
