#pragma once

#include "webserver/socket/SocketData.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace vx {

struct AsyncSocketTLSSettings;

// The TLS marker: queued on both the read and the write queue; reaching both heads starts TLS.
struct AsyncSpecialPacket {
    std::shared_ptr<const AsyncSocketTLSSettings> tlsSettings;
};

// One queued read: read whatever is there, an exact length, or up to a terminator.
class AsyncReadPacket {
public:
    AsyncReadPacket(std::shared_ptr<Bytes> buffer, std::size_t startOffset, std::size_t maxLength,
                    double timeout, std::size_t readLength, std::optional<Bytes> terminator, long tag);

    std::shared_ptr<Bytes> buffer;
    std::size_t startOffset;
    std::size_t bytesDone = 0;
    std::size_t maxLength; // 0: none
    double timeout;        // negative: none
    std::size_t readLength;
    std::optional<Bytes> term;
    bool bufferOwner;
    std::size_t originalBufferLength;
    long tag;
    std::shared_ptr<const AsyncSpecialPacket> special; // set on the TLS marker only
    // A term read that also ends just after a line feed with no carriage return before it, so
    // that a reader of CR LF lines learns of a bare LF at once instead of waiting for a terminator
    // that will never come.
    bool stopAtBareLineFeed = false;
    // A term read that hands over what it has when it reaches maxLength without the terminator,
    // rather than closing with an error, so that the reader can answer before closing.
    bool completeAtMaximum = false;

    bool isTermRead() const { return term.has_value(); }

    // Made ready for another term read into a buffer of its own, as a packet made so would be: the
    // terminator's storage is kept, and so is the buffer's while nothing else holds that.
    void reuseForTermRead(std::size_t maximum, double seconds, const Bytes& terminator, long aTag);
    // Buffers up to this size are kept for the next read.
    static constexpr std::size_t KeptBufferCapacity = 64 << 10;

    // Free bytes after startOffset + bytesDone.
    std::size_t freeSpace() const;
    std::uint8_t* writePointer() { return buffer->data() + startOffset + bytesDone; }

    void ensureCapacityForAdditionalDataOfLength(std::size_t length);
    std::size_t readLengthForNonTermWithHint(std::size_t bytesAvailable) const;
    std::size_t readLengthForTermWithHint(std::size_t bytesAvailable, bool* shouldPreBuffer) const;
    // How many bytes of the pre-buffer this read takes; the terminator may start in the bytes
    // already stored and end in the pre-buffer.
    std::size_t readLengthForTermWithPreBuffer(const std::uint8_t* preBuffer, std::size_t preBufferLength,
                                               bool* found) const;
    // After numBytes were read straight into the buffer: how many of them follow the terminator's
    // end, or -1 when the terminator is not there.
    ssize_t searchForTermAfterPreBuffering(ssize_t numBytes) const;
};

// One queued write; the bytes are shared with the caller.
class AsyncWritePacket {
public:
    AsyncWritePacket(std::shared_ptr<const Bytes> buffer, double timeout, long tag)
        : buffer(std::move(buffer)), timeout(timeout), tag(tag) {}

    // Bytes of an open regular file, sent by the kernel straight from the page cache.
    AsyncWritePacket(std::shared_ptr<const void> fileOwner, int fileFD, std::uint64_t fileOffset,
                     std::uint64_t fileLength, double timeout, long tag)
        : timeout(timeout), tag(tag), fileOwner(std::move(fileOwner)), fileFD(fileFD), fileOffset(fileOffset),
          fileLength(fileLength) {}

    bool isFile() const { return fileFD >= 0; }
    std::uint64_t length() const { return isFile() ? fileLength : buffer->size(); }

    std::shared_ptr<const Bytes> buffer;
    std::uint64_t bytesDone = 0;
    double timeout;
    long tag;
    std::shared_ptr<const AsyncSpecialPacket> special; // set on the TLS marker only
    std::shared_ptr<const void> fileOwner;             // keeps fileFD open until the write ends
    int fileFD = -1;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
};

} // namespace vx
