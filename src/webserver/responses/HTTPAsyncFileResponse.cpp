/*
 * Serves a regular file through a serial read queue of its own. create checks the path and takes
 * its length, and the first read or setOffset opens the file. Each readDataOfLength either returns
 * the piece readied by the last read or queues one pread, whose bytes pass through the overridable
 * processReadBuffer into data_ before the connection is told. fileOffset_ counts bytes taken by
 * the connection and readOffset_ bytes read from the file.
 */
#include "webserver/responses/HTTPAsyncFileResponse.hpp"

#include "webserver/http/HTTPLogging.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

constexpr int kAsyncFileResponseLogLevel = HS_LOG_FLAG_ERROR | HS_LOG_FLAG_WARN;
constexpr const char* kAsyncFileResponseLogName = "HTTPAsyncFileResponse";

// Every log call carries both the error and warning flags as its level, plus this file's location.
#define VX_ASYNC_LOG(flag, text) httpLog(kAsyncFileResponseLogLevel, flag, __FILE__, __func__, __LINE__, text)

} // namespace

bool HTTPAsyncFileResponse::examine(const std::string& filePath, FileFacts& facts) {
    if (filePath.empty()) {
        VX_ASYNC_LOG(HS_LOG_FLAG_WARN, std::string(kAsyncFileResponseLogName) + ": Init failed - Nil filePath");
        return false;
    }
    struct stat info {};
    if (::stat(filePath.c_str(), &info) != 0) {
        VX_ASYNC_LOG(HS_LOG_FLAG_WARN,
                     std::string(kAsyncFileResponseLogName) +
                         ": Init failed - Unable to get file attributes. filePath: " + filePath);
        return false;
    }
    // stat follows links, so a link to a regular file passes; other kinds of file fail without a
    // log entry.
    if (!S_ISREG(info.st_mode))
        return false;
    facts.length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::shared_ptr<HTTPAsyncFileResponse>
HTTPAsyncFileResponse::create(std::string filePath, std::weak_ptr<HTTPResponseConnection> connection) {
    FileFacts facts;
    if (!examine(filePath, facts))
        return nullptr;
    return std::shared_ptr<HTTPAsyncFileResponse>(
        new HTTPAsyncFileResponse(std::move(filePath), facts.length, std::move(connection)));
}

HTTPAsyncFileResponse::HTTPAsyncFileResponse(std::string filePath, std::uint64_t fileLength,
                                             std::weak_ptr<HTTPResponseConnection> connection)
    : fileLength_(fileLength), connection_(std::move(connection)), filePath_(std::move(filePath)) {}

HTTPAsyncFileResponse::~HTTPAsyncFileResponse() {
    if (fileFD_ >= 0)
        ::close(fileFD_);
}

void HTTPAsyncFileResponse::abort() {
    if (auto connection = connection_.lock())
        connection->responseDidAbort(this);
    aborted_ = true;
}

bool HTTPAsyncFileResponse::openFileIfNeeded() {
    if (aborted_)
        return false;
    // An existing queue marks the file as already opened.
    if (readQueue_)
        return true;
    // Non-blocking so that a path swapped for a FIFO after creation cannot stall a queue.
    int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // The opened descriptor is checked again, since the path may no longer name a regular file
    // after examine.
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        VX_ASYNC_LOG(HS_LOG_FLAG_ERROR,
                     std::string(kAsyncFileResponseLogName) + ": Unable to open file. filePath: " + filePath_);
        // Without telling the connection it would wait for data that never comes.
        abort();
        return false;
    }
    fileFD_ = fd;
    readQueue_ = platform::dispatch::DispatchQueue::create(kAsyncFileResponseLogName);
    return true;
}

void HTTPAsyncFileResponse::setOffset(std::uint64_t offset) {
    if (!openFileIfNeeded())
        return;
    // The reset runs on the serial read queue so it does not interleave with a readStep; any piece
    // readied for the old position is dropped afterwards.
    readQueue_->sync([&] {
        fileOffset_ = offset;
        readOffset_ = offset;
        readBufferOffset_ = 0;
        heldCount_ = 0;
    });
    std::lock_guard lock(dataMutex_);
    data_.reset();
}

ResponseData HTTPAsyncFileResponse::readDataOfLength(std::uint32_t length) {
    {
        std::lock_guard lock(dataMutex_);
        if (data_) {
            // Handing out a piece is what moves the offset that isDone compares with the file
            // length.
            fileOffset_ += data_->size();
            return std::move(data_);
        }
    }
    if (!openFileIfNeeded())
        return nullptr;
    std::weak_ptr<HTTPAsyncFileResponse> weak = weak_from_this();
    readQueue_->sync([&] {
        // The connection may ask again before the piece it asked for is ready; that read stands.
        if (readPending_ || closed_)
            return;
        readPending_ = true;
        // A length of 0 is raised to 1 so the read still moves the response on.
        readRequestLength_ = std::max<std::uint32_t>(length, 1);
        readQueue_->async([weak] {
            if (auto self = weak.lock())
                self->readStep();
        });
    });
    return nullptr;
}

void HTTPAsyncFileResponse::readOnForTheSameRequest() {
    // This runs on the read queue, called from processReadBuffer, so readPending_ is set directly.
    readPending_ = true;
    std::weak_ptr<HTTPAsyncFileResponse> weak = weak_from_this();
    readQueue_->async([weak] {
        if (auto self = weak.lock())
            self->readStep();
    });
}

void HTTPAsyncFileResponse::readStep() {
    if (closed_ || aborted_) {
        readPending_ = false;
        return;
    }
    // left is what the file still holds past readOffset_. A request of 4096 with 10 bytes held
    // reads 4086, and with 5000 held reads 4096; either amount is then clipped to left.
    const std::uint64_t left = fileLength_ > readOffset_ ? fileLength_ - readOffset_ : 0;
    // Held bytes (a template's pending placeholder) may already fill the request; read a full
    // request's worth more then, so that the response always moves on.
    std::size_t want =
        readRequestLength_ > readBufferOffset_ ? readRequestLength_ - readBufferOffset_ : readRequestLength_;
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
    readPending_ = false;
    // A read was asked for but nothing is left in the file, so no progress is possible and the
    // response aborts.
    if (want == 0) {
        VX_ASYNC_LOG(HS_LOG_FLAG_ERROR, std::string(kAsyncFileResponseLogName) + ": Read EOF on file(" + filePath_ + ")");
        abort();
        return;
    }
    try {
        // The buffer only ever grows, so later reads reuse its space.
        if (readBuffer_.size() < readBufferOffset_ + want)
            readBuffer_.resize(readBufferOffset_ + want);
    } catch (const std::bad_alloc&) {
        VX_ASYNC_LOG(HS_LOG_FLAG_ERROR, httpLogPrefix(kAsyncFileResponseLogName, this) + "Unable to allocate buffer");
        abort();
        return;
    }
    ssize_t n;
    do {
        // pread reads at readOffset_ without moving the descriptor's position.
        n = ::pread(fileFD_, readBuffer_.data() + readBufferOffset_, want, static_cast<off_t>(readOffset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        VX_ASYNC_LOG(HS_LOG_FLAG_ERROR, std::string(kAsyncFileResponseLogName) + ": Error(" + std::to_string(errno) +
                                            ") reading file(" + filePath_ + ")");
        abort();
        return;
    }
    // The file ended before the length taken at creation was reached.
    if (n == 0) {
        VX_ASYNC_LOG(HS_LOG_FLAG_ERROR, std::string(kAsyncFileResponseLogName) + ": Read EOF on file(" + filePath_ + ")");
        abort();
        return;
    }
    // Held bytes are counted before the file counts as read, so isDone() never sees both at rest.
    readBufferOffset_ += static_cast<std::size_t>(n);
    heldCount_ = readBufferOffset_;
    readOffset_ += static_cast<std::uint64_t>(n);
    processReadBuffer();
}

void HTTPAsyncFileResponse::processReadBuffer() {
    Bytes piece(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(readBufferOffset_));
    readBufferOffset_ = 0;
    handOver(std::move(piece));
}

void HTTPAsyncFileResponse::handOver(Bytes bytes) {
    {
        std::lock_guard lock(dataMutex_);
        data_ = std::make_shared<const Bytes>(std::move(bytes));
        // heldCount_ changes under the same lock as data_, so a subclass's isDone sees both
        // together.
        heldCount_ = readBufferOffset_;
    }
    // The connection is told after the lock is released, so it can call readDataOfLength from the
    // notification without blocking on dataMutex_.
    notifyAvailable();
}

void HTTPAsyncFileResponse::notifyAvailable() {
    if (auto connection = connection_.lock())
        connection->responseHasAvailableData(this);
}

void HTTPAsyncFileResponse::connectionDidClose() {
    // A response that was never opened has no queue, descriptor or pending read to stop.
    if (!readQueue_)
        return;
    // This runs on the read queue so the descriptor is not closed under a running pread; closed_
    // makes later requests and queued steps stop.
    readQueue_->sync([&] {
        connection_.reset();
        closed_ = true;
        if (fileFD_ >= 0) {
            ::close(fileFD_);
            fileFD_ = -1;
        }
    });
}

} // namespace vx
