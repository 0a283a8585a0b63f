#pragma once

#include "webserver/core/FormParams.hpp"
#include "webserver/http/HTTPMessage.hpp"
#include "webserver/http/HTTPResponse.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx {

class AsyncSocket;
class WebSocket;

// A request whose head is complete, as a handler sees it. `message` holds the head's fields and
// lives until the request is answered. A connection fills one head for all its requests: the head
// stays as it is while the exchange made for it lives, and is refilled only after that is gone. Its
// texts are the connection's own, not copies: an exchange keeps references, or copies what it needs
// for longer.
struct HTTPRequestHead {
    using Params = FormParams;

    const std::string& method;
    // The request target as sent, query included.
    const std::string& target;
    // The target's path, still encoded; null when the target cannot be split (absolute targets lose
    // scheme and host).
    std::optional<std::string> path;
    // The query's form fields, decoded; a value that cannot be decoded is null.
    Params query;
    const HTTPMessage& message;
    // The peer's address and the address of this machine it connected to ("" when unknown).
    const std::string& clientAddress;
    const std::string& localAddress;
};

// What the connection offers while a request is answered, on its queue.
class HTTPRequestContext {
public:
    virtual ~HTTPRequestContext() = default;
    // Responses that produce data later report to this.
    virtual std::weak_ptr<HTTPResponseConnection> responseConnection() = 0;
    // The file a target names below the document root (a folder by its index file unless folders
    // are allowed); null when it would leave the root or does not exist.
    virtual std::optional<std::string> filePathForURI(std::string_view target,
                                                      bool allowDirectory = false) = 0;
    // A regular file below the document root; null for anything else.
    virtual std::shared_ptr<HTTPResponse> documentResponse(std::string_view target) = 0;
};

// One accepted request: takes its body, if any, piece by piece, then answers.
class HTTPRequestExchange {
public:
    using Responder = std::function<std::shared_ptr<HTTPResponse>(HTTPRequestContext&)>;

    virtual ~HTTPRequestExchange() = default;
    virtual void bodyData(std::span<const std::uint8_t>) {}
    virtual void bodyEnd() {}
    // Called once the body is in and the connection's own checks (version, authentication, web
    // socket upgrade) are passed; null answers 404.
    virtual std::shared_ptr<HTTPResponse> response(HTTPRequestContext& context) = 0;
    // True when the head alone already decides the answer (a refusal): the connection then answers
    // without reading the body, instead of "100 Continue" when the client waits for one, and
    // closes the connection after it.
    virtual bool answersBeforeBody() { return false; }

    // An exchange without a body of interest.
    static std::unique_ptr<HTTPRequestExchange> responding(Responder responder);
};

// The one hand-over between a connection and what serves it: one handler per connection, asked
// once per request on the connection's queue when the head is complete, before any body is read.
// The handler also decides the connection's policies: which targets need a password (Digest or
// Basic), and which upgrade requests become web sockets. State of one request belongs in its
// exchange, not here: a handler outlives many keep-alive requests.
class HTTPRequestHandler {
public:
    static constexpr std::string_view DefaultRealm = "Vantorilex";
    static constexpr double DefaultHeadTimeout = 30;

    virtual ~HTTPRequestHandler() = default;
    // Null declines: the connection then serves GET and HEAD from the document root and answers
    // anything else "405 Method Not Allowed". The exchange may keep references into the head (see
    // HTTPRequestHead).
    virtual std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) = 0;

    // Seconds a client may take to send a whole head.
    virtual double headTimeout() { return DefaultHeadTimeout; }

    // Asked before the request is answered or upgraded; `target` is the request target as sent.
    virtual bool isPasswordProtected(const std::string& target) {
        (void)target;
        return false;
    }
    // Digest (qop "auth", MD5) unless Basic is chosen here.
    virtual bool useDigestAccessAuthentication() { return true; }
    virtual std::string realm() { return std::string(DefaultRealm); }
    // The password of a user name; none refuses the user.
    virtual std::optional<std::string> passwordForUser(const std::string& username) {
        (void)username;
        return std::nullopt;
    }

    // A web socket for a valid upgrade request, made with WebSocket::create over `socket`; none
    // answers 404. The request's "Origin" is at hand here to decide which pages may connect.
    virtual std::shared_ptr<WebSocket> webSocketForRequest(const HTTPMessage& request,
                                                           const std::string& target,
                                                           std::shared_ptr<AsyncSocket> socket) {
        (void)request, (void)target, (void)socket;
        return nullptr;
    }
};

} // namespace vx
