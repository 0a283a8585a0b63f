#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::peer {

using Bytes = std::vector<std::uint8_t>;

// What travels between two sessions on one TCP connection: frames of a 4-byte big-endian body
// length, then the body, whose first byte is the kind. The length is checked against a bound before
// any byte of the body is kept, so a peer can never make us allocate what it announces.
enum class FrameKind : std::uint8_t {
    Hello = 1,   // protocol version, session identifier, peer identifier, display name, commitment
    // Invite, Accept, Decline and Reveal carry a PairingMessage: the invitation they concern and,
    // for an invitation or a reveal, the sender's value and whether its yes goes with it.
    Invite = 2,  // asks to be connected; carries the inviting side's value
    Accept = 3,  // the user accepted the code
    Decline = 4, // the user declined, the inviter withdrew, or the time to answer ran out
    Data = 5,    // one whole packet of the application
    Bye = 6,     // the sender leaves the session; may carry a ByeReason byte
    Reveal = 7,  // the invited side's value, once its user asks to see the code (or says yes)
    Hold = 8,    // the invited side's value waits for its limiter this long: the invitation waits too
};

// Why a Bye's sender closes the link. A Bye without one is a plain leaving, as before.
enum class ByeReason : std::uint8_t {
    Left = 0,
    MadeRoom = 1, // the sender's port was full and this link gave way to others
};

struct Hello {
    std::uint8_t version = 0;
    std::string sessionID;
    std::string peerID;
    std::string displayName;
    // A commitment to a fresh value of the sender's for this connection. Each side reveals its
    // value only on its user's action on an invitation. See PeerIdentity::verificationCode.
    Bytes token;
};

struct Frame {
    FrameKind kind = FrameKind::Data;
    Bytes payload;
};

class PeerWire {
public:
    // 3: both sides greet with commitments and reveal their values only as their users act on an
    // invitation. 4: the inviting side says yes too (Accept) once its user compared the code.
    // 5: every pairing frame names its invitation, and a yes without a code goes as a flag of the
    // value's frame. 6: the invited side says how long its value waits (Hold). 7: a busy Decline
    // may say in how many seconds to try again, and a Hold is taken once per invitation. 8: a refusal
    // says whether the device is busy or pausing between requests. 9: a refusal may say that nobody
    // was there to ask, which no program before read as anything but a broken message. Programs of
    // earlier versions are refused.
    static constexpr std::uint8_t kVersion = 9;
    static constexpr std::size_t kHeaderLength = 4;
    // Bound of every frame but data frames, and of each text of a greeting.
    static constexpr std::size_t kMaxControlLength = 4096;
    static constexpr std::size_t kMaxHelloText = 1024;
    static constexpr std::size_t kMaxToken = 64;

    static Bytes encode(FrameKind kind, const std::uint8_t* payload, std::size_t length);
    // The same frame written over `out`, whose room is kept: a frame per packet then costs no
    // allocation.
    static void encodeInto(Bytes& out, FrameKind kind, const std::uint8_t* payload, std::size_t length);
    static Bytes encode(FrameKind kind, const Bytes& payload = {}) {
        return encode(kind, payload.data(), payload.size());
    }
    static Bytes encodeHello(const Hello& hello);
    // Empty when the payload is not a well-formed greeting (texts too long, bytes left over, ...).
    static std::optional<Hello> decodeHello(const Bytes& payload);
};

// Cuts a byte stream into frames. Once it has failed it stays failed: the caller drops the link.
class FrameReader {
public:
    explicit FrameReader(std::size_t maxDataLength) : maxDataLength_(maxDataLength) {}

    void setMaxDataLength(std::size_t length) { maxDataLength_ = length; }
    // Takes the bytes in; complete frames become available through next().
    void feed(const std::uint8_t* bytes, std::size_t length);
    // Room for up to `length` more bytes at the end of the stream, so that they can be written in
    // place (decrypted straight into it); valid until the next call. commit() takes in what was
    // written there, as feed() would.
    std::uint8_t* room(std::size_t length);
    void commit(std::size_t length);
    // The next complete frame, or empty when none is complete yet (or the stream failed).
    std::optional<Frame> next();
    // The same, written over `frame`, whose payload keeps its room from one frame to the next;
    // false when no frame is complete.
    bool next(Frame& frame);
    bool failed() const { return failed_; }

private:
    bool parseHeader();

    std::size_t maxDataLength_;
    // The stream's bytes not yet taken are [consumed_, end_); past end_ is room.
    Bytes buffer_;
    std::size_t consumed_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

} // namespace vx::platform::peer
