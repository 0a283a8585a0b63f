#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/core/HSRange.hpp"
#include "webserver/core/HTTPConfig.hpp"
#include "webserver/core/HTTPRequestHandler.hpp"
#include "webserver/http/HTTPMessage.hpp"
#include "webserver/http/HTTPResponse.hpp"
#include "webserver/socket/AsyncSocket.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class WebSocket;

// One accepted TCP connection of the embedded HTTP/1.1 server: reads request heads and bodies
// (fixed-length or chunked), hands each request to the connection's request handler, writes the
// answer in bounded pieces (whole, one range, several ranges, or chunked) and keeps the connection
// for the next request when the request allows. Requests the handler declines, or all when there is
// none, are answered from regular files below the document root.
//
// What varies between servers lives in the request handler (routes, authentication, upgrades), not
// in subclasses. Make connections with std::make_shared (the server does); the handler and every
// socket callback run on connectionQueue(), and the connection's state belongs to that queue
// (checked at the entry points in debug and sanitizer builds).
class HTTPConnection final : public AsyncSocketDelegate,
                             public HTTPResponseConnection,
                             private HTTPRequestContext,
                             public std::enable_shared_from_this<HTTPConnection> {
public:
    static constexpr std::string_view HTTPConnectionDidDieNotification = "HTTPConnectionDidDie";

    // Socket read tags.
    enum : long {
        HTTP_REQUEST_HEADER = 10,
        HTTP_REQUEST_BODY = 11,
        HTTP_REQUEST_CHUNK_SIZE = 12,
        HTTP_REQUEST_CHUNK_DATA = 13,
        HTTP_REQUEST_CHUNK_TRAILER = 14,
        HTTP_REQUEST_CHUNK_FOOTER = 15,
        HTTP_REQUEST_DISCARD = 16,
    };
    // Socket write tags.
    enum : long {
        HTTP_PARTIAL_RESPONSE = 20,
        HTTP_PARTIAL_RESPONSE_HEADER = 21,
        HTTP_PARTIAL_RESPONSE_BODY = 22,
        HTTP_CHUNKED_RESPONSE_HEADER = 30,
        HTTP_CHUNKED_RESPONSE_BODY = 31,
        HTTP_CHUNKED_RESPONSE_FOOTER = 32,
        HTTP_PARTIAL_RANGE_RESPONSE_BODY = 40,
        HTTP_PARTIAL_RANGES_RESPONSE_BODY = 50,
        HTTP_FILE_RESPONSE_BODY = 60,
        HTTP_RESPONSE = 90,
        HTTP_FINAL_RESPONSE = 91,
        HTTP_CONTINUE_RESPONSE = 92,
    };

    static constexpr std::size_t MAX_HEADER_LINE_LENGTH = 8190;
    static constexpr std::uint32_t MAX_HEADER_LINES = 100;
    static constexpr std::size_t HeadReadLimit = (MAX_HEADER_LINES + 1) * MAX_HEADER_LINE_LENGTH;
    static constexpr std::size_t MAX_CHUNK_LINE_LENGTH = 200;
    static constexpr std::size_t POST_CHUNKSIZE = 32768;
    static constexpr double TIMEOUT_READ_FIRST_HEADER_LINE = HTTPRequestHandler::DefaultHeadTimeout;
    static constexpr double TIMEOUT_WRITE_HEAD = 30;
    static constexpr double TIMEOUT_WRITE_ERROR = 30;
    static constexpr double TIMEOUT_NONE = -1;
    // After an answer given without reading the body: how long what still arrives is read and
    // dropped, in all and between two pieces.
    static constexpr double TIMEOUT_LINGER_TOTAL = 30;
    static constexpr double TIMEOUT_LINGER_IDLE = 5;
    // The largest body piece, and the body bytes that may wait in the socket's write queue: memory
    // per connection stays bounded whatever the body's size, while two large pieces in flight keep
    // a fast reader busy (a single 128 KiB piece left the socket idle between reads).
    static constexpr std::uint32_t READ_CHUNKSIZE = 524288;
    static constexpr std::uint64_t MAX_WRITE_QUEUE_SIZE = 1048576;
    // A file body (or one range of it) at least this long goes out with sendfile; a shorter one
    // leaves with the head in one write.
    static constexpr std::uint64_t SENDFILE_MINIMUM = 65536;
    // The largest answer buffer a connection keeps for its next small answer.
    static constexpr std::size_t KeptAnswerBufferSize = 16384;

    HTTPConnection(std::shared_ptr<AsyncSocket> asyncSocket, std::shared_ptr<HTTPConfig> config);
    ~HTTPConnection() override;
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Begins reading requests (once); both only schedule work on the connection queue.
    void start();
    void stop();

    const platform::dispatch::Queue& connectionQueue() const { return connectionQueue_; }
    const std::shared_ptr<HTTPConfig>& config() const { return config_; }

    static const std::vector<std::string>& directoryIndexFileNames();
    // True unless the target is in absolute form and names another host than the Host field.
    static bool absoluteTargetMatchesHost(const HTTPMessage& request);
    static std::string dateAsString(std::chrono::system_clock::time_point date);

    // From responses, any thread.
    void responseHasAvailableData(HTTPResponse* sender) override;
    void responseDidAbort(HTTPResponse* sender) override;

    // From the socket, on the connection queue.
    void socketDidReadData(AsyncSocket& sock, const SocketData& data, long tag) override;
    void socketDidWriteDataWithTag(AsyncSocket& sock, long tag) override;
    void socketDidDisconnect(AsyncSocket& sock,
                             const std::optional<platform::foundation::Error>& error) override;

private:
    std::optional<std::string> requestURI();
    std::optional<std::string> filePathForURI(std::string_view path, bool allowDirectory = false) override;

    // Error answers.
    void handleVersionNotSupported(const std::string& version);
    void handleAuthenticationFailed();
    void handleInvalidRequest(std::span<const std::uint8_t> data);
    void handleUnknownMethod(const std::string& method);
    void handleResourceNotFound();
    void handleRangeNotSatisfiable(std::uint64_t contentLength);
    void handleHeadTooLarge();

    // `spare` bytes are reserved behind the head for a body that follows it in the same write.
    Bytes preprocessResponse(HTTPMessage& response, std::size_t spare = 0);
    // The same, appended to `out`.
    void preprocessResponseInto(HTTPMessage& response, Bytes& out, std::size_t spare = 0);
    // The fields every answer gets besides its own.
    void addCommonFields(HTTPMessage& response);
    Bytes preprocessErrorResponse(HTTPMessage& response);

    // Keep-alive rule for the request just answered.
    bool shouldDie();
    void die();

    void startConnection();
    void startReadingRequest();
    void replyToHTTPRequest();
    void finishResponse();

    // Authentication, by the handler's policy.
    bool isPasswordProtected(const std::string& target);
    bool useDigestAccessAuthentication();
    bool isAuthenticated();
    // Adds the challenge of the chosen scheme to a 401 answer.
    void addAuthenticationChallenge(HTTPMessage& response);
    void addDigestAuthChallenge(HTTPMessage& response);
    void addBasicAuthChallenge(HTTPMessage& response);
    // A new nonce issued by this connection's server.
    std::string generateNonce();

    // Response sending.
    void sendResponseHeadersAndBody();
    void setUniRangeFields(HTTPMessage& response, std::uint64_t contentLength);
    void setMultiRangeFields(HTTPMessage& response, std::uint64_t contentLength);
    std::uint64_t writeQueueSize() const;
    void continueSendingStandardResponseBody();
    void continueSendingSingleRangeResponseBody();
    void continueSendingMultiRangeResponseBody();
    // A small whole file read straight behind its head: false when it could not be read whole.
    bool sendSmallFile(HTTPMessage& response, int fd, std::uint64_t length);

    platform::dispatch::Queue connectionQueue_;
    std::shared_ptr<AsyncSocket> asyncSocket_;
    std::shared_ptr<HTTPConfig> config_;
    // Made with the connection; the exchange of the current request is destroyed before it.
    std::unique_ptr<HTTPRequestHandler> handler_;
    std::unique_ptr<HTTPMessage> request_;
    std::string clientAddress_;
    std::string localAddress_;
    // The handler's view of request_ and of the connection's addresses, refilled per request; the
    // exchange may refer to it, and goes first.
    HTTPRequestHead head_;
    std::unique_ptr<HTTPRequestExchange> exchange_;
    bool started_ = false;
    std::uint32_t numHeaderLines_ = 0;
    bool sentResponseHeaders_ = false;
    std::string nonce_;
    std::int32_t lastNC_ = 0;
    std::shared_ptr<HTTPResponse> httpResponse_;
    std::uint64_t fileBodyEnd_ = 0; // where a body sent straight from its file ends
    // The buffer the last small answer left in: once the socket is done with it, the next one is
    // written into it rather than into new memory.
    std::shared_ptr<Bytes> answerBuffer_;
    bool addressesKnown_ = false;
    std::vector<HSRange> ranges_;
    std::vector<std::shared_ptr<const Bytes>> ranges_headers_;
    std::string ranges_boundry_;
    std::int32_t rangeIndex_ = 0;
    std::uint64_t requestContentLength_ = 0;
    std::uint64_t requestContentLengthReceived_ = 0;
    std::uint64_t requestChunkSize_ = 0;
    std::uint64_t requestChunkSizeReceived_ = 0;
    std::deque<std::uint64_t> responseDataSizes_;

    bool died_ = false;
    // The current request is answered without its body being read: the connection ends after it.
    bool bodyRefused_ = false;
    std::chrono::steady_clock::time_point lingerUntil_{};

    static bool expectsRequestBody(const std::string& method);
    // Asks the handler for the request whose head just completed; false when nobody serves it.
    bool acceptRequest();
    std::shared_ptr<HTTPResponse> responseForRequest();
    std::weak_ptr<HTTPResponseConnection> responseConnection() override;
    std::shared_ptr<HTTPResponse> documentResponse(std::string_view target) override;

    void readHeaderLine(const SocketData& data);
    // Whether a line of `text` (split at CR LF, a last piece without one included) is too long, or
    // its lines are more than a head may have after those already read.
    bool exceedsHeadLimits(std::string_view text) const;
    void readBodyPiece(const SocketData& data, long tag);
    void writeResponseData(std::shared_ptr<const Bytes> data, double timeout, long tag);
    void writeBodyPiece(ResponseData data, long tag);
    void writeChunk(const ResponseData& data);
    void writeErrorResponse(HTTPMessage& response, long tag);
    void log(const char* function, int line, const std::string& text);
    bool isDigestAuthenticated();
    bool isBasicAuthenticated();
    const void* nonceOwner() const;
    void upgradeToWebSocket(const std::string& uri);
    bool expectsContinue() const;
    void lingerThenClose();
    void discardWhileLingering();
};

} // namespace vx
