/*
 * Tests web socket support: first the static handshake helpers and the frame reader on their own,
 * then whole connections through the fixture's server with WSHandler installed. Each client is an
 * HTTPTestClient that sends an upgrade request, reads the 101 head without a body, and then
 * exchanges frames built by clientFrame and parsed by readFrame from the same buffered socket.
 * EchoWebSocket answers each message in kind and counts opens and closes in static atomics; these
 * counts persist across tests, so tests read them as differences. Cases cover every length
 * encoding, fragments, pings, closes from either side, protocol errors with their close codes, and
 * two early handshake versions.
 */
#include "HTTPServerFixture.hpp"

#include "webserver/core/HSData.hpp"
#include "webserver/core/WebSocket.hpp"

#include <mutex>

using namespace vx;
using vx::test::HTTPTestClient;
using Opcode = WebSocketFrameReader::Opcode;

namespace {

// Echoes text and binary messages back; remembers what it was told.
class EchoWebSocket : public WebSocket {
public:
    using WebSocket::WebSocket;
    // Static and atomic because the server creates the instances and runs their callbacks on its
    // own threads; tests compare against a value read before they act.
    static inline std::atomic<int> opened{0}, closed{0};
    void didOpen() override {
        ++opened;
        // The base handler still runs after counting.
        WebSocket::didOpen();
    }
    void didReceiveMessage(const std::string& message) override {
        // The text "please close" makes the server start the close itself, with code 4000, instead
        // of echoing.
        if (message == "please close")
            close(4000);
        else
            sendMessage(message);
    }
    void didReceiveData(const Bytes& data) override { sendData(data); }
    void didClose() override {
        ++closed;
        WebSocket::didClose();
    }
};

// Serves the document root; "/echo" and the protected "/secret" upgrade to echoing web sockets.
class WSHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead&) override { return nullptr; }
    bool isPasswordProtected(const std::string& path) override { return path == "/secret"; }
    std::shared_ptr<WebSocket> webSocketForRequest(const HTTPMessage& request, const std::string& path,
                                                   std::shared_ptr<AsyncSocket> socket) override {
        // The owner decides which pages may connect.
        if (request.headerField("Origin") == "http://elsewhere.example")
            return nullptr;
        if (path == "/echo" || path == "/secret")
            return WebSocket::create<EchoWebSocket>(request, std::move(socket));
        return nullptr;
    }
};

// Builds a version 13 upgrade request; extra holds further field lines, each ending in CRLF,
// placed before the blank line.
std::string upgradeRequest(const std::string& path, const std::string& extra = "") {
    return "GET " + path +
           " HTTP/1.1\r\nHost: server.example:80\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

// A client frame: masked unless told otherwise.
std::string clientFrame(std::uint8_t first, const std::string& payload, bool masked = true) {
    // The first byte is passed through as given, so tests can set reserved bits or unknown
    // opcodes.
    std::string out(1, static_cast<char>(first));
    const std::uint8_t maskBit = masked ? 0x80 : 0;
    const std::size_t length = payload.size();
    // Under 126 the length fits the seven bits; up to 65535 it uses marker 126 and two big-endian
    // bytes; beyond that, 127 and eight bytes. For example, 300 gives 0xFE 0x01 0x2C when masked.
    if (length < 126) {
        out += static_cast<char>(maskBit | length);
    } else if (length <= 0xFFFF) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((std::uint64_t(length) >> shift) & 0xFF);
    }
    // A fixed mask is enough here; payload byte i is XORed with mask[i % 4], so byte 5 uses
    // mask[1].
    const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
    if (masked)
        out.append(mask, 4);
    for (std::size_t i = 0; i < length; ++i)
        out += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
    return out;
}

std::string frame(Opcode opcode, const std::string& payload, bool fin = true) {
    // fin sets the top bit of the first byte, and the opcode fills the low bits.
    return clientFrame(static_cast<std::uint8_t>((fin ? 0x80 : 0) | static_cast<std::uint8_t>(opcode)),
                       payload);
}

struct ServerFrame {
    std::uint8_t first = 0;
    std::string payload;
    // Reads a big-endian code from the first two payload bytes, so 1001 arrives as 0x03 0xE9; a
    // payload shorter than two bytes yields 0.
    std::uint16_t closeCode() const {
        return payload.size() >= 2
                   ? static_cast<std::uint16_t>(std::uint8_t(payload[0]) << 8 | std::uint8_t(payload[1]))
                   : 0;
    }
};

std::optional<ServerFrame> readFrame(HTTPTestClient& client) {
    auto head = client.readExactly(2);
    if (!head)
        return std::nullopt;
    ServerFrame f;
    f.first = static_cast<std::uint8_t>((*head)[0]);
    // A server frame with the mask bit set counts as a failure, so the test sees nullopt.
    if ((*head)[1] & 0x80)
        return std::nullopt; // a server never masks
    std::uint64_t length = std::uint8_t((*head)[1]) & 0x7F;
    // 126 and 127 mean a 2-byte or 8-byte big-endian extended length follows, which replaces the
    // seven-bit value.
    if (length >= 126) {
        auto extended = client.readExactly(length == 126 ? 2 : 8);
        if (!extended)
            return std::nullopt;
        length = 0;
        for (char c : *extended)
            length = length << 8 | std::uint8_t(c);
    }
    auto payload = client.readExactly(length);
    if (!payload)
        return std::nullopt;
    f.payload = *payload;
    return f;
}

std::string closePayload(std::uint16_t code, const std::string& reason = "") {
    // The code as two big-endian bytes, followed by the reason text.
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

class WebSocketTest : public vx::test::HTTPServerFixture {
protected:
    // The handler is swapped after the fixture has started the server; connections made afterwards
    // use it.
    void SetUp() override {
        HTTPServerFixture::SetUp();
        server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<WSHandler>());
    }
    // A client past the handshake.
    std::unique_ptr<HTTPTestClient> open() {
        auto client = std::make_unique<HTTPTestClient>(port);
        // Read as head only: the 101 reply has no body, and any frames that follow stay buffered
        // in the client.
        auto response = client->request(upgradeRequest("/echo"), true);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; the caller's next frame read then fails if the handshake did not succeed.
        EXPECT_TRUE(response && response->status == 101);
        return client;
    }
};

} // namespace

TEST(WebSocketHandshakeTest, KeysAndUpgradeRequests) {
    EXPECT_EQ(WebSocket::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // Each bad key differs from the good one in length, padding, alphabet or its last characters,
    // and every one of them must yield nullopt.
    for (const char* bad : {"", "dGhlIHNhbXBsZSBub25jZQ",
                            "dGhlIHNhbXBsZSBub25jZQ=", "!!!IHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZXg="})
        EXPECT_EQ(WebSocket::acceptKey(bad), std::nullopt) << bad;

    // Only the results are pinned down here: digits with spaces give four bytes, a key with no
    // spaces gives zeros, and a number too large gives nullopt.
    EXPECT_EQ(WebSocket::processKey("1 23 4"), (Bytes{0x00, 0x00, 0x02, 0x69}));
    EXPECT_EQ(WebSocket::processKey("1234"), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(WebSocket::processKey("99999999999999999999999 "), std::nullopt);

    struct Case {
        const char* fields;
        bool upgrade;
    } cases[] = {
        {"Upgrade: websocket\r\nConnection: upgrade\r\n", true},
        {"Upgrade: WebSocket\r\nConnection: Upgrade\r\n", true},
        {"Upgrade: WEBSOCKET\r\nConnection: keep-alive, Upgrade\r\n", true},
        {"Upgrade: websocket\r\n", false},
        {"Connection: Upgrade\r\n", false},
        {"Upgrade: h2c\r\nConnection: Upgrade\r\n", false},
        {"Upgrade: websocket\r\nConnection: keep-alive\r\n", false},
    };
    // Each case passes through HTTPMessage parsing. An upgrade needs both fields, with websocket
    // in any letter case and Upgrade among the Connection tokens.
    for (const auto& c : cases) {
        HTTPMessage request;
        request.appendData(std::string("GET / HTTP/1.1\r\n") + c.fields + "\r\n");
        EXPECT_EQ(WebSocket::isWebSocketRequest(request), c.upgrade) << c.fields;
    }
}

TEST(WebSocketFrameReaderTest, FramesSplitAnywhereComeOutWhole) {
    const std::string bytes = frame(Opcode::text, "hel", false) + frame(Opcode::ping, "p") +
                              frame(Opcode::continuation, "lo", true) +
                              frame(Opcode::binary, std::string(300, 'b'));
    WebSocketFrameReader reader;
    std::vector<WebSocketFrameReader::Event> events;
    // Feeding one byte at a time and draining next after each byte checks that partial headers and
    // payloads are held until they are whole.
    for (char c : bytes) {
        reader.append(std::span(reinterpret_cast<const std::uint8_t*>(&c), 1));
        while (auto event = reader.next())
            events.push_back(*event);
    }
    EXPECT_EQ(reader.failure(), std::nullopt);
    // Four frames give three events: the ping sits between the fragments and is delivered first,
    // and the two text fragments join into one message.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].opcode, Opcode::ping);
    EXPECT_EQ(events[1].opcode, Opcode::text);
    EXPECT_EQ(std::string(events[1].payload.begin(), events[1].payload.end()), "hello");
    EXPECT_EQ(events[2].opcode, Opcode::binary);
    EXPECT_EQ(events[2].payload, Bytes(300, 'b'));
}

TEST_F(WebSocketTest, HandshakeAnswersWithTheAcceptKey) {
    HTTPTestClient client(port);
    auto response = client.request(upgradeRequest("/echo"), true);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusLine, "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(response->field("upgrade"), "websocket");
    EXPECT_EQ(response->field("connection"), "Upgrade");
    EXPECT_EQ(response->field("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The counts change on server threads, so they are polled.
    EXPECT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 1; }));
    // The connection handed its socket over and is gone.
    EXPECT_TRUE(eventually([&] { return server->numberOfHTTPConnections() == 0; }));
}

TEST_F(WebSocketTest, RefusedHandshakes) {
    // An unknown path and an Origin the handler refuses both give 404; version 8 and a key of the
    // wrong length give 400.
    struct Case {
        std::string request;
        int status;
    } cases[] = {
        {upgradeRequest("/nothing"), 404},
        {upgradeRequest("/echo", "Origin: http://elsewhere.example\r\n"), 404},
        {upgradeRequest("/secret"), 401},
        {"GET /echo HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
         400},
        {"GET /echo HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: short==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400},
    };
    for (const auto& c : cases) {
        HTTPTestClient client(port);
        auto response = client.request(c.request);
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(response->status, c.status) << c.request;
    }
    // None of the refused requests may leave a socket behind.
    EXPECT_EQ(server->numberOfWebSocketConnections(), 0u);
}

TEST_F(WebSocketTest, EchoesTextAndBinaryOfEveryLengthEncoding) {
    auto client = open();
    struct Case {
        Opcode opcode;
        std::string payload;
    } cases[] = {
        {Opcode::text, "hello"},
        {Opcode::text, "h\xc3\xa9llo \xe2\x82\xac"},
        {Opcode::text, ""},
        {Opcode::binary, std::string("\x00\xff\x80", 3)},
        {Opcode::binary, std::string(300, 'x')},
        {Opcode::text, std::string(70000, 'y')},
    };
    // Lengths 0, 3, 5, 300 and 70000 cover the one-byte, two-byte and eight-byte length forms in
    // both directions; each echo keeps the opcode and arrives in a single final frame.
    for (const auto& c : cases) {
        ASSERT_TRUE(client->send(frame(c.opcode, c.payload)));
        auto echo = readFrame(*client);
        ASSERT_TRUE(echo) << c.payload.size();
        EXPECT_EQ(echo->first, 0x80 | static_cast<std::uint8_t>(c.opcode));
        EXPECT_EQ(echo->payload, c.payload);
    }
}

TEST_F(WebSocketTest, FragmentsJoinAndPingsAreAnsweredBetweenThem) {
    auto client = open();
    // All four frames go in one send, so the server must answer the ping before the fragmented
    // message is complete.
    ASSERT_TRUE(client->send(frame(Opcode::text, "frag", false) + frame(Opcode::continuation, "men", false) +
                             frame(Opcode::ping, "are you there") + frame(Opcode::continuation, "ted")));
    auto pong = readFrame(*client);
    ASSERT_TRUE(pong);
    // The pong comes first and carries the ping's payload; the joined text follows.
    EXPECT_EQ(pong->first, 0x8A);
    EXPECT_EQ(pong->payload, "are you there");
    auto message = readFrame(*client);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->first, 0x81);
    EXPECT_EQ(message->payload, "fragmented");
}

TEST_F(WebSocketTest, CloseHandshake) {
    // Read before opening a client because the counter is shared across tests.
    const int closedBefore = EchoWebSocket::closed;
    auto client = open();
    ASSERT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 1; }));
    // The server answers with the client's own code and then shuts the socket.
    ASSERT_TRUE(client->send(frame(Opcode::close, closePayload(1001, "bye"))));
    auto answer = readFrame(*client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, 0x88);
    EXPECT_EQ(answer->closeCode(), 1001);
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 0; }));
    EXPECT_EQ(EchoWebSocket::closed, closedBefore + 1);
}

TEST_F(WebSocketTest, ServerSideCloseWaitsForTheClientsAnswerAndStopEndsTheRest) {
    auto client = open();
    ASSERT_TRUE(client->send(frame(Opcode::text, "please close")));
    auto closing = readFrame(*client);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->first, 0x88);
    EXPECT_EQ(closing->closeCode(), 4000);
    // Messages after the server's close are not answered; the client's close ends it.
    ASSERT_TRUE(client->send(frame(Opcode::text, "late") + frame(Opcode::close, closePayload(4000))));
    // Only the close comes back: closedByPeer answers false if any byte arrives, such as an echo
    // of "late".
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 0; }));

    auto open2 = open();
    ASSERT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 1; }));
    // stop ends web socket connections as well as HTTP ones.
    server->stop();
    EXPECT_TRUE(open2->closedByPeer());
    EXPECT_EQ(server->numberOfWebSocketConnections(), 0u);
}

TEST_F(WebSocketTest, BadFramesCloseWithTheirCode) {
    // An opcode byte with fin, the mask bit with marker 127, eight length bytes and a mask key,
    // but no payload.
    std::string tooLong(2, '\0');
    tooLong[0] = '\x82';
    tooLong[1] = '\xFF';
    for (int i = 0; i < 8; ++i)
        tooLong += (i == 4 || i == 7) ? '\x01' : '\0'; // 16 MiB + 1, sent without a byte of payload
    tooLong += std::string("\x01\x02\x03\x04", 4);
    std::string topBit = tooLong;
    // Setting the top bit of the first length byte must be refused with 1002, not the 1009
    // expected for the oversize case.
    topBit[2] = '\x80';

    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t code;
    } cases[] = {
        {"unmasked", clientFrame(0x81, "hi", false), 1002},
        {"fragmented ping", frame(Opcode::ping, "p", false), 1002},
        {"long ping", frame(Opcode::ping, std::string(126, 'p')), 1002},
        {"reserved bit", clientFrame(0xC1, "hi"), 1002},
        {"unknown opcode", clientFrame(0x83, "hi"), 1002},
        {"stray continuation", frame(Opcode::continuation, "hi"), 1002},
        {"new message inside a fragmented one", frame(Opcode::text, "a", false) + frame(Opcode::text, "b"),
         1002},
        {"64-bit length with the top bit", topBit, 1002},
        {"oversize", tooLong, 1009},
        {"invalid UTF-8", frame(Opcode::text, "bad \xc3\x28 text"), 1007},
        {"invalid UTF-8 across fragments",
         frame(Opcode::text, "\xe2\x82", false) + frame(Opcode::continuation, "x"), 1007},
        {"one-byte close payload", frame(Opcode::close, "x"), 1002},
    };
    // Each case gets its own connection, because every bad frame ends the connection it came on.
    for (const auto& c : cases) {
        auto client = open();
        ASSERT_TRUE(client->send(c.bytes)) << c.what;
        auto answer = readFrame(*client);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->first, 0x88) << c.what;
        // 1002 is expected for protocol faults, 1009 for a frame too large and 1007 for text that
        // is not valid UTF-8.
        EXPECT_EQ(answer->closeCode(), c.code) << c.what;
        EXPECT_TRUE(client->closedByPeer()) << c.what;
    }
    EXPECT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 0; }));
}

TEST_F(WebSocketTest, EarlyVersionsHandshakeAndFrameText) {
    // Version 76: two keys and eight body bytes, answered with the MD5 of both.
    HTTPTestClient client(port);
    // Sent as head only, so the sixteen answer bytes after the reply head are read separately
    // below.
    auto response =
        client.request("GET /echo HTTP/1.1\r\nHost: example.com\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\nSec-WebSocket-Protocol: sample\r\n"
                       "Upgrade: WebSocket\r\nSec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
                       "Origin: http://example.com\r\n\r\n^n:ds[4U",
                       true);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusLine, "HTTP/1.1 101 Web Socket Protocol Handshake");
    EXPECT_EQ(response->field("upgrade"), "WebSocket");
    EXPECT_EQ(response->field("sec-websocket-origin"), "http://example.com");
    EXPECT_EQ(response->field("sec-websocket-location"), "ws://example.com/echo");
    EXPECT_EQ(client.readExactly(16), "8jKS'y:G*Co,Wxa-");
    // An early frame is a zero byte, the UTF-8 text and a 0xFF byte; the echo comes back in the
    // same form.
    ASSERT_TRUE(client.send(std::string("\x00h\xc3\xa9llo\xff", 8)));
    EXPECT_EQ(client.readExactly(8), std::string("\x00h\xc3\xa9llo\xff", 8));
    ASSERT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 1; }));
    // The two bytes 0xFF 0x00 close an early connection, after which the server shuts the socket.
    ASSERT_TRUE(client.send(std::string("\xff\x00", 2)));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(eventually([&] { return server->numberOfWebSocketConnections() == 0; }));

    // Version 75: no keys, origin and location under their older names, with fallbacks.
    HTTPTestClient early(port);
    auto earlyResponse =
        early.request("GET /echo HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n\r\n", true);
    ASSERT_TRUE(earlyResponse);
    // The request carries no Origin or Host, so the answer falls back to localhost and the
    // listening port.
    EXPECT_EQ(earlyResponse->field("websocket-origin"), "http://localhost:" + std::to_string(port));
    EXPECT_EQ(earlyResponse->field("websocket-location"), "ws://localhost:" + std::to_string(port) + "/echo");
    ASSERT_TRUE(early.send(std::string("\x00hi\xff", 4)));
    EXPECT_EQ(early.readExactly(4), std::string("\x00hi\xff", 4));
}
