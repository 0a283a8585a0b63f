/*
 * Serves a regular file as a response body, opened lazily and read in pieces at an explicit
 * position. create checks the path with stat and records the size, and createWithDescriptor takes
 * an open descriptor and its length instead. The first setOffset, readDataOfLength or
 * fileDescriptor call opens the file if needed. Any failure to open or read calls abort, which
 * tells the connection and makes every later read answer null and fileDescriptor answer -1. The
 * destructor closes whatever descriptor the response holds.
 */
#include "webserver/responses/HTTPFileResponse.hpp"

#include "webserver/http/HTTPLogging.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// The level passed with every log line from this file; it combines the error and warning flags.
constexpr int kFileResponseLogLevel = HS_LOG_FLAG_ERROR | HS_LOG_FLAG_WARN;
constexpr const char* kFileResponseLogName = "HTTPFileResponse";

// Adds the call site's file, function and line to each message.
#define VX_FILE_LOG(flag, text) httpLog(kFileResponseLogLevel, flag, __FILE__, __func__, __LINE__, text)

} // namespace

std::unique_ptr<HTTPFileResponse> HTTPFileResponse::create(std::string filePath,
                                                           std::weak_ptr<HTTPResponseConnection> connection) {
    // An empty path is refused with a warning before any system call is made.
    if (filePath.empty()) {
        VX_FILE_LOG(HS_LOG_FLAG_WARN, std::string(kFileResponseLogName) + ": Init failed - Nil filePath");
        return nullptr;
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes and its target's size is
    // recorded.
    if (::stat(filePath.c_str(), &info) != 0) {
        VX_FILE_LOG(HS_LOG_FLAG_WARN,
                    std::string(kFileResponseLogName) +
                        ": Init failed - Unable to get file attributes. filePath: " + filePath);
        return nullptr;
    }
    // A folder, FIFO or device is refused without a log line.
    if (!S_ISREG(info.st_mode))
        return nullptr;
    // The size is fixed here. A file that later grows is still cut at this length, and one that
    // shrinks makes pread hit end of file, which aborts.
    return std::unique_ptr<HTTPFileResponse>(new HTTPFileResponse(
        std::move(filePath), static_cast<std::uint64_t>(info.st_size), std::move(connection)));
}

std::unique_ptr<HTTPFileResponse>
HTTPFileResponse::createWithDescriptor(int fd, std::uint64_t length, std::string filePath,
                                       std::weak_ptr<HTTPResponseConnection> connection) {
    std::unique_ptr<HTTPFileResponse> response(
        new HTTPFileResponse(std::move(filePath), length, std::move(connection)));
    // The response owns the descriptor from here on and the destructor closes it. Because fileFD_
    // is already set, openFileIfNeeded returns true at once and the path is never opened.
    response->fileFD_ = fd;
    return response;
}

HTTPFileResponse::HTTPFileResponse(std::string filePath, std::uint64_t fileLength,
                                   std::weak_ptr<HTTPResponseConnection> connection)
    : connection_(std::move(connection)), filePath_(std::move(filePath)), fileLength_(fileLength) {}

HTTPFileResponse::~HTTPFileResponse() {
    if (fileFD_ >= 0)
        ::close(fileFD_);
}

// When the connection is already gone, only the flag is set.
void HTTPFileResponse::abort() {
    if (auto connection = connection_.lock())
        connection->responseDidAbort(this);
    aborted_ = true;
}

bool HTTPFileResponse::openFileIfNeeded() {
    if (aborted_)
        return false;
    if (fileFD_ >= 0)
        return true;
    // Non-blocking so that a path swapped for a FIFO after creation cannot stall the queue.
    fileFD_ = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // The regular-file test is repeated on the open descriptor, because the path may have changed
    // since create ran stat on it.
    if (fileFD_ >= 0 && (::fstat(fileFD_, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fileFD_);
        fileFD_ = -1;
    }
    // Covers both a failed open and a descriptor closed by the test above.
    if (fileFD_ < 0) {
        VX_FILE_LOG(HS_LOG_FLAG_ERROR, httpLogPrefix(kFileResponseLogName, this) +
                                           "Unable to open file. filePath: " + filePath_);
        abort();
        return false;
    }
    return true;
}

// The offset is not checked against the length: one past the end makes the next read return an
// empty buffer.
void HTTPFileResponse::setOffset(std::uint64_t offset) {
    if (!openFileIfNeeded())
        return;
    // Reads give their offset (regular files only): no seek per answer.
    fileOffset_ = offset;
}

ResponseData HTTPFileResponse::readDataOfLength(std::uint32_t length) {
    if (!openFileIfNeeded())
        return nullptr;
    // Example: a length of 100 asked at offset 950 of a 1000-byte file leaves 50, so 50 bytes are
    // read.
    const std::uint64_t left = fileLength_ > fileOffset_ ? fileLength_ - fileOffset_ : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
    // At the end the answer is an empty buffer rather than null, because null is returned only
    // after a failure.
    if (wanted == 0)
        return std::make_shared<const Bytes>();
    auto data = std::make_shared<Bytes>(wanted);
    ssize_t n;
    do {
        // A read cut short by a signal is retried; pread leaves the descriptor's own position
        // unchanged.
        n = ::pread(fileFD_, data->data(), wanted, static_cast<off_t>(fileOffset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        VX_FILE_LOG(HS_LOG_FLAG_ERROR, std::string(kFileResponseLogName) + ": Error(" +
                                           std::to_string(errno) + ") reading file(" + filePath_ + ")");
        abort();
        return nullptr;
    }
    // Reading nothing before fileLength_ means the file is now shorter than recorded, so this is
    // treated as a failure.
    if (n == 0) {
        VX_FILE_LOG(HS_LOG_FLAG_ERROR,
                    std::string(kFileResponseLogName) + ": Read EOF on file(" + filePath_ + ")");
        abort();
        return nullptr;
    }
    // A short read advances the offset only by what arrived and trims the buffer to it; the next
    // call continues from there.
    fileOffset_ += static_cast<std::uint64_t>(n);
    data->resize(static_cast<std::size_t>(n));
    return data;
}

} // namespace vx
