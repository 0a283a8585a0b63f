#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/http/HTTPResponse.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace vx {

// A regular file read on a serial queue of its own ("HTTPAsyncFileResponse"), for files on slow
// storage: a read request answers null at once, and the connection is told when the piece is
// ready (responseHasAvailableData), then takes it with the next read request. One file read per
// connection request.
class HTTPAsyncFileResponse : public HTTPResponse,
                              public std::enable_shared_from_this<HTTPAsyncFileResponse> {
public:
    // Null when the path is empty, cannot be examined or is not a regular file.
    static std::shared_ptr<HTTPAsyncFileResponse> create(std::string filePath,
                                                         std::weak_ptr<HTTPResponseConnection> connection);
    ~HTTPAsyncFileResponse() override;

    HTTPAsyncFileResponse(const HTTPAsyncFileResponse&) = delete;
    HTTPAsyncFileResponse& operator=(const HTTPAsyncFileResponse&) = delete;

    const std::string& filePath() const { return filePath_; }
    bool isAsynchronous() const { return true; }
    // Tells the connection that this response gives up; every later read answers null.
    void abort();

    std::uint64_t contentLength() override { return fileLength_; }
    std::uint64_t offset() override { return fileOffset_; }
    void setOffset(std::uint64_t offset) override;
    ResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return fileOffset_ == fileLength_; }
    void connectionDidClose() override;

protected:
    struct FileFacts {
        std::uint64_t length = 0;
    };
    // Examines the path as create() does; logs and answers false when it cannot be served.
    static bool examine(const std::string& filePath, FileFacts& facts);
    HTTPAsyncFileResponse(std::string filePath, std::uint64_t fileLength,
                          std::weak_ptr<HTTPResponseConnection> connection);

    // Runs on the read queue after each successful read, with readBufferOffset_ bytes held in
    // readBuffer_. The base hands them all over.
    virtual void processReadBuffer();
    // From processReadBuffer: hands bytes to the connection and tells it they are there.
    void handOver(Bytes bytes);
    // From processReadBuffer: nothing could be handed over yet, read on (still one request).
    void readOnForTheSameRequest();
    bool wholeFileRead() const { return readOffset_ == fileLength_; }

    const std::uint64_t fileLength_;
    std::atomic<std::uint64_t> readOffset_{0};
    Bytes readBuffer_;                 // held bytes are [0, readBufferOffset_)
    std::size_t readBufferOffset_ = 0; // read queue only
    std::atomic<std::size_t> heldCount_{0};
    mutable std::mutex dataMutex_;
    ResponseData data_; // ready for the connection; guarded by dataMutex_

private:
    bool openFileIfNeeded();
    void readStep();
    void notifyAvailable();

    std::weak_ptr<HTTPResponseConnection> connection_; // read queue once open
    std::string filePath_;
    std::atomic<std::uint64_t> fileOffset_{0};
    std::atomic<bool> aborted_{false};
    int fileFD_ = -1;
    bool closed_ = false;      // read queue
    bool readPending_ = false; // read queue: a read is under way for the current request
    std::uint32_t readRequestLength_ = 0;
    platform::dispatch::Queue readQueue_;
};

} // namespace vx
