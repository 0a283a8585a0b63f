/*
 * Exercises the asynchronous socket's write path against a plain blocking loopback client.
 * WriteFixture connects one Client to the fixture's listener and takes the accepted socket. Each
 * test queues writes, then checks the bytes the client receives and the delegate events the
 * Recorder collected. WriteTest runs every case twice: once with the socket on a pool queue, once
 * on a connection queue with its own thread. FileWriteTest feeds a temporary file through
 * writeFile. Event lists are compared only after waitForEvent has seen the last expected report
 * and drain has flushed both queues, so no report still in flight is missed.
 */
#include "SocketFixture.hpp"

#include <numeric>
#include <thread>

using namespace vx;
using namespace vx::sockettest;

class WriteFixture : public SocketFixture {
protected:
    std::unique_ptr<Client> client;
    std::shared_ptr<AsyncSocket> socket;

    // The ASSERTs below need a void function. A failure returns from connect alone, and gtest then
    // skips the test body because SetUp had a fatal failure. The own-thread choice must come
    // before listen, since the recorder hands childQueue to sockets as they are accepted.
    void connect(bool ownThread) {
        if (ownThread)
            giveConnectionsTheirOwnThread();
        client = std::make_unique<Client>(AF_INET, listen());
        ASSERT_TRUE(client->connected());
        socket = accepted();
        ASSERT_TRUE(socket);
    }

    // Bytes depend on their index, so a lost, repeated or reordered chunk shows up as a mismatch.
    // For example, index 251 gives 251*7 + 1 = 1758, which truncates to 222.
    static std::shared_ptr<const Bytes> pattern(std::size_t size) {
        auto bytes = std::make_shared<Bytes>(size);
        for (std::size_t i = 0; i < size; ++i)
            (*bytes)[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    }
};

// Every case on a pool queue reporting to another queue, and on a connection's own thread reporting
// there, as a server's connections do.
class WriteTest : public WriteFixture, public ::testing::WithParamInterface<bool> {
protected:
    // With GetParam() true, the accepted socket and its delegate share a queue with its own
    // thread. With false, the socket stays on a pool queue and reports to the separate delegate
    // queue.
    void SetUp() override { connect(GetParam()); }
};

TEST_P(WriteTest, WritesCompleteInOrderWithOneReportEach) {
    socket->writeData(bytesOf("one "), 10, 1);
    socket->writeData(bytesOf("two "), 10, 2);
    socket->writeData(bytesOf("three"), 10, 3);
    EXPECT_EQ(client->receive(13), "one two three");
    ASSERT_TRUE(waitForEvent("write 3"));
    // waitForEvent only proves that "write 3" arrived. Draining first ensures nothing else was
    // still queued, so a stray extra report would show in the compared list.
    drain(*socket, delegateQueue);
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"write 1", "write 2", "write 3"}));
}

TEST_P(WriteTest, ManyWritesQueuedAtOnceGoOutInOrderWithOneReportEach) {
    constexpr int count = 300;
    std::string expected;
    std::vector<std::string> reports;
    // All 300 writes are queued from inside one block on the socket's queue, so none can start
    // before the last is queued. expected and reports are read right after the call, which relies
    // on the block having run by then.
    socket->performBlock([&] {
        for (int i = 1; i <= count; ++i) {
            std::string chunk = std::to_string(i) + ";";
            expected += chunk;
            reports.push_back("write " + std::to_string(i));
            socket->writeData(bytesOf(chunk), 10, i);
        }
    });
    EXPECT_EQ(client->receive(expected.size()), expected);
    ASSERT_TRUE(waitForEvent("write " + std::to_string(count)));
    drain(*socket, delegateQueue);
    EXPECT_EQ(connectionEvents(), reports);
}

TEST_P(WriteTest, ALargeWriteToASlowPeerReportsProgressThenCompletesWithEveryByte) {
    // 16 << 20 is 16,777,216 bytes. The peer reads nothing until a partial write has been
    // reported, so the write has to resume after waiting.
    constexpr std::size_t size = 16 << 20;
    auto data = pattern(size);
    socket->writeData(data, 60, 7);
    // The peer reads nothing until the kernel buffers are full and the socket must wait.
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->partialWrites.empty(); }));
    std::string received = client->receive(size);
    ASSERT_EQ(received.size(), size);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), data->begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    ASSERT_TRUE(waitForEvent("write 7"));
    // The lock keeps the socket's queue from appending to partialWrites while they are summed.
    std::lock_guard lock(recorder->mutex);
    std::size_t reported =
        std::accumulate(recorder->partialWrites.begin(), recorder->partialWrites.end(), std::size_t(0));
    EXPECT_GT(reported, 0u);
    EXPECT_LT(reported, size); // the last step is reported by the completion alone
}

TEST_P(WriteTest, DisconnectAfterWritingSendsEverythingQueuedThenClosesWithoutError) {
    socket->writeData(bytesOf("first,"), 10, 1);
    socket->writeData(bytesOf("second"), 10, 2);
    socket->disconnectAfterWriting();
    // This write, queued after disconnectAfterWriting, and the read below are expected to be
    // dropped: neither "write 3" nor "read 4" appears, and the client receives only
    // "first,second".
    socket->writeData(bytesOf("dropped"), 10, 3);
    socket->readDataToLength(1, 10, 4);
    ASSERT_TRUE(waitForEvent("disconnect"));
    drain(*socket, delegateQueue);
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"write 1", "write 2", "disconnect"}));
    EXPECT_FALSE(recorder->disconnectError.has_value());
    EXPECT_EQ(client->receive(100), "first,second");
    // waitForClose turns true only on a clean end of file, so a reset would fail this check.
    EXPECT_TRUE(client->waitForClose());
}

TEST_P(WriteTest, DisconnectAfterReadingAndWritingWaitsForBoth) {
    // The client sends the 4 bytes only after it has received the reply, so the disconnect must
    // wait past the write for the read. The expected three events are read 1, write 2 and
    // disconnect, with the first two in either order.
    socket->readDataToLength(4, 10, 1);
    socket->writeData(bytesOf("reply"), 10, 2);
    socket->disconnectAfterReadingAndWriting();
    EXPECT_EQ(client->receive(5), "reply");
    client->send("ping");
    ASSERT_TRUE(waitForEvent("disconnect"));
    auto events = connectionEvents();
    EXPECT_EQ(events.back(), "disconnect");
    EXPECT_EQ(events.size(), 3u);
    EXPECT_FALSE(recorder->disconnectError.has_value());
}

TEST_P(WriteTest, WritingToAPeerThatResetClosesWithTheWriteErrorAndNoSignal) {
    // 8 << 20 bytes keeps the write pending, and the reset comes only after at least one partial
    // write was reported, so it hits the transfer midway.
    socket->writeData(pattern(8 << 20), 60, 1);
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->partialWrites.empty(); }));
    client->reset(); // the process would die here of SIGPIPE if the socket raised it
    ASSERT_TRUE(waitForEvent("disconnect"));
    std::lock_guard lock(recorder->mutex);
    ASSERT_TRUE(recorder->disconnectError.has_value());
    const Error& error = *recorder->disconnectError;
    // The reset may be seen by the blocked write or by the read side's end-of-file check first.
    if (error.domain == AsyncSocket::POSIXErrorDomain) {
        EXPECT_TRUE(error.code == ECONNRESET || error.code == EPIPE) << error.code;
        EXPECT_EQ(error.userInfo.at(std::string(AsyncSocket::failureReasonKey)).asString(),
                  "Error in write() function");
    } else {
        EXPECT_EQ(error.code, AsyncSocket::AsyncSocketClosedError);
    }
    // Whichever error closed the socket, the interrupted write never reports completion.
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "write 1"), 0);
}

// Also after writes that went out at once, which leave no timeout behind them.
TEST_P(WriteTest, AWriteThePeerNeverTakesTimesOutUnlessExtended) {
    // The first timeout question gets 0.05 s more and the second gets 0, since the extensions have
    // run out. So the write is asked at 0.2 s, extended to 0.25 s, then asked again and failed.
    // Timers left by the quick writes would add questions and break the count of two.
    recorder->writeExtensions = {0.05};
    for (long tag : {10, 11, 12})
        socket->writeData(bytesOf("quick"), 0.05, tag);
    EXPECT_EQ(client->receive(15), "quickquickquick");
    // 32 << 20 bytes to a client that no longer reads cannot drain before 0.2 seconds.
    socket->writeData(pattern(32 << 20), 0.2, 1);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketWriteTimeoutError);
    EXPECT_EQ(disconnectDescription(), "Write operation timed out");
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->writeTimeoutElapsed.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder->writeTimeoutElapsed[0], 0.2);
    EXPECT_DOUBLE_EQ(recorder->writeTimeoutElapsed[1], 0.25);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two instances, so the output shows which variant failed.
                             return info.param ? "OnTheConnectionsOwnThread" : "OnAPoolQueue";
                         });

// Bytes of a file sent straight from it, between ordinary writes, to a peer slower than the kernel.
class FileWriteTest : public WriteFixture {
protected:
    void SetUp() override {
        connect(false);
        // mkstemp fills in the XXXXXX and opens the file. Unlinking at once leaves it reachable
        // only through fd, so it disappears when TearDown closes it.
        char name[] = "/tmp/vx-sendfile-XXXXXX";
        fd = ::mkstemp(name);
        ::unlink(name);
        // 12 MiB (12,582,912 bytes) of index-dependent bytes, so a wrong offset into the file
        // shows as wrong bytes.
        contents = pattern(12 << 20);
        ASSERT_EQ(::write(fd, contents->data(), contents->size()), static_cast<ssize_t>(contents->size()));
    }
    void TearDown() override { ::close(fd); }

    int fd = -1;
    std::shared_ptr<const Bytes> contents;
};

TEST_F(FileWriteTest, AFileRangeGoesOutInOrderWithEveryByte) {
    // From byte 1000, 10 MiB reaches byte 10,486,760, which is inside the 12 MiB file, so the
    // whole range exists.
    const std::size_t from = 1000, length = 10 << 20;
    socket->writeData(bytesOf("head"), 10, 1);
    socket->writeFile(contents, fd, from, length, 60, 2);
    socket->writeData(bytesOf("tail"), 10, 3);
    const std::string received = client->receive(4 + length + 4);
    ASSERT_EQ(received.size(), 4 + length + 4);
    EXPECT_EQ(received.substr(0, 4), "head");
    EXPECT_TRUE(std::equal(received.begin() + 4, received.end() - 4, contents->begin() + from,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_EQ(received.substr(4 + length), "tail");
    ASSERT_TRUE(waitForEvent("write 3"));
    drain(*socket, delegateQueue);
    auto events = connectionEvents();
    // Keeps only the names starting with "write", so the completion order of the three writes is
    // compared on its own.
    std::erase_if(events, [](const std::string& event) { return event.rfind("write", 0) != 0; });
    EXPECT_EQ(events, (std::vector<std::string>{"write 1", "write 2", "write 3"}));
}

TEST_F(FileWriteTest, AFileThatEndsEarlyClosesWithAnError) {
    // The range starts 10 bytes before the end and asks for 20, so the file can supply only 10.
    // Those go out, then the socket closes with an error.
    socket->writeFile(contents, fd, contents->size() - 10, 20, 10, 1);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(disconnectDescription(), "The file ended before all of it was sent");
    EXPECT_EQ(client->receive(20).size(), 10u) << "what the file had went out";
}

TEST_F(FileWriteTest, AFileToAPeerThatResetClosesWithAnErrorAndNoSignal) {
    socket->writeFile(contents, fd, 0, contents->size(), 60, 1);
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->partialWrites.empty(); }));
    client->reset(); // the process would die here of SIGPIPE if sendfile raised it
    ASSERT_TRUE(waitForEvent("disconnect"));
    std::lock_guard lock(recorder->mutex);
    EXPECT_TRUE(recorder->disconnectError.has_value());
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "write 1"), 0);
}

TEST_F(FileWriteTest, AFileThePeerNeverTakesTimesOutUnlessExtended) {
    // Same arithmetic as the data case: asked at 0.2 s, extended by 0.05 to 0.25 s, then given 0
    // and timed out.
    recorder->writeExtensions = {0.05};
    socket->writeFile(contents, fd, 0, contents->size(), 0.2, 1);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketWriteTimeoutError);
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->writeTimeoutElapsed.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder->writeTimeoutElapsed[1], 0.25);
}

// Sockets that share a queue share its thread: a file going out to a peer that takes it as fast as
// the kernel moves it must still let the other sockets write between its slices.
TEST_F(FileWriteTest, AFileLeavesTurnsToTheOtherSocketsOfItsQueue) {
    // With more than four slices, the file write must pause several times, which gives the ping
    // its chance to finish first.
    ASSERT_GT(contents->size(), 4 * AsyncSocket::FileSliceSize);
    auto shared = DispatchQueue::create("shared");
    {
        std::lock_guard lock(recorder->mutex);
        // All accepted sockets now run on shared, so both connections compete for its one thread.
        recorder->childQueue = shared;
    }
    Client fast(AF_INET, listener->localPort());
    // Index 0 is the fixture's own client, so these two connections are the second and third
    // accepted.
    auto fileSocket = accepted(1);
    Client other(AF_INET, listener->localPort());
    auto otherSocket = accepted(2);
    ASSERT_TRUE(fileSocket && otherSocket);
    // Buffers as large as allowed, so that one call could take the whole file.
    const int room = 8 << 20;
    ::setsockopt(fast.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    fileSocket->performBlock(
        [&] { ::setsockopt(fileSocket->socketFD(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room); });
    std::string received;
    // receive blocks until the whole file has arrived, so it runs on another thread while the
    // writes are queued below.
    std::thread reader([&] { received = fast.receive(contents->size()); });
    // Queued together, the file first.
    shared->sync([&] {
        fileSocket->writeFile(contents, fd, 0, contents->size(), 60, 1);
        otherSocket->writeData(bytesOf("ping"), 10, 2);
    });
    reader.join();
    ASSERT_EQ(received.size(), contents->size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), contents->begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_EQ(other.receive(4), "ping");
    ASSERT_TRUE(waitForEvent("write 1"));
    auto events = connectionEvents();
    std::erase_if(events, [](const std::string& event) { return event.rfind("write", 0) != 0; });
    // "write 2" comes before "write 1" because the ping's write completed while the file was still
    // going out in slices.
    EXPECT_EQ(events, (std::vector<std::string>{"write 2", "write 1"}));
    std::lock_guard lock(recorder->mutex);
    // No partial report exceeds one slice, so each reported step sent at most FileSliceSize bytes.
    for (std::size_t length : recorder->partialWrites)
        EXPECT_LE(length, AsyncSocket::FileSliceSize);
}
