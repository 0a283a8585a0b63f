/*
 * Answers HTTP upgrade requests as web sockets and then carries messages over the socket taken
 * from the connection. It handles the current protocol (version 13) and the two early ones (75 and
 * 76). The static checks look at the request's headers, and the handshake key helpers turn the
 * client's keys into the values sent back. Public calls are queued on websocketQueue_, and socket
 * callbacks arrive there too once takeOverSocket has run. The flags isStarted_, closeSent_ and
 * closed_ are therefore only touched on that queue. Read tags route each chunk in
 * socketDidReadData to the early 0x00…0xFF framing or to the frame reader, and every way of ending
 * reaches didClose() once.
 */
#include "webserver/core/WebSocket.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "webserver/core/HSData.hpp"
#include "webserver/http/HTTPLogging.hpp"
#include "webserver/http/HTTPText.hpp"

#include <algorithm>
#include <cctype>

namespace vx {

namespace {

constexpr int kWebSocketLogLevel = HS_LOG_FLAG_ERROR | HS_LOG_FLAG_WARN;
// The fixed GUID from RFC 6455, appended to the client's key before hashing.
constexpr std::string_view acceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// "Upgrade" alone, or among the comma-separated tokens browsers send ("keep-alive, Upgrade").
bool hasUpgradeToken(std::string_view connection) {
    // For "keep-alive, Upgrade": "keep-alive" fails, the prefix up to the comma is dropped, and "
    // Upgrade" matches once trimmed. The last token is reached with comma == npos, and substr then
    // takes the whole remainder.
    while (true) {
        const auto comma = connection.find(',');
        if (equalsIgnoringCase(trimmedHeader(connection.substr(0, comma)), "Upgrade"))
            return true;
        if (comma == std::string_view::npos)
            return false;
        connection.remove_prefix(comma + 1);
    }
}

// A view over the text's own bytes, with no copy: valid only while the text lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

bool WebSocket::isWebSocketRequest(const HTTPMessage& request) {
    // Every request is asked this: most have no Upgrade field, and need no other looked up.
    const auto upgrade = request.headerFieldView("Upgrade");
    if (!upgrade || !equalsIgnoringCase(trimmedHeader(*upgrade), "WebSocket"))
        return false;
    const auto connection = request.headerFieldView("Connection");
    return connection && hasUpgradeToken(*connection);
}

bool WebSocket::isVersion76Request(const HTTPMessage& request) {
    return request.headerField("Sec-WebSocket-Key1") && request.headerField("Sec-WebSocket-Key2");
}

bool WebSocket::isVersion13Request(const HTTPMessage& request) {
    return request.headerField("Sec-WebSocket-Key").has_value();
}

bool WebSocket::isValidHandshake(const HTTPMessage& request) {
    if (isVersion13Request(request)) {
        const auto version = request.headerField("Sec-WebSocket-Version");
        return version && trimmedHeader(*version) == "13" &&
               acceptKey(*request.headerField("Sec-WebSocket-Key"));
    }
    if (isVersion76Request(request))
        return processKey(*request.headerField("Sec-WebSocket-Key1")) &&
               processKey(*request.headerField("Sec-WebSocket-Key2"));
    // A request carrying neither kind of key (version 75) has nothing to check.
    return true;
}

std::optional<std::string> WebSocket::acceptKey(std::string_view key) {
    key = trimmedHeader(key);
    // Sixteen bytes encode to 24 characters ending in two pad characters. Re-encoding the decoded
    // bytes must give the key back exactly, so any spelling that is not the canonical encoding of
    // those bytes is refused.
    if (key.size() != 24 || key.substr(22) != "==" || HSData::base64Decoded(key).size() != 16 ||
        HSData::base64Encoded(HSData::base64Decoded(key)) != key)
        return std::nullopt;
    const std::string joined = std::string(key) + std::string(acceptGUID);
    // SHA-1 of key plus GUID gives 20 bytes, which base64 turns into 28 characters.
    return HSData::base64Encoded(HSData::sha1Digest(bytesOf(joined)));
}

std::optional<Bytes> WebSocket::processKey(std::string_view key) {
    std::uint64_t number = 0;
    std::uint32_t blanks = 0;
    for (char c : key) {
        if (c >= '0' && c <= '9') {
            // Checked before multiplying: past (2^64-1-9)/10, number*10 plus a digit could wrap.
            if (number > (UINT64_MAX - 9) / 10)
                return std::nullopt;
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        } else if (c == ' ') {
            ++blanks;
        }
    }
    // Example: "1 2 3" has digits 123 and 2 blanks, so 123/2 = 61. A key with no blanks gives 0
    // rather than dividing by zero, and the quotient keeps only its low 32 bits.
    const auto value = static_cast<std::uint32_t>(blanks ? number / blanks : 0);
    // Big-endian: 61 becomes 00 00 00 3D.
    return Bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

WebSocket::WebSocket(const HTTPMessage& request, std::shared_ptr<AsyncSocket> socket)
    : websocketQueue_(platform::dispatch::DispatchQueue::create("WebSocket")), request_(request),
      asyncSocket_(std::move(socket)), isVersion76_(isVersion76Request(request)),
      isVersion13_(isVersion13Request(request)) {}

WebSocket::~WebSocket() {
    // The delegate is cleared before disconnecting, so the disconnect is reported to no one while
    // this object is being destroyed.
    if (asyncSocket_) {
        asyncSocket_->setDelegate(std::weak_ptr<AsyncSocketDelegate>(), nullptr);
        asyncSocket_->disconnect();
    }
}

void WebSocket::takeOverSocket() {
    // Runs from create(), after make_shared: inside the constructor weak_from_this() would still
    // be empty.
    asyncSocket_->synchronouslySetDelegate(weak_from_this(), websocketQueue_);
}

std::shared_ptr<WebSocketDelegate> WebSocket::delegate() {
    // Waits on the queue, so it sees every setDelegate queued before it.
    return websocketQueue_->syncValue([this] { return delegate_.lock(); });
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    websocketQueue_->async([self = shared_from_this(), delegate] { self->delegate_ = delegate; });
}

void WebSocket::start() {
    websocketQueue_->async([self = shared_from_this()] {
        if (self->isStarted_)
            return;
        self->isStarted_ = true;
        // A version 76 handshake first needs the client's 8-byte body. The reply is sent when that
        // read completes in socketDidReadData.
        if (self->isVersion76_ && !self->isVersion13_) {
            self->asyncSocket_->readDataToLength(8, -1, TAG_HTTP_REQUEST_BODY);
        } else {
            self->sendResponseHeaders();
            self->didOpen();
        }
    });
}

void WebSocket::stop() {
    websocketQueue_->async([self = shared_from_this()] { self->asyncSocket_->disconnect(); });
}

void WebSocket::sendResponseHeaders() {
    if (isVersion13_) {
        HTTPMessage response(101, "Switching Protocols", std::string(HTTPMessage::HTTPVersion1_1));
        response.setHeaderField("Upgrade", "websocket");
        response.setHeaderField("Connection", "Upgrade");
        response.setHeaderField(
            "Sec-WebSocket-Accept",
            acceptKey(request_.headerField("Sec-WebSocket-Key").value_or("")).value_or(""));
        write(response.messageData(), TAG_HTTP_RESPONSE_HEADERS);
        return;
    }
    HTTPMessage response(101, "Web Socket Protocol Handshake", std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Upgrade", "WebSocket");
    response.setHeaderField("Connection", "Upgrade");
    const std::string port = std::to_string(asyncSocket_->localPort());
    const auto origin = request_.headerField("Origin");
    // Version 76 uses the Sec- prefixed names, version 75 the bare ones. Without an Origin the
    // local port stands in.
    response.setHeaderField(isVersion76_ ? "Sec-WebSocket-Origin" : "WebSocket-Origin",
                            origin ? *origin : "http://localhost:" + port);
    const std::string scheme = asyncSocket_->isSecure() ? "wss" : "ws";
    const auto host = request_.headerField("Host");
    response.setHeaderField(isVersion76_ ? "Sec-WebSocket-Location" : "WebSocket-Location",
                            scheme + "://" + (host ? *host : "localhost:" + port) + request_.url());
    write(response.messageData(), TAG_HTTP_RESPONSE_HEADERS);
}

void WebSocket::sendResponseBody(const SocketData& requestBody) {
    const auto key1 = processKey(request_.headerField("Sec-WebSocket-Key1").value_or(""));
    const auto key2 = processKey(request_.headerField("Sec-WebSocket-Key2").value_or(""));
    // A key whose digits overflow ends the connection without the challenge answer.
    if (!key1 || !key2) {
        asyncSocket_->disconnect();
        return;
    }
    // 4 bytes from each key and the 8-byte body make a 16-byte challenge. Its MD5 digest, also 16
    // bytes, is the response body.
    Bytes challenge = *key1;
    challenge.insert(challenge.end(), key2->begin(), key2->end());
    challenge.insert(challenge.end(), requestBody.span().begin(), requestBody.span().end());
    write(HSData::md5Digest(challenge), TAG_HTTP_RESPONSE_BODY);
}

void WebSocket::write(Bytes data, long tag) {
    asyncSocket_->writeData(std::make_shared<const Bytes>(std::move(data)), -1, tag);
}

void WebSocket::sendMessage(const std::string& message) {
    websocketQueue_->async([self = shared_from_this(), message] {
        // After a close is sent or the socket has closed, messages are dropped without notice.
        if (self->closeSent_ || self->closed_)
            return;
        if (self->isVersion13_) {
            self->write(WebSocketFrameReader::frame(WebSocketFrameReader::Opcode::text, bytesOf(message)),
                        TAG_MESSAGE);
            return;
        }
        // Early framing: "hi" becomes 00 68 69 FF, with term_ as the final byte.
        Bytes frame;
        frame.reserve(message.size() + 2);
        frame.push_back(0x00);
        frame.insert(frame.end(), message.begin(), message.end());
        frame.push_back(self->term_);
        self->write(std::move(frame), TAG_MESSAGE);
    });
}

void WebSocket::sendData(const Bytes& data) {
    websocketQueue_->async([self = shared_from_this(), data] {
        // The early protocols have no binary frames, so data is dropped for them.
        if (self->isVersion13_ && !self->closeSent_ && !self->closed_)
            self->write(WebSocketFrameReader::frame(WebSocketFrameReader::Opcode::binary, data), TAG_MESSAGE);
    });
}

void WebSocket::close(std::uint16_t code) {
    websocketQueue_->async([self = shared_from_this(), code] {
        if (self->closeSent_ || self->closed_)
            return;
        // The early protocols have no close frame: pending writes go out, then the socket hangs
        // up.
        if (!self->isVersion13_) {
            self->asyncSocket_->disconnectAfterWriting();
            return;
        }
        // The socket stays open for the client's answering close frame.
        self->closeSent_ = true;
        self->write(WebSocketFrameReader::closeFrame(code), TAG_MESSAGE);
    });
}

void WebSocket::failAndClose(std::uint16_t code) {
    httpLog(kWebSocketLogLevel, HS_LOG_FLAG_WARN, __FILE__, __func__, __LINE__,
            httpLogPrefix("WebSocket", this) + "Closing after a bad frame: " + std::to_string(code));
    // The close frame goes out at most once, but the hang-up after pending writes happens either
    // way.
    if (!closeSent_) {
        closeSent_ = true;
        write(WebSocketFrameReader::closeFrame(code), TAG_MESSAGE);
    }
    asyncSocket_->disconnectAfterWriting();
}

void WebSocket::didOpen() {
    // Holds a reference across the delegate callback. The first read is issued before the delegate
    // hears of the open, but its completion runs later on this same queue.
    auto self = shared_from_this();
    readNext();
    if (auto d = delegate_.lock())
        d->webSocketDidOpen(*this);
}

void WebSocket::readNext() {
    // Version 13 takes whatever bytes arrive and lets the frame reader reassemble them. The early
    // protocols read a single prefix byte.
    if (isVersion13_)
        asyncSocket_->readDataWithTimeout(-1, TAG_FRAME);
    else
        asyncSocket_->readDataToLength(1, -1, TAG_PREFIX);
}

void WebSocket::didReceiveMessage(const std::string& message) {
    if (auto d = delegate_.lock())
        d->webSocketDidReceiveMessage(*this, message);
}

void WebSocket::didReceiveData(const Bytes& data) {
    if (auto d = delegate_.lock())
        d->webSocketDidReceiveData(*this, data);
}

void WebSocket::didClose() {
    // Both the disconnect callback and the direct calls from socketDidReadData land here, so the
    // delegate and the notification fire once.
    if (closed_)
        return;
    closed_ = true;
    // The notification drops the server's reference: stay alive until this call returns.
    auto self = shared_from_this();
    if (auto d = delegate_.lock())
        d->webSocketDidClose(*this);
    platform::foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(WebSocketDidDieNotification), this);
}

void WebSocket::socketDidReadData(AsyncSocket&, const SocketData& data, long tag) {
    auto self = shared_from_this();
    switch (tag) {
    case TAG_HTTP_REQUEST_BODY:
        sendResponseHeaders();
        sendResponseBody(data);
        didOpen();
        break;
    case TAG_PREFIX:
        // An empty read or a prefix byte with the high bit set is not a text frame this code
        // reads, so the connection ends.
        if (data.empty() || (data.data()[0] & 0x80)) {
            asyncSocket_->disconnect();
            didClose();
        } else {
            // The terminator's byte is part of the bound: a message of the limit itself still fits.
            asyncSocket_->readDataToData(Bytes{term_}, -1, WebSocketFrameReader::maxMessageLength + 1,
                                         TAG_MSG_PLUS_SUFFIX);
        }
        break;
    case TAG_MSG_PLUS_SUFFIX: {
        // Drops the terminator byte that ends the read, and stays empty for an empty read.
        const std::string_view text = data.text().substr(0, data.size() ? data.size() - 1 : 0);
        if (!isValidUtf8(text)) {
            asyncSocket_->disconnect();
            didClose();
            break;
        }
        didReceiveMessage(std::string(text));
        // The delegate's callback may have led to didClose, so no further read is queued then.
        if (!closed_)
            asyncSocket_->readDataToLength(1, -1, TAG_PREFIX);
        break;
    }
    case TAG_FRAME:
        readFrames(data);
        break;
    default:
        break;
    }
}

void WebSocket::readFrames(const SocketData& data) {
    using Opcode = WebSocketFrameReader::Opcode;
    // Frames may be split across reads. The reader keeps partial bytes, and each next() yields one
    // complete frame.
    reader_.append(data.span());
    while (auto event = reader_.next()) {
        switch (event->opcode) {
        case Opcode::text:
            didReceiveMessage(std::string(event->payload.begin(), event->payload.end()));
            break;
        case Opcode::binary:
            didReceiveData(event->payload);
            break;
        case Opcode::ping:
            // A ping is answered with a pong carrying the same payload, unless our close has
            // already gone out.
            if (!closeSent_)
                write(WebSocketFrameReader::frame(Opcode::pong, event->payload), TAG_MESSAGE);
            break;
        case Opcode::close:
            // The client's close ends the exchange: answer it (once) and hang up after the answer.
            if (!closeSent_) {
                closeSent_ = true;
                write(WebSocketFrameReader::closeFrame(event->closeCode), TAG_MESSAGE);
            }
            asyncSocket_->disconnectAfterWriting();
            return;
        default:
            break;
        }
        // A delegate callback may have closed the socket, so the remaining frames are not handed
        // out.
        if (closed_)
            return;
    }
    // Once no whole frame is left, a protocol error found by the reader closes with its code
    // instead of reading on.
    if (const auto failure = reader_.failure()) {
        failAndClose(*failure);
        return;
    }
    readNext();
}

void WebSocket::socketDidDisconnect(AsyncSocket&, const std::optional<platform::foundation::Error>&) {
    // Every disconnect, whether from either side, from stop(), or after a close, ends here.
    didClose();
}

} // namespace vx
