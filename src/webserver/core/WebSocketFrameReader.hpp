#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx {

// Takes the bytes a client sends on an RFC 6455 web socket and gives back whole messages and
// control frames, unmasked, with fragments joined. It refuses what a server must not accept:
// unmasked or reserved-bit frames, unknown opcodes, fragmented or long control frames, stray
// continuations (1002), messages above the size limit (1009) and text that is not UTF-8 (1007).
// After a refusal it gives back nothing more.
class WebSocketFrameReader {
public:
    static constexpr std::uint64_t maxMessageLength = 16u << 20;

    enum class Opcode : std::uint8_t {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        close = 0x8,
        ping = 0x9,
        pong = 0xA,
    };
    enum CloseCode : std::uint16_t {
        normalClosure = 1000,
        protocolError = 1002,
        invalidPayload = 1007,
        messageTooBig = 1009,
    };

    struct Event {
        Opcode opcode;                     // text, binary, close, ping or pong
        std::vector<std::uint8_t> payload; // for close, the reason only
        std::optional<std::uint16_t> closeCode;
    };

    void append(std::span<const std::uint8_t> bytes);
    // The next whole message or control frame, once its bytes are all in.
    std::optional<Event> next();
    // The close code of the fault that stopped reading, if any.
    std::optional<std::uint16_t> failure() const { return failure_; }

    // Server frames go out whole and unmasked.
    static std::vector<std::uint8_t> frame(Opcode opcode, std::span<const std::uint8_t> payload);
    static std::vector<std::uint8_t> closeFrame(std::optional<std::uint16_t> code,
                                                std::string_view reason = {});

private:
    std::optional<Event> fail(std::uint16_t code);
    void compact();

    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    std::optional<Opcode> messageOpcode_; // of the fragmented message being joined
    std::vector<std::uint8_t> message_;
    std::optional<std::uint16_t> failure_;
};

} // namespace vx
