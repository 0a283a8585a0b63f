#pragma once

#include "webserver/http/HTTPResponse.hpp"

#include <memory>
#include <string>

namespace vx {

// A regular file read from disk on demand, in pieces of what the connection asks for.
class HTTPFileResponse : public HTTPResponse {
public:
    // Null when the path is empty, cannot be examined or is not a regular file (a folder, a FIFO or
    // a device is never opened: opening a FIFO would block the connection queue).
    static std::unique_ptr<HTTPFileResponse> create(std::string filePath,
                                                    std::weak_ptr<HTTPResponseConnection> connection);
    // A regular file already open, of the length given: takes the descriptor. `filePath` only
    // names it in log lines.
    static std::unique_ptr<HTTPFileResponse>
    createWithDescriptor(int fd, std::uint64_t length, std::string filePath,
                         std::weak_ptr<HTTPResponseConnection> connection);
    ~HTTPFileResponse() override;

    HTTPFileResponse(const HTTPFileResponse&) = delete;
    HTTPFileResponse& operator=(const HTTPFileResponse&) = delete;

    const std::string& filePath() const { return filePath_; }
    // Tells the connection that this response gives up; every later read answers null.
    void abort();

    std::uint64_t contentLength() override { return fileLength_; }
    std::uint64_t offset() override { return fileOffset_; }
    void setOffset(std::uint64_t offset) override;
    ResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return fileOffset_ == fileLength_; }
    int fileDescriptor() override { return openFileIfNeeded() ? fileFD_ : -1; }

private:
    HTTPFileResponse(std::string filePath, std::uint64_t fileLength,
                     std::weak_ptr<HTTPResponseConnection> connection);
    bool openFileIfNeeded();

    std::weak_ptr<HTTPResponseConnection> connection_;
    int fileFD_ = -1;
    std::string filePath_;
    std::uint64_t fileLength_ = 0;
    std::uint64_t fileOffset_ = 0;
    bool aborted_ = false;
};

} // namespace vx
