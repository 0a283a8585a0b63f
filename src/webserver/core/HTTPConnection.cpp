#include "webserver/core/HTTPConnection.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "webserver/core/HSNumber.hpp"
#include "webserver/core/HTTPConnectionSupport.hpp"
#include "webserver/core/HTTPServer.hpp"
#include "webserver/core/WebSocket.hpp"
#include "webserver/http/HTTPLogging.hpp"
#include "webserver/http/HTTPText.hpp"
#include "webserver/responses/HTTPFileResponse.hpp"

#include <algorithm>
#include <cctype>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vx {

namespace {

constexpr int kConnectionLogLevel = HS_LOG_FLAG_ERROR | HS_LOG_FLAG_WARN;
constexpr const char* kConnectionLogName = "HTTPConnection";

// The Date field changes once a second; formatting it for every answer showed in profiles.
const std::string& currentDate() {
    thread_local std::time_t shown = -1;
    thread_local std::string text;
    const auto now = std::chrono::system_clock::now();
    if (const std::time_t seconds = std::chrono::system_clock::to_time_t(now); seconds != shown) {
        text = httpDateString(now);
        shown = seconds;
    }
    return text;
}

} // namespace

HTTPConnection::HTTPConnection(std::shared_ptr<AsyncSocket> asyncSocket, std::shared_ptr<HTTPConfig> config)
    : connectionQueue_(config && config->queue()
                           ? config->queue()
                           : platform::dispatch::DispatchQueue::create("HTTPConnection")),
      asyncSocket_(std::move(asyncSocket)), config_(std::move(config)),
      handler_(config_ ? config_->makeRequestHandler() : nullptr),
      request_(std::make_unique<HTTPMessage>()), head_{request_->method(), request_->url(), std::nullopt, {},
                                                       *request_,          clientAddress_,  localAddress_} {
    request_->limitHead(MAX_HEADER_LINE_LENGTH, MAX_HEADER_LINES + 1);
}

HTTPConnection::~HTTPConnection() {
    if (asyncSocket_) {
        asyncSocket_->setDelegate(std::weak_ptr<AsyncSocketDelegate>(), nullptr);
        asyncSocket_->disconnect();
    }
    if (httpResponse_)
        httpResponse_->connectionDidClose();
}

void HTTPConnection::log(const char* function, int line, const std::string& text) {
    httpLog(kConnectionLogLevel, HS_LOG_FLAG_WARN, __FILE__, function, line,
            httpLogPrefix(kConnectionLogName, this) + text);
}

#define VX_CONNECTION_WARN(text) log(__func__, __LINE__, text)

// Lifecycle.

void HTTPConnection::start() {
    auto self = shared_from_this();
    connectionQueue_->async([self] {
        if (self->started_ || !self->asyncSocket_)
            return;
        self->started_ = true;
        const auto socket = self->asyncSocket_;
        // The delegate is taken over here, on this queue, rather than in the constructor, where no
        // shared owner exists yet.
        socket->synchronouslySetDelegate(self->weak_from_this(), self->connectionQueue_);
        // Plain HTTP: the event loop reads for it, without re-arming a readiness wait per request.
        socket->setPlainOnly(true);
        // Answers are written in several pieces; none should wait for the peer's delayed ACK.
        socket->performBlock([raw = socket.get()] {
            const int on = 1;
            if (const int fd = raw->socketFD(); fd >= 0)
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        });
        self->startConnection();
        // A peer that left before the delegate moved here was reported to the server, not to us.
        if (socket->isDisconnected())
            self->socketDidDisconnect(*socket, std::nullopt);
    });
}

void HTTPConnection::stop() {
    auto self = shared_from_this();
    connectionQueue_->async([self] {
        if (self->asyncSocket_)
            self->asyncSocket_->disconnect();
    });
}

void HTTPConnection::startConnection() {
    VX_ASSERT_THREAD(connectionQueue_->isCurrent(), "connection queue " + connectionQueue_->label());
    // No secure path: no connection of this system serves TLS.
    startReadingRequest();
}

void HTTPConnection::startReadingRequest() {
    VX_ASSERT_THREAD(connectionQueue_->isCurrent(), "connection queue " + connectionQueue_->label());
    // The head arrives in one read up to its closing empty line, not one read per line: each read
    // is a round trip between the socket and this queue, and a browser's head has a dozen lines.
    // The line limits are applied to what arrives; the read's own bound is what those lines fill.
    static const Bytes headTerminator{'\r', '\n', '\r', '\n'};
    // A bare LF ends the read too: such a head is refused at once rather than left to time out.
    // Reaching the bound without the empty line hands over what came, answered 431 below.
    const double timeout = handler_ ? handler_->headTimeout() : TIMEOUT_READ_FIRST_HEADER_LINE;
    asyncSocket_->readDataToDataOrBareLineFeed(headTerminator, timeout, HeadReadLimit, HTTP_REQUEST_HEADER);
}

void HTTPConnection::die() {
    VX_ASSERT_THREAD(connectionQueue_->isCurrent(), "connection queue " + connectionQueue_->label());
    if (died_)
        return;
    died_ = true;
    // The notification drops the server's reference: stay alive until this call returns.
    auto self = shared_from_this();
    if (httpResponse_) {
        httpResponse_->connectionDidClose();
        httpResponse_.reset();
    }
    // A body broken off is dropped now, not when the last reference goes.
    exchange_.reset();
    platform::foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(HTTPConnectionDidDieNotification), this);
}

// Hooks.

bool HTTPConnection::expectsRequestBody(const std::string& method) {
    // As views: the lengths are compared first, without a call per literal.
    const std::string_view name = method;
    return name == "POST" || name == "PUT";
}

// The hand-over.

bool HTTPConnection::acceptRequest() {
    exchange_.reset();
    // The request itself stays as it is while the handler looks at it.
    const std::string& method = request_->method();
    if (handler_) {
        // Refilled in place: the path and the query's fields keep the room the last request gave
        // them; method, target and addresses are the request's and the connection's own.
        const auto split = splitRequestTargetView(request_->url());
        if (!head_.path)
            head_.path.emplace();
        head_.path->assign(split.path);
        if (split.query)
            parseFormParamsInto(*split.query, head_.query);
        else
            head_.query.clear();
        // A connection's two ends stay what they were: asked of the socket once, not per request.
        if (asyncSocket_ && !addressesKnown_) {
            clientAddress_ = asyncSocket_->connectedHost().value_or("");
            localAddress_ = asyncSocket_->localHost().value_or("");
            addressesKnown_ = true;
        }
        exchange_ = handler_->handleRequest(head_);
    }
    return exchange_ || std::string_view(method) == "GET" || std::string_view(method) == "HEAD";
}

std::shared_ptr<HTTPResponse> HTTPConnection::responseForRequest() {
    if (exchange_)
        return exchange_->response(*this);
    return documentResponse(request_ ? std::string_view(request_->url()) : std::string_view());
}

std::weak_ptr<HTTPResponseConnection> HTTPConnection::responseConnection() {
    return weak_from_this();
}

std::shared_ptr<HTTPResponse> HTTPConnection::documentResponse(std::string_view target) {
    // The common case in one step from the open root; links the kernel will not judge take the
    // path walk below.
    if (const auto& root = config_ ? config_->rootDirectory() : nullptr; root && root->fd() >= 0) {
        std::uint64_t size = 0;
        const int fd = openFileBelowRoot(root->fd(), target, directoryIndexFileNames(), &size);
        if (fd == kNoFileBelowRoot)
            return nullptr;
        if (fd >= 0)
            return HTTPFileResponse::createWithDescriptor(fd, size, root->path() + loggableURI(target),
                                                          weak_from_this());
    }
    const auto filePath = filePathForURI(target, false);
    if (!filePath)
        return nullptr;
    // Regular files only: folders, FIFOs and devices are answered 404 by the caller.
    return HTTPFileResponse::create(*filePath, weak_from_this());
}

std::unique_ptr<HTTPRequestExchange> HTTPRequestExchange::responding(Responder responder) {
    class Responding : public HTTPRequestExchange {
    public:
        explicit Responding(Responder responder) : responder_(std::move(responder)) {}
        std::shared_ptr<HTTPResponse> response(HTTPRequestContext& context) override {
            return responder_ ? responder_(context) : nullptr;
        }

    private:
        Responder responder_;
    };
    return std::make_unique<Responding>(std::move(responder));
}

const std::vector<std::string>& HTTPConnection::directoryIndexFileNames() {
    static const std::vector<std::string> names{"index.html", "index.htm"};
    return names;
}
// Helpers.

std::optional<std::string> HTTPConnection::requestURI() {
    if (!request_)
        return std::nullopt;
    return request_->url();
}

std::optional<std::string> HTTPConnection::filePathForURI(std::string_view path, bool allowDirectory) {
    const std::string root = config_ ? config_->documentRoot() : std::string();
    if (root.empty()) {
        VX_CONNECTION_WARN("No configured document root");
        return std::nullopt;
    }
    auto result = filePathBelowRoot(root, path, allowDirectory, directoryIndexFileNames());
    if (!result && path.find("..") != std::string_view::npos)
        VX_CONNECTION_WARN("Request for file outside document root");
    return result;
}

std::string HTTPConnection::dateAsString(std::chrono::system_clock::time_point date) {
    return httpDateString(date);
}

// Error answers.

void HTTPConnection::writeErrorResponse(HTTPMessage& response, long tag) {
    auto data = std::make_shared<const Bytes>(preprocessErrorResponse(response));
    asyncSocket_->writeData(std::move(data), TIMEOUT_WRITE_ERROR, tag);
}

void HTTPConnection::handleVersionNotSupported(const std::string& version) {
    VX_CONNECTION_WARN("HTTP Server: Error 505 - Version Not Supported: " + version + " (" +
                       loggableURI(requestURI().value_or("")) + ")");
    // What follows in a version we do not speak cannot be framed: the connection ends here.
    HTTPMessage response(505, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    response.setHeaderField("Connection", "close");
    writeErrorResponse(response, HTTP_FINAL_RESPONSE);
}

void HTTPConnection::handleHeadTooLarge() {
    VX_CONNECTION_WARN("HTTP Server: Error 431 - Request Header Fields Too Large");
    HTTPMessage response(431, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    response.setHeaderField("Connection", "close");
    writeErrorResponse(response, HTTP_FINAL_RESPONSE);
}

bool HTTPConnection::absoluteTargetMatchesHost(const HTTPMessage& request) {
    std::string_view rest = request.url();
    // Nearly every target is a path: no scheme to look for.
    if (rest.starts_with('/'))
        return true;
    if (equalsIgnoringCase(rest.substr(0, 7), "http://"))
        rest.remove_prefix(7);
    else if (equalsIgnoringCase(rest.substr(0, 8), "https://"))
        rest.remove_prefix(8);
    else
        return true;
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto host = request.headerFieldView("Host");
    return host && equalsIgnoringCase(trimmedHeader(*host), authority);
}

void HTTPConnection::handleAuthenticationFailed() {
    HTTPMessage response(401, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    addAuthenticationChallenge(response);
    writeErrorResponse(response, HTTP_RESPONSE);
}

void HTTPConnection::handleInvalidRequest(std::span<const std::uint8_t>) {
    VX_CONNECTION_WARN("HTTP Server: Error 400 - Bad Request (" + loggableURI(requestURI().value_or("")) +
                       ")");
    HTTPMessage response(400, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    response.setHeaderField("Connection", "close");
    writeErrorResponse(response, HTTP_FINAL_RESPONSE);
}

void HTTPConnection::handleUnknownMethod(const std::string& method) {
    VX_CONNECTION_WARN("HTTP Server: Error 405 - Method Not Allowed: " + method + " (" +
                       loggableURI(requestURI().value_or("")) + ")");
    HTTPMessage response(405, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    response.setHeaderField("Connection", "close");
    writeErrorResponse(response, HTTP_FINAL_RESPONSE);
}

void HTTPConnection::handleResourceNotFound() {
    HTTPMessage response(404, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    writeErrorResponse(response, HTTP_RESPONSE);
}

void HTTPConnection::handleRangeNotSatisfiable(std::uint64_t contentLength) {
    HTTPMessage response(416, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    response.setHeaderField("Content-Range", "bytes */" + std::to_string(contentLength));
    writeErrorResponse(response, HTTP_RESPONSE);
}

Bytes HTTPConnection::preprocessResponse(HTTPMessage& response, std::size_t spare) {
    Bytes data;
    preprocessResponseInto(response, data, spare);
    return data;
}

void HTTPConnection::preprocessResponseInto(HTTPMessage& response, Bytes& out, std::size_t spare) {
    addCommonFields(response);
    response.appendMessageData(out, spare);
}

void HTTPConnection::addCommonFields(HTTPMessage& response) {
    response.setCleanHeaderField(HTTPMessage::Name::date, currentDate());
    response.setCleanHeaderField(HTTPMessage::Name::acceptRanges, "bytes");
    // A multi-range answer is multipart/byteranges; the body's own type is in no part of it.
    const bool multiRange = response.statusCode() == 206 && ranges_.size() > 1;
    if (httpResponse_)
        httpResponse_->addHeaderFields(response, !multiRange);
    if (bodyRefused_)
        response.setCleanHeaderField(HTTPMessage::Name::connection, "close");
}

Bytes HTTPConnection::preprocessErrorResponse(HTTPMessage& response) {
    return preprocessResponse(response);
}

// Reading requests.

void HTTPConnection::socketDidReadData(AsyncSocket&, const SocketData& data, long tag) {
    VX_ASSERT_THREAD(connectionQueue_->isCurrent(), "connection queue " + connectionQueue_->label());
    if (tag == HTTP_REQUEST_HEADER)
        readHeaderLine(data);
    else if (tag == HTTP_REQUEST_DISCARD)
        discardWhileLingering();
    else
        readBodyPiece(data, tag);
}

bool HTTPConnection::exceedsHeadLimits(std::string_view text) const {
    std::uint32_t lines = numHeaderLines_;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find("\r\n", at);
        const std::size_t length = (end == std::string_view::npos ? text.size() : end + 2) - at;
        if (length > MAX_HEADER_LINE_LENGTH || ++lines > MAX_HEADER_LINES + 1)
            return true;
        at += length;
    }
    return false;
}

void HTTPConnection::readHeaderLine(const SocketData& data) {
    // A head has at most 101 lines (the request line and the closing empty line included) of at
    // most 8190 bytes each, line break included; a client that sends more is dropped unanswered.
    const std::string_view text = data.text();
    if (text.size() >= HeadReadLimit && !text.ends_with('\n')) {
        handleHeadTooLarge();
        return;
    }
    // The request checks the limits as it splits the lines. A head refused as malformed is looked
    // at again as a whole: one too large anywhere is answered so, as if its lines had been
    // measured before any was parsed.
    if (!request_->appendData(data.span())) {
        if (request_->isHeadTooLarge() || exceedsHeadLimits(text)) {
            handleHeadTooLarge();
            return;
        }
        VX_CONNECTION_WARN("Malformed request");
        handleInvalidRequest(data.span());
        return;
    }
    numHeaderLines_ = static_cast<std::uint32_t>(request_->headLinesRead());
    if (!request_->isHeaderComplete()) {
        // Only empty lines so far (a client's leftovers after a body): the head is still to come.
        startReadingRequest();
        return;
    }

    // One Host, and an absolute target only for this very host: a second name for the request
    // would let one reader route it where another does not.
    if (request_->headerFieldCount("Host") > 1 || !absoluteTargetMatchesHost(*request_)) {
        VX_CONNECTION_WARN("Ambiguous request host");
        handleInvalidRequest(data.span());
        return;
    }

    const std::string& method = request_->method();
    const auto transferEncoding = request_->headerFieldView("Transfer-Encoding");
    const auto contentLength = request_->headerFieldView("Content-Length");

    // One framing only: two lengths, or a length beside a transfer coding, would let the body end
    // where another reader of the same bytes thinks it does not.
    if (request_->headerFieldCount("Content-Length") > 1 || (contentLength && transferEncoding)) {
        VX_CONNECTION_WARN("Conflicting request body framing");
        handleInvalidRequest(data.span());
        return;
    }

    const bool hasBody = expectsRequestBody(method);
    if (!hasBody) {
        if (transferEncoding) {
            VX_CONNECTION_WARN("Method not expecting request body had a Transfer-Encoding");
            handleInvalidRequest(data.span());
            return;
        }
        if (contentLength) {
            std::uint64_t length = 0;
            if (!HSNumber::parseDigits(*contentLength, length)) {
                VX_CONNECTION_WARN("Unable to parse Content-Length header into a valid number");
                handleInvalidRequest(data.span());
                return;
            }
            if (length > 0) {
                VX_CONNECTION_WARN("Method not expecting request body had non-zero Content-Length");
                handleInvalidRequest(data.span());
                return;
            }
        }
        requestContentLength_ = 0;
        requestContentLengthReceived_ = 0;
    } else if (transferEncoding) {
        if (!equalsIgnoringCase(trimmedHeader(*transferEncoding), "chunked")) {
            VX_CONNECTION_WARN("Unsupported Transfer-Encoding");
            handleInvalidRequest(data.span());
            return;
        }
        requestContentLength_ = UINT64_MAX;
    } else {
        if (!contentLength) {
            VX_CONNECTION_WARN("Method expects request body, but had no specified Content-Length");
            handleInvalidRequest(data.span());
            return;
        }
        if (!HSNumber::parseDigits(*contentLength, requestContentLength_)) {
            VX_CONNECTION_WARN("Unable to parse Content-Length header into a valid number");
            handleInvalidRequest(data.span());
            return;
        }
    }

    if (!acceptRequest()) {
        handleUnknownMethod(method);
        return;
    }

    if (hasBody && requestContentLength_ > 0 && exchange_ && exchange_->answersBeforeBody()) {
        bodyRefused_ = true;
        replyToHTTPRequest();
        return;
    }
    if (!hasBody) {
        replyToHTTPRequest();
        return;
    }
    requestContentLengthReceived_ = 0;
    if (requestContentLength_ > 0 && expectsContinue()) {
        static const auto continueData = [] {
            const std::string_view text = "HTTP/1.1 100 Continue\r\n\r\n";
            return std::make_shared<const Bytes>(text.begin(), text.end());
        }();
        writeResponseData(continueData, TIMEOUT_WRITE_HEAD, HTTP_CONTINUE_RESPONSE);
    }
    if (requestContentLength_ == 0) {
        if (exchange_)
            exchange_->bodyEnd();
        replyToHTTPRequest();
    } else if (requestContentLength_ == UINT64_MAX) {
        asyncSocket_->readDataToData(AsyncSocket::CRLFData(), TIMEOUT_NONE, MAX_CHUNK_LINE_LENGTH,
                                     HTTP_REQUEST_CHUNK_SIZE);
    } else {
        asyncSocket_->readDataToLength(
            static_cast<std::size_t>(std::min<std::uint64_t>(requestContentLength_, POST_CHUNKSIZE)),
            TIMEOUT_NONE, HTTP_REQUEST_BODY);
    }
}

bool HTTPConnection::expectsContinue() const {
    const auto expect = request_->headerField("Expect");
    return expect && request_->version() == HTTPMessage::HTTPVersion1_1 &&
           equalsIgnoringCase(trimmedHeader(*expect), "100-continue");
}

// The client may still be sending the body it was not asked for. Closing at once with bytes unread
// would reset the connection, and the peer could lose the answer; so the sending side closes, and
// what still arrives is dropped for a bounded while.
void HTTPConnection::lingerThenClose() {
    asyncSocket_->performBlock([raw = asyncSocket_.get()] {
        if (const int fd = raw->socketFD(); fd >= 0)
            ::shutdown(fd, SHUT_WR);
    });
    lingerUntil_ =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(TIMEOUT_LINGER_TOTAL));
    discardWhileLingering();
}

void HTTPConnection::discardWhileLingering() {
    if (!asyncSocket_)
        return;
    if (std::chrono::steady_clock::now() >= lingerUntil_) {
        asyncSocket_->disconnect();
        return;
    }
    asyncSocket_->readDataWithTimeout(TIMEOUT_LINGER_IDLE, HTTP_REQUEST_DISCARD);
}

void HTTPConnection::readBodyPiece(const SocketData& data, long tag) {
    switch (tag) {
    case HTTP_REQUEST_BODY: {
        requestContentLengthReceived_ += data.size();
        if (exchange_)
            exchange_->bodyData(data.span());
        if (requestContentLengthReceived_ < requestContentLength_) {
            const auto due = requestContentLength_ - requestContentLengthReceived_;
            asyncSocket_->readDataToLength(
                static_cast<std::size_t>(std::min<std::uint64_t>(due, POST_CHUNKSIZE)), TIMEOUT_NONE,
                HTTP_REQUEST_BODY);
        } else {
            if (exchange_)
                exchange_->bodyEnd();
            replyToHTTPRequest();
        }
        break;
    }
    case HTTP_REQUEST_CHUNK_SIZE: {
        const auto size = parseChunkSizeLine(data.text());
        if (!size) {
            VX_CONNECTION_WARN("Method expects chunk size, but received something else");
            handleInvalidRequest(data.span());
            return;
        }
        requestChunkSize_ = *size;
        requestChunkSizeReceived_ = 0;
        if (requestChunkSize_ > 0)
            asyncSocket_->readDataToLength(
                static_cast<std::size_t>(std::min<std::uint64_t>(requestChunkSize_, POST_CHUNKSIZE)),
                TIMEOUT_NONE, HTTP_REQUEST_CHUNK_DATA);
        else
            asyncSocket_->readDataToData(AsyncSocket::CRLFData(), TIMEOUT_NONE, MAX_HEADER_LINE_LENGTH,
                                         HTTP_REQUEST_CHUNK_FOOTER);
        break;
    }
    case HTTP_REQUEST_CHUNK_DATA: {
        requestContentLengthReceived_ += data.size();
        requestChunkSizeReceived_ += data.size();
        if (exchange_)
            exchange_->bodyData(data.span());
        if (requestChunkSizeReceived_ < requestChunkSize_) {
            const auto due = requestChunkSize_ - requestChunkSizeReceived_;
            asyncSocket_->readDataToLength(
                static_cast<std::size_t>(std::min<std::uint64_t>(due, POST_CHUNKSIZE)), TIMEOUT_NONE,
                HTTP_REQUEST_CHUNK_DATA);
        } else {
            asyncSocket_->readDataToLength(2, TIMEOUT_NONE, HTTP_REQUEST_CHUNK_TRAILER);
        }
        break;
    }
    case HTTP_REQUEST_CHUNK_TRAILER:
        if (data.text() == "\r\n") {
            asyncSocket_->readDataToData(AsyncSocket::CRLFData(), TIMEOUT_NONE, MAX_CHUNK_LINE_LENGTH,
                                         HTTP_REQUEST_CHUNK_SIZE);
        } else {
            VX_CONNECTION_WARN("Method expects chunk trailer, but is missing");
            handleInvalidRequest(data.span());
        }
        break;
    case HTTP_REQUEST_CHUNK_FOOTER:
        if (++numHeaderLines_ > MAX_HEADER_LINES) {
            asyncSocket_->disconnect();
        } else if (data.size() > 2) {
            asyncSocket_->readDataToData(AsyncSocket::CRLFData(), TIMEOUT_NONE, MAX_HEADER_LINE_LENGTH,
                                         HTTP_REQUEST_CHUNK_FOOTER);
        } else {
            if (exchange_)
                exchange_->bodyEnd();
            replyToHTTPRequest();
        }
        break;
    default:
        break;
    }
}

void HTTPConnection::replyToHTTPRequest() {
    const std::string& version = request_->version();
    if (version != HTTPMessage::HTTPVersion1_1 && version != HTTPMessage::HTTPVersion1_0) {
        handleVersionNotSupported(version);
        return;
    }
    // The request stays until its answer is written, which this call never waits for.
    const std::string& uri = request_->url();
    // Before any upgrade: a protected path stays protected for web sockets too.
    if (isPasswordProtected(uri) && !isAuthenticated()) {
        handleAuthenticationFailed();
        return;
    }
    if (WebSocket::isWebSocketRequest(*request_)) {
        upgradeToWebSocket(uri);
        return;
    }
    httpResponse_ = responseForRequest();
    if (!httpResponse_) {
        handleResourceNotFound();
        return;
    }
    sendResponseHeadersAndBody();
}

void HTTPConnection::upgradeToWebSocket(const std::string& uri) {
    if (!WebSocket::isValidHandshake(*request_)) {
        handleInvalidRequest({});
        return;
    }
    const auto ws = handler_ ? handler_->webSocketForRequest(*request_, uri, asyncSocket_) : nullptr;
    if (!ws) {
        handleResourceNotFound();
        return;
    }
    ws->start();
    if (const auto server = config_ ? config_->server() : nullptr)
        server->addWebSocket(ws);
    std::weak_ptr<AsyncSocketDelegate> socketDelegate;
    asyncSocket_->getDelegate(&socketDelegate, nullptr);
    if (socketDelegate.lock().get() == this) {
        VX_CONNECTION_WARN("WebSocket forgot to set itself as socket delegate");
        asyncSocket_->disconnect();
        return;
    }
    // The socket is the web socket's now: let go of it without closing it.
    asyncSocket_.reset();
    die();
}

// Write completions.

void HTTPConnection::socketDidWriteDataWithTag(AsyncSocket&, long tag) {
    VX_ASSERT_THREAD(connectionQueue_->isCurrent(), "connection queue " + connectionQueue_->label());
    const auto dropOldestSize = [this] {
        if (!responseDataSizes_.empty())
            responseDataSizes_.pop_front();
    };
    switch (tag) {
    case HTTP_PARTIAL_RESPONSE_BODY:
        dropOldestSize();
        continueSendingStandardResponseBody();
        break;
    case HTTP_CHUNKED_RESPONSE_BODY:
        dropOldestSize();
        break;
    case HTTP_CHUNKED_RESPONSE_FOOTER:
        continueSendingStandardResponseBody();
        break;
    case HTTP_PARTIAL_RANGE_RESPONSE_BODY:
        dropOldestSize();
        continueSendingSingleRangeResponseBody();
        break;
    case HTTP_PARTIAL_RANGES_RESPONSE_BODY:
        dropOldestSize();
        continueSendingMultiRangeResponseBody();
        break;
    case HTTP_FILE_RESPONSE_BODY:
        // The kernel sent it: the response hears where the body ended, as if it had been read.
        if (httpResponse_)
            httpResponse_->setOffset(fileBodyEnd_);
        [[fallthrough]];
    case HTTP_RESPONSE:
    case HTTP_FINAL_RESPONSE: {
        dropOldestSize();
        if (httpResponse_)
            httpResponse_->connectionDidClose();
        if (tag == HTTP_FINAL_RESPONSE) {
            finishResponse();
            asyncSocket_->disconnect();
            break;
        }
        const bool doneWithConnection = shouldDie();
        const bool bodyUnread = bodyRefused_;
        finishResponse();
        if (bodyUnread) {
            lingerThenClose();
        } else if (doneWithConnection) {
            asyncSocket_->disconnect();
        } else {
            numHeaderLines_ = 0;
            sentResponseHeaders_ = false;
            startReadingRequest();
        }
        break;
    }
    default:
        break;
    }
}

void HTTPConnection::finishResponse() {
    exchange_.reset();
    bodyRefused_ = false;
    // The next request is read into the same message: its memory serves again.
    request_->clearRequest();
    httpResponse_.reset();
    ranges_.clear();
    ranges_headers_.clear();
    ranges_boundry_.clear();
    responseDataSizes_.clear();
}

bool HTTPConnection::shouldDie() {
    if (bodyRefused_)
        return true;
    const auto connection = request_->headerFieldView("Connection");
    const std::string& version = request_->version();
    if (version == HTTPMessage::HTTPVersion1_1)
        return connection && equalsIgnoringCase(trimmedHeader(*connection), "close");
    if (version == HTTPMessage::HTTPVersion1_0)
        return !(connection && equalsIgnoringCase(trimmedHeader(*connection), "keep-alive"));
    return false;
}

// Responses reporting back.

void HTTPConnection::responseHasAvailableData(HTTPResponse* sender) {
    auto self = shared_from_this();
    connectionQueue_->async([self, sender] {
        if (sender != self->httpResponse_.get()) {
            self->log(__func__, __LINE__, "responseHasAvailableData - Sender is not current httpResponse");
            return;
        }
        if (!self->sentResponseHeaders_)
            self->sendResponseHeadersAndBody();
        else if (self->ranges_.size() == 1)
            self->continueSendingSingleRangeResponseBody();
        else if (self->ranges_.size() > 1)
            self->continueSendingMultiRangeResponseBody();
        else
            self->continueSendingStandardResponseBody();
    });
}

void HTTPConnection::responseDidAbort(HTTPResponse* sender) {
    auto self = shared_from_this();
    connectionQueue_->async([self, sender] {
        if (sender != self->httpResponse_.get()) {
            self->log(__func__, __LINE__, "responseDidAbort - Sender is not current httpResponse");
            return;
        }
        if (self->asyncSocket_)
            self->asyncSocket_->disconnectAfterWriting();
    });
}

void HTTPConnection::socketDidDisconnect(AsyncSocket&, const std::optional<platform::foundation::Error>&) {
    VX_ASSERT_THREAD(connectionQueue_->isCurrent(), "connection queue " + connectionQueue_->label());
    auto self = shared_from_this();
    if (asyncSocket_)
        asyncSocket_->setDelegate(std::weak_ptr<AsyncSocketDelegate>(), nullptr);
    asyncSocket_.reset();
    die();
}

} // namespace vx
