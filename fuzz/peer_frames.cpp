// Any byte stream a peer may send: the frame reader never keeps more than its bound, and every
// frame it hands out is within that bound and of a known kind; greetings decode or are refused.
#include "platform/peer/PeerWire.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vx::platform::peer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t bound = 1024;
    FrameReader reader(bound);
    // Cut the input at a point the first byte chooses, so partial frames are exercised too.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    for (auto [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, size}}) {
        reader.feed(data + from, to - from);
        while (auto frame = reader.next()) {
            // Data frames are bounded by the reader's bound, control frames by their own limit.
            const bool data = frame->kind == FrameKind::Data;
            if (data ? frame->payload.size() > bound : frame->payload.size() >= PeerWire::kMaxControlLength)
                std::abort();
            if (frame->kind == FrameKind::Hello)
                if (auto hello = PeerWire::decodeHello(frame->payload))
                    if (hello->sessionID.size() > PeerWire::kMaxHelloText ||
                        hello->token.size() > PeerWire::kMaxToken)
                        std::abort();
        }
    }
    return 0;
}
