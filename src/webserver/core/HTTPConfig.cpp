#include "webserver/core/HTTPConfig.hpp"

#include <filesystem>

namespace vx {

namespace {

std::string standardized(const std::string& path) {
    if (path.empty())
        return path;
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot)
    : server_(std::move(server)), documentRoot_(std::move(documentRoot)) {}

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::string documentRoot,
                       platform::dispatch::Queue queue, RequestHandlerFactory requestHandlerFactory)
    : server_(std::move(server)), documentRoot_(standardized(documentRoot)), queue_(std::move(queue)),
      requestHandlerFactory_(std::move(requestHandlerFactory)) {}

} // namespace vx
