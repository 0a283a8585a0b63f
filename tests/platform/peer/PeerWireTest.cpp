/*
 * Tests the peer wire format. FrameReader rebuilds frames from a byte stream however it is cut,
 * whether fed by copy or written in place, and fails for good on a bad header. PeerWire encodes
 * frames and greetings and decodes greetings strictly. PeerEndpoint::parse reads host:port text.
 * Each test builds bytes with PeerWire::encode or the local header helper, feeds them to a reader
 * bounded in payload length, and checks what next() and failed() report.
 */
#include "platform/peer/PeerSession.hpp"
#include "platform/peer/PeerWire.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vx::platform::peer;

// Builds a bare five-byte frame header: the length in four big-endian bytes, then the kind byte.
// For example, header(1002, 5) gives {0, 0, 3, 0xEA, 5}.
Bytes header(std::uint32_t length, std::uint8_t kind) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), kind};
}

// Fed in steps of `step` bytes, or written in place into more room than each step fills (as TLS
// decrypts into the reader).
std::vector<Frame> readAll(FrameReader& reader, const Bytes& stream, std::size_t step, bool inPlace) {
    // After each step, next() is drained, so a frame that completes mid-stream is handed out
    // before the rest of the stream arrives.
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const std::size_t length = std::min(step, stream.size() - at);
        if (inPlace) {
            // Asks for 16 KiB more room than the step fills, then commits only the copied length,
            // so the reader must count committed bytes rather than the room it gave.
            std::copy_n(stream.data() + at, length, reader.room(length + 16 * 1024));
            reader.commit(length);
        } else {
            reader.feed(stream.data() + at, length);
        }
        while (auto frame = reader.next())
            frames.push_back(std::move(*frame));
    }
    return frames;
}

TEST(PeerWire, FramesSurviveAnyCuttingOfTheStream) {
    // The payload is over 40 KiB but inside the 64 KiB bound. Its bytes follow i*7 truncated to
    // eight bits, so any byte lost or moved breaks the comparison.
    Bytes big(40960 + 300);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    Bytes stream =
        PeerWire::encodeHello({PeerWire::kVersion, "com.example", "42", "Office phone", Bytes(32, 9)});
    for (const auto& part : {PeerWire::encode(FrameKind::Data, big), PeerWire::encode(FrameKind::Data),
                             PeerWire::encode(FrameKind::Bye)})
        stream.insert(stream.end(), part.begin(), part.end());

    for (const bool inPlace : {false, true}) {
        // A step of 1 splits every header, 5 matches the header size, 4096 cuts through the big
        // payload, and the last step is the whole stream at once.
        for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, stream.size()}) {
            SCOPED_TRACE(std::to_string(step) + (inPlace ? " in place" : ""));
            FrameReader reader(64 * 1024);
            auto frames = readAll(reader, stream, step, inPlace);
            // The four frames are the hello, the big Data frame, the empty Data frame and Bye.
            ASSERT_EQ(frames.size(), 4u);
            EXPECT_FALSE(reader.failed());
            auto hello = PeerWire::decodeHello(frames[0].payload);
            ASSERT_TRUE(hello);
            EXPECT_EQ(hello->sessionID, "com.example");
            EXPECT_EQ(hello->peerID, "42");
            EXPECT_EQ(hello->displayName, "Office phone");
            EXPECT_EQ(hello->token, Bytes(32, 9));
            EXPECT_EQ(frames[1].kind, FrameKind::Data);
            EXPECT_EQ(frames[1].payload, big);
            EXPECT_EQ(frames[2].kind, FrameKind::Data);
            // A Data frame with no payload still comes out as a frame.
            EXPECT_TRUE(frames[2].payload.empty());
            EXPECT_EQ(frames[3].kind, FrameKind::Bye);
        }
    }
}

// One frame read over another keeps nothing of it: a long payload before a short or empty one, and
// a frame written into a buffer that held a longer one.
TEST(PeerWire, FramesReadIntoOneFrameInTurnAreEachWhole) {
    const Bytes big(5000, 0xAB);
    const Bytes small{1, 2, 3};
    Bytes stream;
    for (const auto& part : {PeerWire::encode(FrameKind::Data, big), PeerWire::encode(FrameKind::Data, small),
                             PeerWire::encode(FrameKind::Data), PeerWire::encode(FrameKind::Bye)})
        stream.insert(stream.end(), part.begin(), part.end());
    FrameReader reader(64 * 1024);
    reader.feed(stream.data(), stream.size());
    Frame frame;
    std::vector<Frame> frames;
    // The next(Frame&) overload refills one Frame each time, so each shorter payload after the
    // 5000-byte one must hold none of that payload's bytes.
    while (reader.next(frame))
        frames.push_back(frame);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].payload, big);
    EXPECT_EQ(frames[1].payload, small);
    EXPECT_TRUE(frames[2].payload.empty());
    EXPECT_EQ(frames[3].kind, FrameKind::Bye);
    EXPECT_FALSE(reader.next(frame));

    Bytes out = PeerWire::encode(FrameKind::Data, big);
    // Encoding into a buffer that held a longer frame must leave exactly the short frame's bytes.
    PeerWire::encodeInto(out, FrameKind::Data, small.data(), small.size());
    EXPECT_EQ(out, PeerWire::encode(FrameKind::Data, small));
}

// A bad header fails as soon as its five bytes are in, before any body is kept.
TEST(PeerWire, BadHeadersFailTheStreamAtOnce) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"data longer than the bound", header(1000 + 2, 5)},
        {"announced 4 GiB", header(0xffffffffu, 5)},
        {"control frame too long", header(PeerWire::kMaxControlLength + 1, 2)},
        {"zero length", header(0, 5)},
        {"unknown kind", header(3, 99)},
        {"kind zero", header(3, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is 1000 and only the five header bytes are fed, so the failure can come from
        // the header alone. A zero length is refused here, while an encoded Data frame with no
        // payload is accepted elsewhere.
        FrameReader reader(1000);
        reader.feed(c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(reader.failed());
        EXPECT_FALSE(reader.next());
        // Nothing that follows revives it.
        const Bytes good = PeerWire::encode(FrameKind::Bye);
        // A valid Bye frame fed after the failure must still yield nothing.
        reader.feed(good.data(), good.size());
        EXPECT_FALSE(reader.next());
    }
}

TEST(PeerWire, DataAtTheBoundPassesAndOneMoreByteFails) {
    FrameReader atBound(1000);
    // A payload of exactly the bound is accepted; 1001 bytes fails the reader.
    const Bytes exact = PeerWire::encode(FrameKind::Data, Bytes(1000, 1));
    atBound.feed(exact.data(), exact.size());
    auto frame = atBound.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload.size(), 1000u);

    FrameReader over(1000);
    const Bytes longer = PeerWire::encode(FrameKind::Data, Bytes(1001, 1));
    over.feed(longer.data(), longer.size());
    EXPECT_FALSE(over.next());
    EXPECT_TRUE(over.failed());
}

// A bad frame after good ones: the good ones are handed out, then the stream fails.
TEST(PeerWire, GoodFramesBeforeABadOneAreKept) {
    Bytes stream = PeerWire::encode(FrameKind::Invite);
    // This announces 5000 bytes against a bound of 1000, so it fails the stream as soon as its
    // header is read.
    const Bytes bad = header(5000, 5);
    stream.insert(stream.end(), bad.begin(), bad.end());
    FrameReader reader(1000);
    reader.feed(stream.data(), stream.size());
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, FrameKind::Invite);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
}

TEST(PeerWire, MalformedGreetingsAreRejected) {
    const Bytes good = PeerWire::encodeHello({PeerWire::kVersion, "s", "p", "n", {}});
    // Drops the five-byte frame header, since decodeHello takes only the payload.
    const Bytes payload(good.begin() + 5, good.end());
    ASSERT_TRUE(PeerWire::decodeHello(payload));

    Bytes trailing = payload;
    trailing.push_back(0);
    Bytes truncated(payload.begin(), payload.end() - 1);
    Bytes overlong = payload;
    overlong[1] = 0xff; // the session identifier claims more bytes than there are
    Bytes tooLongText{1, 0x04, 0x01};
    tooLongText.resize(tooLongText.size() + 0x401, 'x');

    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {{"empty", {}},
                 {"bytes left over", trailing},
                 {"cut short", truncated},
                 {"length past the end", overlong},
                 {"text over the bound", tooLongText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // decodeHello must reject an empty payload, trailing bytes, a cut, a length past the end
        // and over-long text alike.
        EXPECT_FALSE(PeerWire::decodeHello(c.bytes));
    }
}

TEST(PeerWire, EndpointsParse) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"127.0.0.1:4000", true, "127.0.0.1", 4000}, {"[::1]:65535", true, "::1", 65535},
        {"phone.local:1", true, "phone.local", 1},   {"127.0.0.1", false, "", 0},
        {"127.0.0.1:0", false, "", 0},               {"127.0.0.1:65536", false, "", 0},
        {":4000", false, "", 0},                     {"host:4x", false, "", 0},
        {"::1:4000", false, "", 0},
    };
    // A bracketed IPv6 host comes back without its brackets. A missing port, port 0, port 65536,
    // an empty host, a non-digit port and an unbracketed IPv6 address with a port are all refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto endpoint = PeerEndpoint::parse(c.text);
        // ASSERT stops the case before host and port are read from an empty result.
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(endpoint->host, c.host);
            EXPECT_EQ(endpoint->port, c.port);
        }
    }
}

} // namespace
