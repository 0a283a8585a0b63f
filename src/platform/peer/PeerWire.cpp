/*
 * Frames bytes for a peer link and cuts an incoming byte stream back into frames. PeerWire writes
 * a 4-byte big-endian length that counts the kind byte plus the payload, then the kind, then the
 * payload; encodeHello and decodeHello pack and unpack a greeting under the same text and token
 * limits. FrameReader keeps unread bytes as [consumed_, end_) of one buffer: feed, or room then
 * commit, appends and checks the header, and next copies a whole frame out. A bad header empties
 * the buffer and leaves the reader failed for good.
 */
#include "platform/peer/PeerWire.hpp"

#include <algorithm>

namespace vx::platform::peer {

namespace {

// Writes the low 32 bits of value big-endian, high byte first.
void putLength32(Bytes& out, std::size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
}

void putText(Bytes& out, const std::string& text) {
    // Longer texts are cut to kMaxHelloText, so every text written here also passes the bound in
    // takeText.
    const std::size_t length = std::min(text.size(), PeerWire::kMaxHelloText);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xff));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

bool takeText(const Bytes& in, std::size_t& at, std::string& text) {
    if (in.size() - at < 2)
        return false;
    // Two-byte big-endian length, as putText writes it; callers keep at within in.size(), so
    // in.size() - at is the count of bytes left.
    const std::size_t length = (std::size_t{in[at]} << 8) | in[at + 1];
    at += 2;
    if (length > PeerWire::kMaxHelloText || in.size() - at < length)
        return false;
    text.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                in.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
}

// The FrameKind values run from Hello to Hold with no gaps, so this range check accepts each known
// kind and nothing else.
bool knownKind(std::uint8_t kind) {
    return kind >= static_cast<std::uint8_t>(FrameKind::Hello) &&
           kind <= static_cast<std::uint8_t>(FrameKind::Hold);
}

} // namespace

Bytes PeerWire::encode(FrameKind kind, const std::uint8_t* payload, std::size_t length) {
    Bytes out;
    encodeInto(out, kind, payload, length);
    return out;
}

void PeerWire::encodeInto(Bytes& out, FrameKind kind, const std::uint8_t* payload, std::size_t length) {
    out.clear();
    // Example: a 3-byte payload gives 00 00 00 04, the kind byte, then the 3 bytes, 8 bytes in
    // all, because the length counts the kind too.
    out.reserve(kHeaderLength + 1 + length);
    putLength32(out, length + 1);
    out.push_back(static_cast<std::uint8_t>(kind));
    if (length)
        out.insert(out.end(), payload, payload + length);
}

Bytes PeerWire::encodeHello(const Hello& hello) {
    Bytes payload;
    payload.push_back(hello.version);
    putText(payload, hello.sessionID);
    putText(payload, hello.peerID);
    putText(payload, hello.displayName);
    const std::size_t token = std::min(hello.token.size(), kMaxToken);
    payload.push_back(static_cast<std::uint8_t>(token));
    payload.insert(payload.end(), hello.token.begin(),
                   hello.token.begin() + static_cast<std::ptrdiff_t>(token));
    return encode(FrameKind::Hello, payload);
}

std::optional<Hello> PeerWire::decodeHello(const Bytes& payload) {
    Hello hello;
    if (payload.empty())
        return std::nullopt;
    hello.version = payload[0];
    std::size_t at = 1;
    // Reaching the end right after the texts means the token's length byte is missing.
    if (!takeText(payload, at, hello.sessionID) || !takeText(payload, at, hello.peerID) ||
        !takeText(payload, at, hello.displayName) || at == payload.size())
        return std::nullopt;
    const std::size_t token = payload[at++];
    // The token's one-byte length must equal exactly the bytes left, so any trailing byte makes
    // the greeting invalid.
    if (token > kMaxToken || payload.size() - at != token)
        return std::nullopt;
    hello.token.assign(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.end());
    return hello;
}

void FrameReader::feed(const std::uint8_t* bytes, std::size_t length) {
    if (failed_ || !length)
        return;
    std::copy(bytes, bytes + length, room(length));
    commit(length);
}

std::uint8_t* FrameReader::room(std::size_t length) {
    // Drop what earlier frames used before growing, so the buffer never holds more than one frame
    // plus one read.
    if (consumed_) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
        end_ -= consumed_;
        consumed_ = 0;
    }
    // The buffer only grows; after the shift, the space past end_ is used again as room.
    if (buffer_.size() < end_ + length)
        buffer_.resize(end_ + length);
    return buffer_.data() + end_;
}

void FrameReader::commit(std::size_t length) {
    if (failed_ || !length)
        return;
    // Clamped so that committing more than the room handed out cannot move end_ past the buffer.
    end_ = std::min(end_ + length, buffer_.size());
    // Checking right away fails the reader on a bad header before any more of that frame's body is
    // taken in.
    parseHeader();
}

bool FrameReader::parseHeader() {
    const std::size_t available = end_ - consumed_;
    // Five bytes are needed: the length and the kind byte that chooses the bound.
    if (available < PeerWire::kHeaderLength + 1)
        return false;
    const std::uint8_t* head = buffer_.data() + consumed_;
    const std::size_t length = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                               (std::size_t{head[2]} << 8) | std::size_t{head[3]};
    const std::uint8_t kind = head[4];
    // The length includes the kind byte, hence maxDataLength_ + 1 for data payloads of up to
    // maxDataLength_ bytes.
    const std::size_t bound =
        kind == static_cast<std::uint8_t>(FrameKind::Data) ? maxDataLength_ + 1 : PeerWire::kMaxControlLength;
    if (length == 0 || !knownKind(kind) || length > bound) {
        failed_ = true;
        // Swapping with an empty vector releases the buffer's memory, not only its contents.
        Bytes().swap(buffer_);
        consumed_ = 0;
        end_ = 0;
        return false;
    }
    // True only once the whole frame, header plus length bytes, is in the buffer.
    return available >= PeerWire::kHeaderLength + length;
}

std::optional<Frame> FrameReader::next() {
    Frame frame;
    if (!next(frame))
        return std::nullopt;
    return frame;
}

bool FrameReader::next(Frame& frame) {
    // parseHeader has already checked the kind and a nonzero length, so the cast and length - 1
    // below stay in range.
    if (failed_ || !parseHeader())
        return false;
    const std::uint8_t* head = buffer_.data() + consumed_;
    const std::size_t length = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                               (std::size_t{head[2]} << 8) | std::size_t{head[3]};
    frame.kind = static_cast<FrameKind>(head[4]);
    const auto* body = head + PeerWire::kHeaderLength + 1;
    frame.payload.assign(body, body + (length - 1));
    // Taken bytes stay in buffer_ until the next room() shifts them out.
    consumed_ += PeerWire::kHeaderLength + length;
    return true;
}

} // namespace vx::platform::peer
