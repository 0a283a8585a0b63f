#pragma once

#include "webserver/http/HTTPResponse.hpp"

#include <memory>
#include <string>

namespace vx {

// A 302 answer whose "Location" is the path as given, with an empty body.
class HTTPRedirectResponse : public HTTPResponse {
public:
    // Null when the path holds a line break or NUL, which would end the header field early and let
    // the rest of the path be read as further header lines.
    static std::unique_ptr<HTTPRedirectResponse> create(std::string path);

    const std::string& redirectPath() const { return redirectPath_; }

    std::int32_t status() override { return 302; }
    std::map<std::string, std::string> httpHeaders() override { return {{"Location", redirectPath_}}; }
    std::uint64_t contentLength() override { return 0; }
    std::uint64_t offset() override { return 0; }
    void setOffset(std::uint64_t) override {}
    ResponseData readDataOfLength(std::uint32_t) override { return nullptr; }
    bool isDone() override { return true; }

private:
    explicit HTTPRedirectResponse(std::string path) : redirectPath_(std::move(path)) {}
    std::string redirectPath_;
};

} // namespace vx
