#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/core/HTTPRequestHandler.hpp"

#include <functional>

#include <memory>
#include <string>

namespace vx {

class HTTPServer;

// The document root held open, so that a request opens its file beneath it in one step. Shared by
// the connections of a server; follows the folder it opened if the path is later renamed.
class DocumentRootDirectory {
public:
    explicit DocumentRootDirectory(const std::string& path);
    ~DocumentRootDirectory();
    DocumentRootDirectory(const DocumentRootDirectory&) = delete;
    DocumentRootDirectory& operator=(const DocumentRootDirectory&) = delete;

    const std::string& path() const { return path_; }
    // -1 when the folder could not be opened.
    int fd() const { return fd_; }
    // Whether the path still names the folder held open (it may have been replaced).
    bool isCurrent() const;

private:
    std::string path_;
    int fd_ = -1;
};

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
               RequestHandlerFactory requestHandlerFactory = {},
               std::shared_ptr<const DocumentRootDirectory> rootDirectory = nullptr);

    // ".", ".." and repeated or trailing slashes resolved.
    static std::string standardizedRoot(const std::string& path);

    // Kept without owning it, so that live connections never keep a released server alive.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::string& documentRoot() const { return documentRoot_; }
    const platform::dispatch::Queue& queue() const { return queue_; }
    // The open root, when the server keeps one for this very root.
    const std::shared_ptr<const DocumentRootDirectory>& rootDirectory() const { return rootDirectory_; }
    std::unique_ptr<HTTPRequestHandler> makeRequestHandler() const {
        return requestHandlerFactory_ ? requestHandlerFactory_() : nullptr;
    }

private:
    std::weak_ptr<HTTPServer> server_;
    std::string documentRoot_;
    platform::dispatch::Queue queue_;
    RequestHandlerFactory requestHandlerFactory_;
    std::shared_ptr<const DocumentRootDirectory> rootDirectory_;
};

} // namespace vx
