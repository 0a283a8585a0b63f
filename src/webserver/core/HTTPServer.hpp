#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "webserver/core/HTTPConfig.hpp"
#include "webserver/core/HTTPConnection.hpp"
#include "webserver/socket/AsyncSocket.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::net {
class ServicePublisher;
}

namespace vx {

class WebSocket;

// The listening side of the embedded web server: accepts connections, makes one connection per
// accepted socket with a handler from the configured factory, keeps them until they announce their
// death, and publishes the service over DNS-SD while it listens when a type is set. Connections are
// spread over serial queues with a thread each, one per core the process may use, as a server runs
// one worker per core: on one core they all share one queue.
class HTTPServer : public AsyncSocketDelegate, public std::enable_shared_from_this<HTTPServer> {
public:
    using TXTRecord = std::map<std::string, std::string>;

    using RequestHandlerFactory = HTTPConfig::RequestHandlerFactory;
    // One default-constructed handler per connection: HTTPServer::requestHandlerOf<UHTTPConnection>().
    template <class Handler> static RequestHandlerFactory requestHandlerOf() {
        return [] { return std::make_unique<Handler>(); };
    }

    static std::shared_ptr<HTTPServer> create();
    ~HTTPServer() override;
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Configuration: getters wait for the server queue, setters are queued and take effect at the
    // next start (interface, port), publication (domain, name, type) or connection (handler, root).
    std::optional<std::string> documentRoot();
    void setDocumentRoot(std::optional<std::string> documentRoot);
    void setRequestHandlerFactory(RequestHandlerFactory factory);
    std::optional<std::string> interface();
    void setInterface(std::optional<std::string> interface);
    std::uint16_t port();
    void setPort(std::uint16_t port);
    std::string domain();
    void setDomain(std::string domain);
    std::string name();
    void setName(std::string name);
    std::optional<std::string> type();
    void setType(std::optional<std::string> type);
    std::optional<TXTRecord> TXTRecordDictionary();
    // Also reaches a published service at once.
    void setTXTRecordDictionary(std::optional<TXTRecord> txtRecord);

    // The bound port while running, else 0.
    std::uint16_t listeningPort();
    // The published service's name, while one is published.
    std::optional<std::string> publishedName();

    bool start(platform::foundation::Error* error = nullptr);
    void stop(bool keepExistingConnections = false);
    bool isRunning();

    std::size_t numberOfHTTPConnections();
    std::size_t numberOfWebSocketConnections();
    // Keeps a started web socket until it announces its death.
    void addWebSocket(std::shared_ptr<WebSocket> ws);
    void republishBonjour();
    // What a connection on `queue` is made with.
    std::shared_ptr<HTTPConfig> config(platform::dispatch::Queue queue);

    // Accepted sockets do their I/O on their connection's queue itself: every step of a request then
    // runs without handing over between threads. A socket goes to the queue with the fewest
    // connections; a new queue is made only when every queue has some and there are spare cores.
    platform::dispatch::Queue newSocketQueueForConnectionFromAddress(const Bytes& address,
                                                                     AsyncSocket& sock) override;
    void socketDidAcceptNewSocket(AsyncSocket& sock, const std::shared_ptr<AsyncSocket>& newSocket) override;

private:
    HTTPServer();
    void connectionDidDie(const platform::foundation::Notification& notification);
    void webSocketDidDie(const platform::foundation::Notification& notification);
    void publishBonjour();
    void unpublishBonjour();

    platform::dispatch::Queue serverQueue_;
    // Under connectionsLock_. New connections go to the first connectionThreads_ of them.
    std::vector<platform::dispatch::Queue> connectionQueues_;
    // The cores the process may use, counted at start.
    std::size_t connectionThreads_ = 1;
    std::shared_ptr<AsyncSocket> asyncSocket_;
    std::optional<std::string> documentRoot_;
    std::shared_ptr<const DocumentRootDirectory> rootDirectory_;
    RequestHandlerFactory requestHandlerFactory_;
    std::optional<std::string> interface_;
    std::uint16_t port_ = 0;
    std::unique_ptr<platform::net::ServicePublisher> netService_;
    std::string domain_ = "local.";
    std::optional<std::string> type_;
    std::string name_;
    std::optional<TXTRecord> txtRecordDictionary_;
    std::vector<std::shared_ptr<HTTPConnection>> connections_;
    std::mutex connectionsLock_;
    std::vector<std::shared_ptr<WebSocket>> webSockets_;
    std::mutex webSocketsLock_;
    bool isRunning_ = false;
    // The most connections at once since memory was last given back.
    std::size_t connectionPeak_ = 0;
    static constexpr std::size_t kTrimAfterPeak = 32;
    platform::dispatch::DispatchTimer trimTimer_;
    platform::foundation::ScopedObserver connectionDeathObserver_;
    platform::foundation::ScopedObserver webSocketDeathObserver_;
};

} // namespace vx
