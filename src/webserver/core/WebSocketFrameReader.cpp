/*
 * Turns the bytes a client sends into message and control-frame events. append keeps the bytes
 * after dropping the part already consumed, and next parses one frame at a time from offset_. For
 * each frame, next checks the header, waits until the whole frame is buffered, then unmasks it. A
 * control frame is returned at once, while data fragments are gathered in message_ until a final
 * frame completes them. Any violation goes through fail, which records a close code and empties
 * all state, so later calls to append and next do nothing. frame and closeFrame build outgoing
 * frames and use none of the reader's state.
 */
#include "webserver/core/WebSocketFrameReader.hpp"

#include "platform/foundation/PercentCoding.hpp"

#include <algorithm>
#include <string_view>

namespace vx {

namespace {

// The codes a received close frame may carry: for example 1004, 1005, 1006 and 2000 are refused.
bool isValidCloseCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

bool isUtf8(const std::vector<std::uint8_t>& bytes) {
    return isValidUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

} // namespace

void WebSocketFrameReader::append(std::span<const std::uint8_t> bytes) {
    if (failure_)
        return;
    // Bytes that next has already consumed are dropped first, so the buffer holds only unread
    // data. No pointer into it outlives a call to next.
    compact();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void WebSocketFrameReader::compact() {
    if (offset_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
}

std::optional<WebSocketFrameReader::Event> WebSocketFrameReader::fail(std::uint16_t code) {
    failure_ = code;
    buffer_.clear();
    message_.clear();
    offset_ = 0;
    return std::nullopt;
}

std::optional<WebSocketFrameReader::Event> WebSocketFrameReader::next() {
    while (!failure_) {
        const std::size_t available = buffer_.size() - offset_;
        const std::uint8_t* at = buffer_.data() + offset_;
        if (available < 2)
            return std::nullopt;
        const bool fin = at[0] & 0x80;
        if (at[0] & 0x70)
            return fail(protocolError);
        const auto opcode = static_cast<Opcode>(at[0] & 0x0F);
        const bool isControl = (at[0] & 0x08) != 0;
        if (!(at[1] & 0x80))
            return fail(protocolError); // a client must mask every frame
        std::uint64_t length = at[1] & 0x7F;
        std::size_t headerLength = 2;
        if (length == 126) {
            headerLength = 4;
            if (available < headerLength)
                return std::nullopt;
            // The 16-bit extended length, big-endian: bytes 0x01 0x2C give 300.
            length = std::uint64_t(at[2]) << 8 | at[3];
        } else if (length == 127) {
            headerLength = 10;
            if (available < headerLength)
                return std::nullopt;
            // A 64-bit length must have its top bit clear.
            if (at[2] & 0x80)
                return fail(protocolError);
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = length << 8 | at[i];
        }
        switch (opcode) {
        case Opcode::continuation:
            // A continuation needs a fragmented message in progress, and a new text or binary
            // frame needs none.
            if (!messageOpcode_)
                return fail(protocolError);
            break;
        case Opcode::text:
        case Opcode::binary:
            if (messageOpcode_)
                return fail(protocolError);
            break;
        case Opcode::close:
        case Opcode::ping:
        case Opcode::pong:
            if (!fin || length > 125)
                return fail(protocolError);
            break;
        default:
            return fail(protocolError);
        }
        // Checked on the header alone, before a byte of an oversized payload is kept.
        if (!isControl && length > maxMessageLength - message_.size())
            return fail(messageTooBig);
        // The four mask-key bytes follow the length. The size check runs before this, so an
        // oversized frame fails without waiting for its payload.
        headerLength += 4;
        // Written as a subtraction so that a huge 64-bit length cannot overflow the sum of header
        // and payload.
        if (available < headerLength || available - headerLength < length)
            return std::nullopt;

        const std::uint8_t* mask = at + headerLength - 4;
        const std::uint8_t* payload = at + headerLength;
        std::vector<std::uint8_t> unmasked(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < unmasked.size(); ++i)
            unmasked[i] = payload[i] ^ mask[i & 3];
        offset_ += headerLength + static_cast<std::size_t>(length);

        if (isControl) {
            Event event{opcode, std::move(unmasked), std::nullopt};
            // An empty close payload carries no code and is allowed. A single byte is refused, and
            // otherwise the two-byte code is stripped and the rest must be UTF-8.
            if (opcode == Opcode::close && !event.payload.empty()) {
                if (event.payload.size() < 2)
                    return fail(protocolError);
                const auto code = static_cast<std::uint16_t>(event.payload[0] << 8 | event.payload[1]);
                if (!isValidCloseCode(code))
                    return fail(protocolError);
                event.payload.erase(event.payload.begin(), event.payload.begin() + 2);
                if (!isUtf8(event.payload))
                    return fail(invalidPayload);
                event.closeCode = code;
            }
            return event;
        }
        if (opcode != Opcode::continuation)
            messageOpcode_ = opcode;
        message_.insert(message_.end(), unmasked.begin(), unmasked.end());
        // A non-final fragment sends the loop on to the next buffered frame. A control frame
        // arriving between fragments is returned while messageOpcode_ and message_ are kept.
        if (!fin)
            continue;
        Event event{*messageOpcode_, std::move(message_), std::nullopt};
        // Clearing after the move leaves message_ known empty for the next message.
        message_.clear();
        messageOpcode_.reset();
        // UTF-8 is checked on the joined message, since one character may span fragments.
        if (event.opcode == Opcode::text && !isUtf8(event.payload))
            return fail(invalidPayload);
        return event;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> WebSocketFrameReader::frame(Opcode opcode, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 10);
    // Only the FIN bit and the opcode are set, with no mask bit. A 300-byte payload gets length
    // bytes 126, 0x01, 0x2C.
    out.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
    const std::uint64_t length = payload.size();
    if (length < 126) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(126);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<std::uint8_t> WebSocketFrameReader::closeFrame(std::optional<std::uint16_t> code,
                                                           std::string_view reason) {
    std::vector<std::uint8_t> payload;
    if (code) {
        payload.push_back(static_cast<std::uint8_t>(*code >> 8));
        payload.push_back(static_cast<std::uint8_t>(*code));
        payload.insert(payload.end(), reason.begin(),
                       reason.begin() + std::min<std::size_t>(reason.size(), 123));
    }
    return frame(Opcode::close, payload);
}

} // namespace vx
