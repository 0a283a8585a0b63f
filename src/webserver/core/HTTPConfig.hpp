#pragma once

#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <string>

namespace vx {

class HTTPServer;

// What a connection needs from its server: the server, the folder of static files and the queue
// to run on. Read-only once made.
class HTTPConfig {
public:
    // Root and server as given, no queue.
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot);
    // The root is standardised (".", ".." and repeated or trailing slashes resolved).
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot, platform::dispatch::Queue queue);

    // Kept without owning it, so that live connections never keep a released server alive.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::string& documentRoot() const { return documentRoot_; }
    const platform::dispatch::Queue& queue() const { return queue_; }

private:
    std::weak_ptr<HTTPServer> server_;
    std::string documentRoot_;
    platform::dispatch::Queue queue_;
};

} // namespace vx
