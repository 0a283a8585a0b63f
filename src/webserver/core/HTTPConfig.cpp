/*
 * Standardises the document root path, holds the root folder open as an O_PATH descriptor, and
 * builds the read-only settings of a connection.
 */
#include "webserver/core/HTTPConfig.hpp"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

std::string HTTPConfig::standardizedRoot(const std::string& path) {
    if (path.empty())
        return path;
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // Strips trailing slashes but keeps a lone "/": "/srv//www/./" normalises to "/srv/www/" and
    // ends as "/srv/www".
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

DocumentRootDirectory::DocumentRootDirectory(const std::string& path)
    : path_(path), fd_(path.empty() ? -1 : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

DocumentRootDirectory::~DocumentRootDirectory() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool DocumentRootDirectory::isCurrent() const {
    struct stat held {};
    struct stat named {};
    // The same device and inode mean the path still names the folder held open.
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot)
    : server_(std::move(server)), documentRoot_(std::move(documentRoot)) {}

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot,
                       platform::dispatch::Queue queue, RequestHandlerFactory requestHandlerFactory,
                       std::shared_ptr<const DocumentRootDirectory> rootDirectory)
    : server_(std::move(server)), documentRoot_(standardizedRoot(documentRoot)), queue_(std::move(queue)),
      requestHandlerFactory_(std::move(requestHandlerFactory)), rootDirectory_(std::move(rootDirectory)) {
    // A shared root opened for another path after standardising is dropped, so rootDirectory() is
    // either null or matches documentRoot().
    if (rootDirectory_ && rootDirectory_->path() != documentRoot_)
        rootDirectory_.reset();
}

} // namespace vx
