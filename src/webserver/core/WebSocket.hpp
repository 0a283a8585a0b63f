#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/core/WebSocketFrameReader.hpp"
#include "webserver/http/HTTPMessage.hpp"
#include "webserver/socket/AsyncSocket.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class WebSocket;

// What a web socket reports, on its own queue. Every operation is optional.
class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;
    virtual void webSocketDidOpen(WebSocket& ws) { (void)ws; }
    virtual void webSocketDidReceiveMessage(WebSocket& ws, const std::string& message) {
        (void)ws, (void)message;
    }
    virtual void webSocketDidReceiveData(WebSocket& ws, const Bytes& data) { (void)ws, (void)data; }
    virtual void webSocketDidClose(WebSocket& ws) { (void)ws; }
};

// A connection taken over after an upgrade request. Speaks the current protocol (version 13:
// accept key, masked client frames, text, binary, ping, pong, close) and the two early ones
// (version 75, and 76 with its two keys and 8-byte body), whose text frames run from 0x00 to 0xFF.
//
// Make one with create() (or create<Subclass>()) inside HTTPRequestHandler::webSocketForRequest,
// where the owner has looked at the request's "Origin" and decided to let the page connect.
class WebSocket : public AsyncSocketDelegate, public std::enable_shared_from_this<WebSocket> {
public:
    static constexpr std::string_view WebSocketDidDieNotification = "WebSocketDidDie";

    // Socket read tags.
    enum : long { TAG_HTTP_REQUEST_BODY = 100, TAG_PREFIX = 300, TAG_MSG_PLUS_SUFFIX = 301, TAG_FRAME = 302 };
    // Socket write tags.
    enum : long { TAG_HTTP_RESPONSE_HEADERS = 200, TAG_HTTP_RESPONSE_BODY = 201, TAG_MESSAGE = 0 };

    static bool isWebSocketRequest(const HTTPMessage& request);
    static bool isVersion76Request(const HTTPMessage& request);
    // Carries "Sec-WebSocket-Key": the current protocol.
    static bool isVersion13Request(const HTTPMessage& request);
    // Whether an upgrade request can be answered: a current one needs version 13 and a key of 16 bytes.
    static bool isValidHandshake(const HTTPMessage& request);
    // The "Sec-WebSocket-Accept" value for a key; none when the key is not base64 of 16 bytes.
    static std::optional<std::string> acceptKey(std::string_view key);
    // A version 76 key's number divided by its blanks, most significant byte first; none when its
    // digits do not fit a number.
    static std::optional<Bytes> processKey(std::string_view key);

    template <class T = WebSocket, class... Args>
    static std::shared_ptr<T> create(const HTTPMessage& request, std::shared_ptr<AsyncSocket> socket,
                                     Args&&... args) {
        if (!socket)
            return nullptr;
        auto ws = std::make_shared<T>(request, std::move(socket), std::forward<Args>(args)...);
        ws->takeOverSocket();
        return ws;
    }

    WebSocket(const HTTPMessage& request, std::shared_ptr<AsyncSocket> socket);
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    const platform::dispatch::Queue& websocketQueue() const { return websocketQueue_; }
    const HTTPMessage& request() const { return request_; }
    bool isVersion76() const { return isVersion76_; }
    bool isVersion13() const { return isVersion13_; }

    std::shared_ptr<WebSocketDelegate> delegate();
    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);

    // Sends the handshake and begins reading (once). Both only schedule work on the queue.
    void start();
    void stop();

    // Any thread. Binary messages and close codes exist in the current protocol only.
    void sendMessage(const std::string& message);
    void sendData(const Bytes& data);
    void close(std::uint16_t code = WebSocketFrameReader::normalClosure);

    // Overridable; the base tells the delegate.
    virtual void didOpen();
    virtual void didReceiveMessage(const std::string& message);
    virtual void didReceiveData(const Bytes& data);
    virtual void didClose();

    void socketDidReadData(AsyncSocket& sock, const SocketData& data, long tag) override;
    void socketDidDisconnect(AsyncSocket& sock,
                             const std::optional<platform::foundation::Error>& error) override;

private:
    void takeOverSocket();
    void sendResponseHeaders();
    void sendResponseBody(const SocketData& requestBody);
    void readNext();
    void readFrames(const SocketData& data);
    void write(Bytes data, long tag);
    void failAndClose(std::uint16_t code);

    platform::dispatch::Queue websocketQueue_;
    HTTPMessage request_;
    std::shared_ptr<AsyncSocket> asyncSocket_;
    std::uint8_t term_ = 0xFF;
    bool isStarted_ = false;
    bool isVersion76_ = false;
    bool isVersion13_ = false;
    bool closeSent_ = false;
    bool closed_ = false;
    std::weak_ptr<WebSocketDelegate> delegate_;
    WebSocketFrameReader reader_;
};

} // namespace vx
