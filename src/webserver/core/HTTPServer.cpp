/*
 * Accepts connections, hands each one to an HTTPConnection on one of a few connection queues, and
 * tracks live connections and web sockets until their death notifications remove them.
 * Configuration lives on serverQueue_: getters read it synchronously there, setters queue their
 * change there, and config() gives each new connection a snapshot of it. start opens the listening
 * socket and, when a type is set, publishes the service by DNS-SD; stop undoes both and, unless
 * told to keep them, stops every connection and web socket. connections_ and connectionThreads_
 * share connectionsLock_, and webSockets_ has webSocketsLock_, rather than living on serverQueue_.
 */
#include "webserver/core/HTTPServer.hpp"

#include "platform/net/ServicePublisher.hpp"
#include "webserver/core/WebSocket.hpp"
#include "webserver/http/HTTPLogging.hpp"

#include <algorithm>
#include <malloc.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace vx {

namespace {

constexpr int kServerLogLevel = HS_LOG_FLAG_ERROR | HS_LOG_FLAG_WARN | HS_LOG_FLAG_INFO;
constexpr const char* kServerLogName = "HTTPServer";

// Passes the caller's file, function and line along with the text, under this file's mask.
#define VX_SERVER_LOG(flag, text) httpLog(kServerLogLevel, flag, __FILE__, __func__, __LINE__, text)

// The cores this process may run on: its affinity (the main thread's), as taskset or a container
// sets it.
std::size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs in the process's affinity mask; if that call fails, the hardware count is
    // used, and either way the result is at least 1.
    if (::sched_getaffinity(::getpid(), sizeof set, &set) == 0)
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

platform::dispatch::Queue newConnectionQueue() {
    // Each request is a run of tasks queued onto its connection's queue one after another: on a
    // thread of its own they run back to back, without a pool thread woken for each.
    return platform::dispatch::DispatchQueue::createWithOwnThread("HTTPConnection");
}

} // namespace

std::shared_ptr<HTTPServer> HTTPServer::create() {
    std::shared_ptr<HTTPServer> server(new HTTPServer());
    // weak_from_this works only once a shared_ptr owns the server, so the socket is made here
    // rather than in the constructor.
    server->asyncSocket_ = AsyncSocket::create(server->weak_from_this(), server->serverQueue_);
    std::weak_ptr<HTTPServer> weak = server;
    // The observers hold only a weak pointer: they are members of the server, so a strong capture
    // would keep it alive for ever.
    server->connectionDeathObserver_ = platform::foundation::ScopedObserver(
        std::string(HTTPConnection::HTTPConnectionDidDieNotification), nullptr,
        [weak](const platform::foundation::Notification& notification) {
            if (auto self = weak.lock())
                self->connectionDidDie(notification);
        });
    server->webSocketDeathObserver_ =
        platform::foundation::ScopedObserver(std::string(WebSocket::WebSocketDidDieNotification), nullptr,
                                             [weak](const platform::foundation::Notification& notification) {
                                                 if (auto self = weak.lock())
                                                     self->webSocketDidDie(notification);
                                             });
    return server;
}

// Starts with one connection queue; newSocketQueueForConnectionFromAddress adds more up to
// connectionThreads_. trimTimer_ runs on serverQueue_.
HTTPServer::HTTPServer()
    : serverQueue_(platform::dispatch::DispatchQueue::create("HTTPServer")),
      connectionQueues_{newConnectionQueue()}, trimTimer_(serverQueue_) {}

HTTPServer::~HTTPServer() {
    // The observers are dropped before stop(), and the socket's delegate is cleared only after
    // stop() has disconnected it.
    connectionDeathObserver_.reset();
    webSocketDeathObserver_.reset();
    stop();
    if (asyncSocket_)
        asyncSocket_->synchronouslySetDelegate(std::weak_ptr<AsyncSocketDelegate>(), nullptr);
}

// Configuration.

std::optional<std::string> HTTPServer::documentRoot() {
    // Getters capture this by reference, since syncValue waits for the task to finish.
    return serverQueue_->syncValue([this] { return documentRoot_; });
}

void HTTPServer::setDocumentRoot(std::optional<std::string> documentRoot) {
    // Setters return before the change lands and capture shared_from_this, which keeps the server
    // alive until then and requires it to be owned by a shared_ptr, as create arranges.
    serverQueue_->async(
        [self = shared_from_this(), value = std::move(documentRoot)] { self->documentRoot_ = value; });
}

void HTTPServer::setRequestHandlerFactory(RequestHandlerFactory factory) {
    serverQueue_->async(
        [self = shared_from_this(), value = std::move(factory)] { self->requestHandlerFactory_ = value; });
}

std::optional<std::string> HTTPServer::interface() {
    return serverQueue_->syncValue([this] { return interface_; });
}

void HTTPServer::setInterface(std::optional<std::string> interface) {
    serverQueue_->async(
        [self = shared_from_this(), value = std::move(interface)] { self->interface_ = value; });
}

std::uint16_t HTTPServer::port() {
    return serverQueue_->syncValue([this] { return port_; });
}

void HTTPServer::setPort(std::uint16_t port) {
    serverQueue_->async([self = shared_from_this(), port] { self->port_ = port; });
}

std::string HTTPServer::domain() {
    return serverQueue_->syncValue([this] { return domain_; });
}

void HTTPServer::setDomain(std::string domain) {
    serverQueue_->async([self = shared_from_this(), value = std::move(domain)] { self->domain_ = value; });
}

std::string HTTPServer::name() {
    return serverQueue_->syncValue([this] { return name_; });
}

void HTTPServer::setName(std::string name) {
    serverQueue_->async([self = shared_from_this(), value = std::move(name)] { self->name_ = value; });
}

std::optional<std::string> HTTPServer::type() {
    return serverQueue_->syncValue([this] { return type_; });
}

void HTTPServer::setType(std::optional<std::string> type) {
    serverQueue_->async([self = shared_from_this(), value = std::move(type)] { self->type_ = value; });
}

std::optional<HTTPServer::TXTRecord> HTTPServer::TXTRecordDictionary() {
    return serverQueue_->syncValue([this] { return txtRecordDictionary_; });
}

void HTTPServer::setTXTRecordDictionary(std::optional<TXTRecord> txtRecord) {
    serverQueue_->async([self = shared_from_this(), value = std::move(txtRecord)] {
        self->txtRecordDictionary_ = value;
        // A running publication gets the new record at once; otherwise it is used at the next
        // publishBonjour.
        if (self->netService_)
            self->netService_->setTXTRecord(value);
    });
}

std::uint16_t HTTPServer::listeningPort() {
    // 0 while not running, whatever port_ holds.
    return serverQueue_->syncValue(
        [this]() -> std::uint16_t { return isRunning_ ? asyncSocket_->localPort() : std::uint16_t(0); });
}

std::optional<std::string> HTTPServer::publishedName() {
    return serverQueue_->syncValue([this]() -> std::optional<std::string> {
        return netService_ ? netService_->publishedName() : std::nullopt;
    });
}

bool HTTPServer::isRunning() {
    return serverQueue_->syncValue([this] { return isRunning_; });
}

std::shared_ptr<HTTPConfig> HTTPServer::config(platform::dispatch::Queue queue) {
    return serverQueue_->syncValue([this, &queue] {
        // Opened once for all connections, again when the root changes or is replaced.
        const std::string root = documentRoot_.value_or(std::string());
        const std::string standard = HTTPConfig::standardizedRoot(root);
        // The root is reopened only when the standardized path differs or isCurrent reports it
        // stale; otherwise every connection shares one DocumentRootDirectory.
        if (!rootDirectory_ || rootDirectory_->path() != standard || !rootDirectory_->isCurrent())
            rootDirectory_ = std::make_shared<const DocumentRootDirectory>(standard);
        // Each connection gets its own HTTPConfig with its own queue, but with the handler factory
        // and root directory current at this moment.
        return std::make_shared<HTTPConfig>(weak_from_this(), root, std::move(queue), requestHandlerFactory_,
                                            rootDirectory_);
    });
}

// Lifecycle.

bool HTTPServer::start(platform::foundation::Error* error) {
    // The error is copied out of the queue task and written only if the caller gave a place for
    // it.
    std::optional<platform::foundation::Error> failure;
    const bool success = serverQueue_->syncValue([&] {
        platform::foundation::Error acceptError;
        const bool ok =
            asyncSocket_->acceptOnInterface(interface_.value_or(std::string()), port_, &acceptError);
        if (ok) {
            VX_SERVER_LOG(HS_LOG_FLAG_INFO, std::string(kServerLogName) + ": Started HTTP server on port " +
                                                std::to_string(asyncSocket_->localPort()));
            isRunning_ = true;
            {
                std::lock_guard lock(connectionsLock_);
                // Set under connectionsLock_ because the accept path reads it under that lock; it
                // follows the cores usable at each start.
                connectionThreads_ = usableCores();
            }
            // Published after the socket is listening, with the port it actually got.
            publishBonjour();
        } else {
            VX_SERVER_LOG(HS_LOG_FLAG_ERROR, std::string(kServerLogName) + ": Failed to start HTTP Server: " +
                                                 acceptError.localizedDescription());
            failure = acceptError;
        }
        return ok;
    });
    if (error && failure)
        *error = *failure;
    return success;
}

void HTTPServer::stop(bool keepExistingConnections) {
    serverQueue_->sync([&] {
        unpublishBonjour();
        asyncSocket_->disconnect();
        isRunning_ = false;
        if (keepExistingConnections)
            return;
        // The lists are swapped out under their locks and stopped outside them; a death
        // notification arriving later finds nothing to remove.
        std::vector<std::shared_ptr<HTTPConnection>> stopping;
        {
            std::lock_guard lock(connectionsLock_);
            stopping.swap(connections_);
        }
        // Each stop only schedules the disconnect on the connection queue.
        for (auto& connection : stopping)
            connection->stop();
        std::vector<std::shared_ptr<WebSocket>> stoppingWebSockets;
        {
            std::lock_guard lock(webSocketsLock_);
            stoppingWebSockets.swap(webSockets_);
        }
        for (auto& ws : stoppingWebSockets)
            ws->stop();
    });
}

std::size_t HTTPServer::numberOfHTTPConnections() {
    std::lock_guard lock(connectionsLock_);
    return connections_.size();
}

std::size_t HTTPServer::numberOfWebSocketConnections() {
    std::lock_guard lock(webSocketsLock_);
    return webSockets_.size();
}

void HTTPServer::addWebSocket(std::shared_ptr<WebSocket> ws) {
    std::lock_guard lock(webSocketsLock_);
    webSockets_.push_back(std::move(ws));
}

platform::dispatch::Queue HTTPServer::newSocketQueueForConnectionFromAddress(const Bytes&, AsyncSocket&) {
    std::lock_guard lock(connectionsLock_);
    // Started again on fewer cores: the queues beyond them take no new connections.
    std::vector<std::size_t> load(std::min(connectionQueues_.size(), connectionThreads_), 0);
    for (const auto& connection : connections_)
        for (std::size_t i = 0; i < load.size(); ++i)
            if (connection->connectionQueue() == connectionQueues_[i])
                ++load[i];
    const auto least = std::min_element(load.begin(), load.end());
    if ((least == load.end() || *least > 0) && connectionQueues_.size() < connectionThreads_) {
        connectionQueues_.push_back(newConnectionQueue());
        return connectionQueues_.back();
    }
    return connectionQueues_[static_cast<std::size_t>(least - load.begin())];
}

void HTTPServer::socketDidAcceptNewSocket(AsyncSocket&, const std::shared_ptr<AsyncSocket>& newSocket) {
    // config is taken per connection, with the queue its socket runs on. The connection is listed
    // before start, so a death notification raised during start finds it.
    auto connection = std::make_shared<HTTPConnection>(newSocket, config(newSocket->socketQueue()));
    {
        std::lock_guard lock(connectionsLock_);
        connections_.push_back(connection);
        // The most connections seen since the last trim; connectionDidDie measures the ebb against
        // it.
        connectionPeak_ = std::max(connectionPeak_, connections_.size());
    }
    connection->start();
}

void HTTPServer::connectionDidDie(const platform::foundation::Notification& notification) {
    std::shared_ptr<HTTPConnection> removed;
    {
        std::lock_guard lock(connectionsLock_);
        // Matched by pointer identity with the notification's object; one not in the list, such as
        // one already swapped out by stop, is ignored.
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const auto& c) { return c.get() == notification.object; });
        if (it == connections_.end())
            return;
        removed = std::move(*it);
        connections_.erase(it);
        // The buffers of a burst of connections stay with the allocator once they end (its heap
        // only shrinks from the top): when most of a large burst is gone, what is free goes back
        // to the system, a second later so that one trim serves the whole ebb.
        if (connectionPeak_ >= kTrimAfterPeak && connections_.size() <= connectionPeak_ / 4) {
            // Example: after a peak of 400, if that is at least kTrimAfterPeak, a trim is
            // scheduled once 100 remain, and the peak drops to 100, so the next trim needs a new
            // burst.
            connectionPeak_ = connections_.size();
            // The timer belongs to serverQueue_, so it is scheduled from there; the weak capture
            // lets a server already gone skip it.
            serverQueue_->async([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->trimTimer_.schedule(1.0, [] { ::malloc_trim(0); });
            });
        }
    }
    // `removed` is released here, outside the lock.
}

void HTTPServer::webSocketDidDie(const platform::foundation::Notification& notification) {
    std::shared_ptr<WebSocket> removed;
    {
        std::lock_guard lock(webSocketsLock_);
        auto it = std::find_if(webSockets_.begin(), webSockets_.end(),
                               [&](const auto& ws) { return ws.get() == notification.object; });
        if (it == webSockets_.end())
            return;
        // As in connectionDidDie, the web socket is released only after the lock is dropped.
        removed = std::move(*it);
        webSockets_.erase(it);
    }
}

// DNS-SD.

void HTTPServer::publishBonjour() {
    // Without a service type nothing is published.
    if (!type_)
        return;
    netService_ = std::make_unique<platform::net::ServicePublisher>();
    // Copied for the failure callback, which may run after these members change.
    const std::string domain = domain_, type = *type_, name = name_;
    netService_->publish(
        type, domain, name, asyncSocket_->localPort(), txtRecordDictionary_,
        [](const platform::net::ServicePublisher::Service& service) {
            VX_SERVER_LOG(HS_LOG_FLAG_INFO, "Bonjour Service Published: domain(" + service.domain +
                                                ") type(" + service.type + ") name(" + service.name + ")");
        },
        [domain, type, name](const platform::foundation::Error& error) {
            VX_SERVER_LOG(HS_LOG_FLAG_WARN, "Failed to Publish Service: domain(" + domain + ") type(" + type +
                                                ") name(" + name + ") - " + error.localizedDescription());
        });
}

void HTTPServer::unpublishBonjour() {
    if (!netService_)
        return;
    netService_->stop();
    netService_.reset();
}

void HTTPServer::republishBonjour() {
    // Queued on serverQueue_ like every other use of netService_, so the new publication takes the
    // name, type, domain and record current when it runs.
    serverQueue_->async([self = shared_from_this()] {
        self->unpublishBonjour();
        self->publishBonjour();
    });
}

} // namespace vx
