/*
 * Queues read requests and serves them on the socket queue, first from the pre-buffer and then
 * from the descriptor. Each public read call checks its arguments and builds an AsyncReadPacket.
 * queueRead appends it to readQueue_, but only while the socket has started and new reads are
 * allowed. maybeDequeueRead makes the front packet current, arms its timer and runs doReadData.
 * doReadData then completes the read, reports partial progress, or resumes the read source to wait
 * for more bytes. A TLS marker packet instead sets startingReadTLS and hands over to
 * maybeStartTLS, and a timeout pauses reads while the delegate is asked for an extension.
 */
#include "webserver/socket/AsyncReadPacket.hpp"
#include "webserver/socket/AsyncSocket.hpp"
#include "webserver/socket/AsyncSocketInternal.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace vx {

using namespace socketflags;

// Queueing

void AsyncSocket::readDataWithTimeout(double timeout, long tag) {
    // A maxLength of 0 puts no cap on the read: maximumReached in doReadData only applies when
    // maxLength is above 0.
    readDataWithTimeout(timeout, nullptr, 0, 0, tag);
}

void AsyncSocket::readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, std::size_t offset,
                                      long tag) {
    readDataWithTimeout(timeout, std::move(buffer), offset, 0, tag);
}

void AsyncSocket::readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, std::size_t offset,
                                      std::size_t maxLength, long tag) {
    // An offset past the end of the given buffer drops the request silently: no packet is queued
    // and the delegate is never told.
    if (buffer && offset > buffer->size())
        return;
    queueRead(std::make_shared<AsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0,
                                                std::nullopt, tag));
}

void AsyncSocket::readDataToLength(std::size_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void AsyncSocket::readDataToLength(std::size_t length, double timeout, std::shared_ptr<Bytes> buffer,
                                   std::size_t offset, long tag) {
    // A zero length, or an offset past the buffer's end, is ignored without any notice.
    if (length == 0 || (buffer && offset > buffer->size()))
        return;
    queueRead(
        std::make_shared<AsyncReadPacket>(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag));
}

void AsyncSocket::readDataToData(const Bytes& data, double timeout, long tag) {
    readDataToData(data, timeout, nullptr, 0, 0, tag);
}

void AsyncSocket::readDataToData(const Bytes& data, double timeout, std::shared_ptr<Bytes> buffer,
                                 std::size_t offset, long tag) {
    readDataToData(data, timeout, std::move(buffer), offset, 0, tag);
}

void AsyncSocket::readDataToData(const Bytes& data, double timeout, std::size_t maxLength, long tag) {
    readDataToData(data, timeout, nullptr, 0, maxLength, tag);
}

void AsyncSocket::readDataToData(const Bytes& data, double timeout, std::shared_ptr<Bytes> buffer,
                                 std::size_t offset, std::size_t maxLength, long tag) {
    // An empty terminator is refused, and so is a terminator that could never fit under maxLength.
    // Example: maxLength 1 with CRLFData (2 bytes) is dropped, but maxLength 2 is accepted.
    if (data.empty() || (buffer && offset > buffer->size()) || (maxLength > 0 && maxLength < data.size()))
        return;
    queueRead(std::make_shared<AsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, data, tag));
}

void AsyncSocket::readDataToDataOrBareLineFeed(const Bytes& data, double timeout, std::size_t maxLength,
                                               long tag) {
    if (data.empty() || (maxLength > 0 && maxLength < data.size()))
        return;
    std::shared_ptr<AsyncReadPacket> packet;
    // The spare packet is reused only on the socket queue, where completeCurrentRead sets it, and
    // only when the socket holds its last reference, so nothing else can still see the packet
    // being rewritten.
    if (spareReadPacket_ && onSocketQueue() && spareReadPacket_.use_count() == 1) {
        packet = std::move(spareReadPacket_);
        packet->reuseForTermRead(maxLength, timeout, data, tag);
    } else {
        packet = std::make_shared<AsyncReadPacket>(nullptr, 0, maxLength, timeout, 0, data, tag);
    }
    // Both paths set these flags after building or reusing the packet. completeAtMaximum makes
    // reaching maxLength finish the read rather than fail it with readMaxedOutError in doReadData.
    packet->stopAtBareLineFeed = true;
    packet->completeAtMaximum = true;
    queueRead(std::move(packet));
}

void AsyncSocket::queueRead(std::shared_ptr<AsyncReadPacket> packet) {
    // Runs inline when already on the socket queue, otherwise hops there. A packet that arrives
    // before the socket has started, or after forbidNewReadsWrites, is discarded without notice.
    enqueueOnQueue([packet = std::move(packet)](AsyncSocket& self) mutable {
        if ((self.flags_ & socketStarted) && !(self.flags_ & forbidNewReadsWrites)) {
            self.readQueue_.push_back(std::move(packet));
            self.maybeDequeueRead();
        }
    });
}

// Function-local statics are built once, with thread-safe initialisation, on first use. The
// returned references stay valid for the program's life.
const Bytes& AsyncSocket::CRLFData() {
    static const Bytes data{'\r', '\n'};
    return data;
}

const Bytes& AsyncSocket::CRData() {
    static const Bytes data{'\r'};
    return data;
}

const Bytes& AsyncSocket::LFData() {
    static const Bytes data{'\n'};
    return data;
}

const Bytes& AsyncSocket::ZeroData() {
    static const Bytes data{0};
    return data;
}

// Dequeueing and reading

void AsyncSocket::maybeDequeueRead() {
    // Only one read is current at a time, and none starts before the socket is connected. This is
    // called again when a read completes or the TLS handshake ends.
    if (currentRead_ || !(flags_ & socketConnected))
        return;
    if (!readQueue_.empty()) {
        currentRead_ = std::move(readQueue_.front());
        readQueue_.pop_front();
        // The TLS marker takes the read side without arming a timeout. The handshake itself starts
        // only once the write side has also reached its marker, since maybeStartTLS needs both
        // starting flags.
        if (currentRead_->special) {
            flags_ |= startingReadTLS;
            maybeStartTLS();
            return;
        }
        // The timer is armed before any bytes are read. If the read finishes at once,
        // endCurrentRead cancels it again.
        scheduleTimeout(sources_->readTimer, currentRead_->timeout, &AsyncSocket::doReadTimeout);
        doReadData();
    } else if (flags_ & disconnectAfterReads) {
        if (!(flags_ & disconnectAfterWrites) || (writeQueue_.empty() && !currentWrite_))
            closeWithError(std::nullopt);
    }
}

void AsyncSocket::doReadData() {
    if (!currentRead_ || (flags_ & readsPaused)) {
        // Nothing takes the waiting bytes: stop the source firing until a read is queued.
        if (socketFDBytesAvailable_ > 0)
            suspendReadSource();
        return;
    }
    if (flags_ & startingReadTLS) {
        // Whatever arrives now belongs to the handshake: leave it in the descriptor.
        if (!(flags_ & startingWriteTLS))
            suspendReadSource();
        return;
    }
    // A secure socket reads through the session into the pre-buffer, then serves the read from there.
    const bool secure = flags_ & socketSecure;
    // Zeroing the descriptor count makes the plain read below skip the descriptor: on a secure
    // socket every byte arrives through the session. flushSSLBuffers returns false only after it
    // has already closed the socket.
    if (secure) {
        socketFDBytesAvailable_ = 0;
        if (!flushSSLBuffers())
            return;
    }
    PreBuffer& pre = *partialReadBuffer_;
    // Bytes the descriptor holds are taken only while no inbox read is under way: that read may
    // already have taken those before them.
    const bool hasBytesAvailable = socketFDBytesAvailable_ > 0 && !sources_->inboxReadPending;
    // Term reads size their hint from at most TermReadSize bytes; every other read sizes it from
    // the full count the descriptor reported.
    const std::size_t estimatedBytesAvailable = currentRead_->isTermRead()
                                                    ? std::min(socketFDBytesAvailable_, TermReadSize)
                                                    : socketFDBytesAvailable_;
    // Nothing is there to serve. A secure socket whose session already reported end of file
    // finishes now, because no readiness event will announce it; any other socket resumes the
    // source and waits.
    if (!hasBytesAvailable && pre.empty()) {
        if (secure && (flags_ & socketHasReadEOF))
            doReadEOF();
        else
            resumeReadSource();
        return;
    }

    // Kept alive across the delegate hops and a close below.
    std::shared_ptr<AsyncReadPacket> packet = currentRead_;
    AsyncReadPacket& read = *packet;
    bool done = false;
    std::optional<Error> error;
    std::size_t totalBytesReadForCurrentRead = 0;
    // flushSSLBuffers already read until the session would block, so a secure read always ends by
    // resuming the source unless it closed.
    bool waiting = secure; // the session was read until it had to wait
    bool socketEOF = flags_ & socketHasReadEOF;

    // Example: with maxLength 8, bytesDone 8 is true and bytesDone 7 is false. A maxLength of 0
    // never caps.
    auto maximumReached = [&] { return read.maxLength > 0 && read.bytesDone >= read.maxLength; };

    // 1. From the pre-buffer.
    if (!pre.empty()) {
        std::size_t bytesToCopy;
        // A term read asks the packet how much of the pre-buffer to take and whether that reaches
        // the terminator. Other reads take what the packet allows for pre.size() bytes.
        if (read.isTermRead())
            bytesToCopy = read.readLengthForTermWithPreBuffer(pre.data(), pre.size(), &done);
        else
            bytesToCopy = read.readLengthForNonTermWithHint(pre.size());
        read.ensureCapacityForAdditionalDataOfLength(bytesToCopy);
        std::memcpy(read.writePointer(), pre.data(), bytesToCopy);
        pre.consume(bytesToCopy);
        read.bytesDone += bytesToCopy;
        totalBytesReadForCurrentRead += bytesToCopy;

        // Reads end in three ways. A fixed-length read ends when bytesDone reaches readLength. A
        // term read ends on its terminator or, with completeAtMaximum, at maxLength. An unbounded
        // read ends at maxLength here, or in step 3 once it got any bytes.
        if (read.readLength > 0)
            done = read.bytesDone == read.readLength;
        else if (read.isTermRead()) {
            if (!done && maximumReached()) {
                if (read.completeAtMaximum)
                    done = true;
                else
                    error = readMaxedOutError();
            }
        } else if (read.maxLength > 0 && read.bytesDone == read.maxLength) {
            done = true;
        }
    }

    // 2. From the descriptor.
    if (!done && !error && !socketEOF && hasBytesAvailable) {
        // Descriptor bytes come after everything buffered. Reading them while the pre-buffer still
        // held bytes would reorder the stream.
        assert(pre.empty() && "Invalid logic");
        bool readIntoPreBuffer = false;
        std::size_t bytesToRead =
            read.isTermRead() ? read.readLengthForTermWithHint(estimatedBytesAvailable, &readIntoPreBuffer)
                              : read.readLengthForNonTermWithHint(estimatedBytesAvailable);
        std::uint8_t* target;
        // A term read may read into the pre-buffer instead of its own buffer, so that bytes past
        // the terminator stay buffered for the next read.
        if (readIntoPreBuffer) {
            target = pre.prepare(bytesToRead);
        } else {
            read.ensureCapacityForAdditionalDataOfLength(bytesToRead);
            target = read.writePointer();
        }

        ssize_t result;
        // Only EINTR is retried. EAGAIN means the cached count was stale, so the read waits for
        // the source instead.
        do
            result = ::read(socketFD(), target, bytesToRead);
        while (result < 0 && errno == EINTR);
        std::size_t bytesRead = 0;
        if (result < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                waiting = true;
            else
                error = errnoErrorWithReason("Error in read() function");
            socketFDBytesAvailable_ = 0;
        } else if (result == 0) {
            socketEOF = true;
            socketFDBytesAvailable_ = 0;
        } else {
            bytesRead = static_cast<std::size_t>(result);
            // Less than asked for: the descriptor is drained for now.
            socketFDBytesAvailable_ = bytesRead < bytesToRead || bytesRead >= socketFDBytesAvailable_
                                          ? 0
                                          : socketFDBytesAvailable_ - bytesRead;
            if (socketFDBytesAvailable_ == 0)
                waiting = true;
        }
        // The pre-buffer shrinks back to the bytes actually read, which is none on an error or end
        // of file.
        if (readIntoPreBuffer)
            pre.commit(bytesToRead, bytesRead);

        if (bytesRead > 0) {
            if (read.readLength > 0) {
                assert(!readIntoPreBuffer && "Invalid logic");
                read.bytesDone += bytesRead;
                totalBytesReadForCurrentRead += bytesRead;
                done = read.bytesDone == read.readLength;
            } else if (read.isTermRead()) {
                if (readIntoPreBuffer) {
                    bool found = false;
                    std::size_t bytesToCopy =
                        read.readLengthForTermWithPreBuffer(pre.data(), pre.size(), &found);
                    read.ensureCapacityForAdditionalDataOfLength(bytesToCopy);
                    std::memcpy(read.writePointer(), pre.data(), bytesToCopy);
                    pre.consume(bytesToCopy);
                    read.bytesDone += bytesToCopy;
                    totalBytesReadForCurrentRead += bytesToCopy;
                    done = found;
                } else {
                    // Reading straight into the packet may overshoot the terminator. The result is
                    // 0 when the terminator ends exactly at the last byte, positive for the bytes
                    // past it, and negative when it is not found. Example: 10 bytes read with the
                    // terminator ending at byte 7 gives overflow 3 and underflow 7, and the last 3
                    // bytes move to the pre-buffer.
                    ssize_t overflow = read.searchForTermAfterPreBuffering(static_cast<ssize_t>(bytesRead));
                    if (overflow == 0) {
                        read.bytesDone += bytesRead;
                        totalBytesReadForCurrentRead += bytesRead;
                        done = true;
                    } else if (overflow > 0) {
                        std::size_t underflow = bytesRead - static_cast<std::size_t>(overflow);
                        pre.append(read.writePointer() + underflow, static_cast<std::size_t>(overflow));
                        read.bytesDone += underflow;
                        totalBytesReadForCurrentRead += underflow;
                        done = true;
                    } else {
                        read.bytesDone += bytesRead;
                        totalBytesReadForCurrentRead += bytesRead;
                    }
                }
                if (!done && maximumReached()) {
                    if (read.completeAtMaximum)
                        done = true;
                    else
                        error = readMaxedOutError();
                }
            } else {
                // A read with neither a length nor a terminator completes with whatever one read()
                // returned.
                read.bytesDone += bytesRead;
                totalBytesReadForCurrentRead += bytesRead;
                done = true;
            }
        }
    }

    // 3. Finishing.
    if (!done && read.readLength == 0 && !read.isTermRead() && totalBytesReadForCurrentRead > 0)
        done = true;

    // The next read starts at once unless an error is pending or the stream has ended with nothing
    // left buffered.
    if (done) {
        completeCurrentRead();
        if (!error && (!socketEOF || !pre.empty()))
            maybeDequeueRead();
    } else if (totalBytesReadForCurrentRead > 0) {
        long tag = read.tag;
        notifyDelegate([totalBytesReadForCurrentRead, tag](Delegate& d, AsyncSocket& s) {
            d.socketDidReadPartialDataOfLength(s, totalBytesReadForCurrentRead, tag);
        });
    }

    if (!(flags_ & socketStarted)) // closed meanwhile, by a read dequeued above
        return;
    if (error)
        closeWithError(std::move(error));
    else if (socketEOF)
        doReadEOF();
    else if (waiting || !done)
        resumeReadSource(); // more is wanted, or more may wait: the source must be live
}

void AsyncSocket::doReadEOF() {
    flags_ |= socketHasReadEOF;
    bool shouldDisconnect = false;
    // End of file is acted on only after every buffered byte has been handed out; until then the
    // read source is just suspended. With allowHalfDuplex, a zero-timeout poll checks whether the
    // descriptor can still be written. If it can, only the read side is reported closed; otherwise
    // the socket closes with connectionClosedError.
    if (partialReadBuffer_->empty() && !(flags_ & readStreamClosed)) {
        if (config_ & socketconfig::allowHalfDuplex) {
            pollfd pfd{socketFD(), POLLOUT, 0};
            ::poll(&pfd, 1, 0);
            if (pfd.revents & POLLOUT) {
                flags_ |= readStreamClosed;
                notifyDelegate([](Delegate& d, AsyncSocket& s) { d.socketDidCloseReadStream(s); });
            } else {
                shouldDisconnect = true;
            }
        } else {
            shouldDisconnect = true;
        }
    }
    if (shouldDisconnect)
        closeWithError(connectionClosedError());
    else
        suspendReadSource();
}

void AsyncSocket::completeCurrentRead() {
    assert(currentRead_ && "Trying to complete current read when there is no current read.");
    AsyncReadPacket& read = *currentRead_;
    SocketData data;
    // An owned buffer is trimmed to exactly the bytes read. A caller's buffer keeps at least its
    // original length and grows only by what was written past it. Example: a 10-byte buffer grown
    // to 20 with startOffset 10 and bytesDone 5 is cut back to 15.
    if (read.bufferOwner) {
        read.buffer->resize(read.bytesDone);
        data = SocketData(read.buffer, 0, read.bytesDone);
    } else {
        if (read.buffer->size() > read.originalBufferLength)
            read.buffer->resize(std::max(read.originalBufferLength, read.startOffset + read.bytesDone));
        data = SocketData(read.buffer, read.startOffset, read.bytesDone);
    }
    long tag = read.tag;
    // The packet of a small owned term read becomes the spare that readDataToDataOrBareLineFeed
    // can reuse in place of building a new packet.
    if (read.bufferOwner && read.isTermRead() && !read.special &&
        read.buffer->capacity() <= AsyncReadPacket::KeptBufferCapacity)
        spareReadPacket_ = currentRead_;
    // While a read event is being handled, the data goes straight into deferredCalls_ with a null
    // call. It is delivered when handleReadEvent ends.
    if (defersCalls())
        deferredCalls_.push_back({delegate_, nullptr, std::move(data), tag});
    else
        notifyDelegate([data = std::move(data), tag](Delegate& d, AsyncSocket& s) {
            d.socketDidReadData(s, data, tag);
        });
    endCurrentRead();
}

void AsyncSocket::endCurrentRead() {
    // std::exchange clears armed as it tests it, so ending the same read twice cancels the timer
    // only once.
    if (std::exchange(sources_->readTimeout.armed, false))
        sources_->readTimer.cancel();
    currentRead_.reset();
}

// Timeouts

void AsyncSocket::doReadTimeout() {
    // Reads pause while the delegate decides. The packet is captured so that the answer can be
    // matched to the read it was asked about.
    flags_ |= readsPaused;
    if (auto packet = currentRead_)
        askForTimeoutExtension(&Delegate::socketShouldTimeoutReadWithTag, packet->tag, packet->timeout,
                               packet->bytesDone, [self = shared_from_this(), packet](double extension) {
                                   self->doReadTimeoutWithExtension(extension, packet);
                               });
}

void AsyncSocket::doReadTimeoutWithExtension(double extension,
                                             const std::shared_ptr<AsyncReadPacket>& packet) {
    // An answer for a read that has since ended or been replaced is ignored.
    if (!currentRead_ || currentRead_ != packet)
        return;
    // A positive extension adds to the packet's timeout and re-arms the timer for the extension
    // alone. Zero or less closes the socket with readTimeoutError.
    if (extension > 0) {
        currentRead_->timeout += extension;
        scheduleTimeout(sources_->readTimer, extension, &AsyncSocket::doReadTimeout);
        flags_ &= ~readsPaused;
        doReadData();
    } else {
        closeWithError(readTimeoutError());
    }
}

} // namespace vx
