#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/core/HTTPRequestHandler.hpp"

#include <functional>

#include <memory>
#include <string>

namespace vx {

class HTTPServer;

// What a connection needs from its server: the server, the folder of static files, the queue to
// run on and the maker of its request handler. Read-only once made.
class HTTPConfig {
public:
    // Makes the handler of one connection; empty, or a null handler, serves the document root only.
    using RequestHandlerFactory = std::function<std::unique_ptr<HTTPRequestHandler>()>;

    // Root and server as given, no queue.
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot);
    // The root is standardised (".", ".." and repeated or trailing slashes resolved).
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot, platform::dispatch::Queue queue,
               RequestHandlerFactory requestHandlerFactory = {});

    // Kept without owning it, so that live connections never keep a released server alive.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::string& documentRoot() const { return documentRoot_; }
    const platform::dispatch::Queue& queue() const { return queue_; }
    std::unique_ptr<HTTPRequestHandler> makeRequestHandler() const {
        return requestHandlerFactory_ ? requestHandlerFactory_() : nullptr;
    }

private:
    std::weak_ptr<HTTPServer> server_;
    std::string documentRoot_;
    platform::dispatch::Queue queue_;
    RequestHandlerFactory requestHandlerFactory_;
};

} // namespace vx
