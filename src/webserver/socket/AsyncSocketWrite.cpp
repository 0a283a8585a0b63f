#include "webserver/socket/AsyncReadPacket.hpp"
#include "webserver/socket/AsyncSocket.hpp"
#include "webserver/socket/AsyncSocketInternal.hpp"

#include "platform/foundation/GuardedTask.hpp"

#include <cassert>
#include <cerrno>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <csignal>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace vx {

using namespace socketflags;

namespace {

// sendfile has no MSG_NOSIGNAL: a peer that is gone would raise SIGPIPE. Blocked on the thread that
// sends, the signal stays pending there, unseen, and the call fails with EPIPE like send does.
void blockBrokenPipeSignalHere() {
    thread_local bool blocked = false;
    if (blocked)
        return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    blocked = true;
}

} // namespace

void AsyncSocket::writeData(Bytes data, double timeout, long tag) {
    writeData(std::make_shared<const Bytes>(std::move(data)), timeout, tag);
}

void AsyncSocket::writeData(std::shared_ptr<const Bytes> data, double timeout, long tag) {
    if (!data || data->empty())
        return;
    std::shared_ptr<AsyncWritePacket> packet;
    if (spareWritePacket_ && onSocketQueue() && spareWritePacket_.use_count() == 1) {
        packet = std::move(spareWritePacket_);
        *packet = AsyncWritePacket(std::move(data), timeout, tag);
    } else {
        packet = std::make_shared<AsyncWritePacket>(std::move(data), timeout, tag);
    }
    queueWrite(std::move(packet));
}

void AsyncSocket::writeFile(std::shared_ptr<const void> owner, int fd, std::uint64_t offset,
                            std::uint64_t length, double timeout, long tag) {
    if (fd < 0 || length == 0)
        return;
    auto packet = std::make_shared<AsyncWritePacket>(std::move(owner), fd, offset, length, timeout, tag);
    queueWrite(std::move(packet));
}

void AsyncSocket::queueWrite(std::shared_ptr<AsyncWritePacket> packet) {
    if (!onSocketQueue()) {
        socketQueue_->post([self = shared_from_this(), packet = std::move(packet)]() mutable {
            if ((self->flags_ & socketStarted) && !(self->flags_ & forbidNewReadsWrites)) {
                self->writeQueue_.push_back(std::move(packet));
                self->maybeDequeueWrite();
            }
        });
        return;
    }
    // Taken in order at once; sent once the queue's other ready tasks had their turn, so that the
    // answers to the connections that were ready together leave together, and each peer is woken
    // for them once rather than once per answer.
    if (!(flags_ & socketStarted) || (flags_ & forbidNewReadsWrites))
        return;
    writeQueue_.push_back(std::move(packet));
    if (currentWrite_ || writeFlushPending_)
        return; // the write under way dequeues the next when it ends
    writeFlushPending_ = true;
    if (gathersTurnWork()) {
        gatherTurnWork(true, 0);
        return;
    }
    socketQueue_->post([self = shared_from_this()] {
        self->writeFlushPending_ = false;
        self->maybeDequeueWrite();
    });
}

namespace {

struct TurnWork {
    std::shared_ptr<AsyncSocket> socket;
    std::weak_ptr<AsyncSocketDelegate> delegate; // for a "written" call
    long tag;
    bool flush;
};

// Work a loop stopped before it made (the program ends): kept, as the loop's other tasks are, for
// its sockets must not close under what the program's end tears down.
void keepAbandoned(std::vector<TurnWork> work) {
    static auto* mutex = new std::mutex;
    static auto* abandoned = new std::vector<std::vector<TurnWork>>;
    std::lock_guard lock(*mutex);
    abandoned->push_back(std::move(work));
}

// Per queue with a thread of its own (so per thread); what the next task makes, and what it makes.
struct Turn {
    std::vector<TurnWork> queued;
    std::vector<TurnWork> making;
    bool posted = false;

    ~Turn() {
        if (!queued.empty())
            keepAbandoned(std::move(queued));
    }
};

Turn& loopTurn() {
    thread_local Turn turn;
    return turn;
}

} // namespace

void AsyncSocket::gatherTurnWork(bool flush, long tag) {
    Turn& turn = loopTurn();
    turn.queued.push_back({shared_from_this(), flush ? std::weak_ptr<Delegate>() : delegate_, tag, flush});
    if (!flush)
        ++callsQueued_;
    if (!turn.posted) {
        turn.posted = true;
        socketQueue_->post([] { makeGatheredTurnWork(); });
    }
}

void AsyncSocket::makeGatheredTurnWork() {
    Turn& turn = loopTurn();
    turn.posted = false;
    // What this work asks for goes to the next task, after the queue's other ready tasks.
    std::swap(turn.queued, turn.making);
    for (TurnWork& work : turn.making) {
        AsyncSocket& socket = *work.socket;
        try {
            if (work.flush) {
                socket.writeFlushPending_ = false;
                socket.maybeDequeueWrite();
            } else {
                --socket.callsQueued_;
                if (auto delegate = work.delegate.lock())
                    delegate->socketDidWriteDataWithTag(socket, work.tag);
            }
        } catch (...) {
            platform::foundation::logCurrentException("a socket's write");
        }
    }
    turn.making.clear();
}

void AsyncSocket::maybeDequeueWrite() {
    if (currentWrite_ || !(flags_ & socketConnected))
        return;
    if (!writeQueue_.empty()) {
        currentWrite_ = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        if (currentWrite_->special) {
            flags_ |= startingWriteTLS;
            maybeStartTLS();
            return;
        }
        // A write the kernel takes whole at once needs no clock: the timeout starts for one that waits.
        // Compared by address: a packet that ended here was freed, but every one that can follow it
        // was made while it lived.
        const AsyncWritePacket* packet = currentWrite_.get();
        doWriteData();
        if (currentWrite_.get() == packet)
            scheduleTimeout(sources_->writeTimer, packet->timeout, &AsyncSocket::doWriteTimeout);
    } else if (flags_ & disconnectAfterWrites) {
        if (!(flags_ & disconnectAfterReads) || (readQueue_.empty() && !currentRead_))
            closeWithError(std::nullopt);
    }
}

void AsyncSocket::doWriteData() {
    if (!currentWrite_ || (flags_ & writesPaused)) {
        // Writable with nothing to write: stop the source firing.
        if (flags_ & socketCanAcceptBytes)
            suspendWriteSource();
        return;
    }
    if (flags_ & startingWriteTLS) {
        if (!(flags_ & startingReadTLS))
            suspendWriteSource();
        return;
    }
    if (!(flags_ & socketCanAcceptBytes)) {
        resumeWriteSource();
        return;
    }

    std::shared_ptr<AsyncWritePacket> packet = currentWrite_;
    AsyncWritePacket& write = *packet;
    const std::uint64_t bytesToWrite = write.length() - write.bytesDone;
    bool waiting = false;
    bool sliceTaken = false;
    std::optional<Error> error;
    std::size_t bytesWritten = 0;

    if (write.isFile() && (flags_ & socketSecure)) {
        error = otherError("A file cannot be sent as it is over a secured connection");
    } else if (flags_ & socketSecure) {
        long result = writeSecure(write.buffer->data() + write.bytesDone, bytesToWrite, &waiting, &error);
        if (result > 0)
            bytesWritten = static_cast<std::size_t>(result);
        else if (waiting) {
            flags_ &= ~socketCanAcceptBytes;
            resumeWriteSource();
        }
    } else {
        ssize_t result;
        if (write.isFile()) {
            const auto slice = static_cast<std::size_t>(std::min(bytesToWrite, FileSliceSize));
            blockBrokenPipeSignalHere();
            auto offset = static_cast<off_t>(write.fileOffset + write.bytesDone);
            do
                result = ::sendfile(socketFD(), write.fileFD, &offset, slice);
            while (result < 0 && errno == EINTR);
            sliceTaken = result == static_cast<ssize_t>(slice);
        } else {
            do // a peer that is gone gives an error, never SIGPIPE
                result =
                    ::send(socketFD(), write.buffer->data() + write.bytesDone, bytesToWrite, MSG_NOSIGNAL);
            while (result < 0 && errno == EINTR);
        }
        if (result < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waiting = true;
                flags_ &= ~socketCanAcceptBytes;
                resumeWriteSource();
            } else {
                error = errnoErrorWithReason(write.isFile() ? "Error in sendfile() function"
                                                            : "Error in write() function");
            }
        } else if (result == 0 && write.isFile()) {
            error = otherError("The file ended before all of it was sent");
        } else {
            bytesWritten = static_cast<std::size_t>(result);
        }
    }

    bool done = false;
    if (bytesWritten > 0) {
        write.bytesDone += bytesWritten;
        done = write.bytesDone == write.length();
    }
    if (done) {
        completeCurrentWrite();
        if (!error)
            maybeDequeueWrite();
    } else {
        if (sliceTaken && !error) {
            // The kernel took all it was offered and likely has room for more: the next slice goes
            // once the other sockets on this queue had their turn, without waiting for readiness.
            socketQueue_->async([weak = weak_from_this(), packet] {
                auto self = weak.lock();
                if (self && self->currentWrite_ == packet)
                    self->doWriteData();
            });
        } else if (!waiting && !error) {
            // The kernel took less than offered: wait until it can take more.
            flags_ &= ~socketCanAcceptBytes;
            resumeWriteSource();
        }
        if (bytesWritten > 0) {
            long tag = write.tag;
            notifyDelegate([bytesWritten, tag](Delegate& d, AsyncSocket& s) {
                d.socketDidWritePartialDataOfLength(s, bytesWritten, tag);
            });
        }
    }
    if (error)
        closeWithError(std::move(error));
}

void AsyncSocket::completeCurrentWrite() {
    assert(currentWrite_ && "Trying to complete current write when there is no current write.");
    long tag = currentWrite_->tag;
    if (delegateQueue_ && gathersTurnWork() && callsPosted_ == 0)
        gatherTurnWork(false, tag);
    else
        notifyDelegate([tag](Delegate& d, AsyncSocket& s) { d.socketDidWriteDataWithTag(s, tag); });
    if (!currentWrite_->isFile() && !currentWrite_->special) {
        currentWrite_->buffer.reset(); // the writer may take its buffer again
        spareWritePacket_ = std::move(currentWrite_);
    }
    endCurrentWrite();
}

void AsyncSocket::endCurrentWrite() {
    if (std::exchange(sources_->writeTimeout.armed, false))
        sources_->writeTimer.cancel();
    currentWrite_.reset();
}

void AsyncSocket::doWriteTimeout() {
    flags_ |= writesPaused;
    if (auto packet = currentWrite_)
        askForTimeoutExtension(&Delegate::socketShouldTimeoutWriteWithTag, packet->tag, packet->timeout,
                               packet->bytesDone, [self = shared_from_this(), packet](double extension) {
                                   self->doWriteTimeoutWithExtension(extension, packet);
                               });
}

void AsyncSocket::doWriteTimeoutWithExtension(double extension,
                                              const std::shared_ptr<AsyncWritePacket>& packet) {
    if (!currentWrite_ || currentWrite_ != packet)
        return;
    if (extension > 0) {
        currentWrite_->timeout += extension;
        scheduleTimeout(sources_->writeTimer, extension, &AsyncSocket::doWriteTimeout);
        flags_ &= ~writesPaused;
        doWriteData();
    } else {
        closeWithError(writeTimeoutError());
    }
}

} // namespace vx
