#include "SocketFixture.hpp"

using namespace vx;
using namespace vx::sockettest;

// Every case in both ways of reading: after a readiness wait, and by the event loop itself for a
// socket that never starts TLS (the one a server's plain connections use).
// Each also on a connection's own thread that its reports go to, as a server's connections have.
struct ReadWay {
    bool byTheEventLoop;
    bool ownThread;
};

class ReadTest : public SocketFixture, public ::testing::WithParamInterface<ReadWay> {
protected:
    std::unique_ptr<Client> client;
    std::shared_ptr<AsyncSocket> socket;

    void SetUp() override {
        if (GetParam().ownThread)
            giveConnectionsTheirOwnThread();
        client = std::make_unique<Client>(AF_INET, listen());
        ASSERT_TRUE(client->connected());
        socket = accepted();
        ASSERT_TRUE(socket);
        socket->setPlainOnly(GetParam().byTheEventLoop);
    }

    std::vector<std::string> readTexts() {
        std::lock_guard lock(recorder->mutex);
        std::vector<std::string> texts;
        for (auto& r : recorder->reads)
            texts.push_back(r.text);
        return texts;
    }
};

TEST_P(ReadTest, LineSplitAcrossArrivalsCompletesExactlyAndLeavesTheNextLineForTheNextRead) {
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    client->send("GET / HT");
    ASSERT_TRUE(waitForEvent("partial-read 1 8"));
    client->send("TP/1.1\r\nHost: a\r\n");
    ASSERT_TRUE(waitForEvent("read 1"));
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 2);
    ASSERT_TRUE(waitForEvent("read 2"));
    EXPECT_EQ(readTexts(), (std::vector<std::string>{"GET / HTTP/1.1\r\n", "Host: a\r\n"}));
}

TEST_P(ReadTest, TerminatorSplitBetweenArrivalsIsFoundThroughTheStoredTail) {
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    socket->readDataToLength(3, 10, 2);
    client->send("abc\r");
    ASSERT_TRUE(waitForEvent("partial-read 1 4"));
    client->send("\ndef");
    ASSERT_TRUE(waitForEvent("read 2"));
    EXPECT_EQ(readTexts(), (std::vector<std::string>{"abc\r\n", "def"}));
}

TEST_P(ReadTest, QueuedReadsOfEveryKindCompleteInRequestOrder) {
    // Everything arrives before the reads are queued, so all but the first come from the pre-buffer.
    client->send(std::string_view("HEAD\r\nbody-1234|tail\0more", 25));
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    socket->readDataToLength(9, 10, 2);
    socket->readDataToData(Bytes{'|'}, 10, 3);
    socket->readDataToData(AsyncSocket::ZeroData(), 10, 4);
    socket->readDataWithTimeout(10, 5);
    ASSERT_TRUE(waitForEvent("read 5"));
    EXPECT_EQ(readTexts(),
              (std::vector<std::string>{"HEAD\r\n", "body-1234", "|", std::string("tail\0", 5), "more"}));
    EXPECT_EQ(connectionEvents(),
              (std::vector<std::string>{"read 1", "read 2", "read 3", "read 4", "read 5"}));
}

// A reader that asks for the next head from its report, as a connection does: whether it keeps
// what it was given (the first three) or lets it go (the rest), every report holds its own bytes.
TEST_P(ReadTest, HeadsAskedForFromEachReportArriveWholeWhetherOrNotTheReaderKeepsThem) {
    const std::vector<std::string> heads{"h1\r\n", "head-two\r\n", "3\r\n", "four\r\n", "the fifth head\r\n",
                                         "6\r\n",  "seven\r\n"};
    const long last = static_cast<long>(heads.size());
    recorder->onRead = [&](AsyncSocket& s, const SocketData&, long tag) {
        if (tag > 3) {
            std::lock_guard lock(recorder->mutex);
            recorder->reads.back().data = {};
        }
        if (tag < last)
            s.readDataToDataOrBareLineFeed(AsyncSocket::CRLFData(), 10, 0, tag + 1);
    };
    std::string all;
    for (const auto& head : heads)
        all += head;
    client->send(all);
    socket->readDataToDataOrBareLineFeed(AsyncSocket::CRLFData(), 10, 0, 1);
    ASSERT_TRUE(waitForEvent("read " + std::to_string(last)));
    drain(*socket, delegateQueue);
    EXPECT_EQ(readTexts(), heads);
    std::lock_guard lock(recorder->mutex);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(recorder->reads[i].data.text(), heads[i]) << "a kept head changed under its reader";
}

TEST_P(ReadTest, LineLongerThanItsMaximumFailsWithReadMaxedOut) {
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 10, 1);
    client->send("0123456789");
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketReadMaxedOutError);
    EXPECT_EQ(disconnectDescription(), "Read operation reached set maximum length");
    auto events = connectionEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "disconnect");
    EXPECT_EQ(events[events.size() - 2].rfind("partial-read 1 ", 0), 0u); // progress comes first
    EXPECT_TRUE(readTexts().empty());
    EXPECT_TRUE(client->waitForClose());
}

TEST_P(ReadTest, AMaximumAlsoBoundsWhatALineTakesFromThePreBuffer) {
    client->send("x\r\n0123456789abcdefghij");
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    ASSERT_TRUE(waitForEvent("read 1")); // the rest now waits in the pre-buffer
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 10, 2);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"read 1", "partial-read 2 10", "disconnect"}));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketReadMaxedOutError);
}

TEST_P(ReadTest, EndOfFileServesWhatThePreBufferHoldsThenClosesWithClosedError) {
    client->send("line\r\n" + std::string(40, 'x'));
    client->shutdownWrite();
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    socket->readDataToLength(100, 10, 2);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"read 1", "partial-read 2 40", "disconnect"}));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketClosedError);
    EXPECT_EQ(disconnectDescription(), "Socket closed by remote peer");
}

TEST_P(ReadTest, ReadIntoTheCallersBufferGrowsItAndPointsAtTheOffsetWithoutCopying) {
    auto buffer = std::make_shared<Bytes>(10, 'x');
    socket->readDataToLength(20, 10, buffer, 4, 1);
    client->send("ABCDEFGHIJKLMNOPQRST");
    ASSERT_TRUE(waitForEvent("read 1"));
    std::lock_guard lock(recorder->mutex);
    const SocketData& data = recorder->reads[0].data;
    EXPECT_EQ(buffer->size(), 24u);
    EXPECT_EQ(data.buffer(), buffer);
    EXPECT_EQ(data.offset(), 4u);
    EXPECT_EQ(data.text(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string(buffer->begin(), buffer->begin() + 4), "xxxx");
}

TEST_P(ReadTest, ReadAllTakesWhatIsThereUpToItsMaximum) {
    client->send("hello");
    socket->readDataWithTimeout(10, nullptr, 0, 3, 1);
    socket->readDataWithTimeout(10, 2);
    ASSERT_TRUE(waitForEvent("read 2"));
    EXPECT_EQ(readTexts(), (std::vector<std::string>{"hel", "lo"}));
}

TEST_P(ReadTest, RequestsBreakingARuleOrComingWhileDrainingAreDroppedSilently) {
    auto small = std::make_shared<Bytes>(2);
    socket->readDataToLength(0, 10, 1);                        // zero length
    socket->readDataToData(Bytes{}, 10, 2);                    // empty terminator
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1, 3); // maximum below the terminator
    socket->readDataWithTimeout(10, small, 3, 4);              // offset past the buffer
    socket->writeData(Bytes{}, 10, 5);                         // empty data
    socket->disconnectAfterReading();
    socket->readDataToLength(1, 10, 6); // while draining
    ASSERT_TRUE(waitForEvent("disconnect"));
    drain(*socket, delegateQueue);
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"disconnect"}));
    EXPECT_FALSE(recorder->disconnectError.has_value());
}

TEST_P(ReadTest, HalfDuplexKeepsWritingAfterThePeerStopsSending) {
    socket->setAutoDisconnectOnClosedReadStream(false);
    client->shutdownWrite();
    ASSERT_TRUE(waitForEvent("read-stream-closed"));
    socket->writeData(bytesOf("still here"), 10, 1);
    EXPECT_EQ(client->receive(10), "still here");
    ASSERT_TRUE(waitForEvent("write 1"));
    EXPECT_TRUE(socket->isConnected());
}

TEST_P(ReadTest, ATimeoutOfZeroThatTheWaitingBytesCannotMeetFailsAtOnce) {
    socket->readDataToLength(5, 0, 1);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"read-timeout 1", "disconnect"}));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketReadTimeoutError);
    EXPECT_EQ(disconnectDescription(), "Read operation timed out");
    EXPECT_TRUE(client->waitForClose());
}

TEST_P(ReadTest, AGrantedExtensionGivesTheReadMoreTimeAndIsAskedAgainWithTheTotal) {
    recorder->readExtensions = {0.05};
    socket->readDataToLength(5, 0.05, 1);
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_EQ(disconnectCode(), AsyncSocket::AsyncSocketReadTimeoutError);
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->readTimeoutElapsed.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder->readTimeoutElapsed[0], 0.05);
    EXPECT_DOUBLE_EQ(recorder->readTimeoutElapsed[1], 0.1);
}

TEST_P(ReadTest, AnExtendedReadThatThenCompletesIsNotTimedOut) {
    recorder->readExtensions = {30};
    socket->readDataToLength(5, 0.01, 1);
    ASSERT_TRUE(waitForEvent("read-timeout 1"));
    client->send("12345");
    ASSERT_TRUE(waitForEvent("read 1"));
    drain(*socket, delegateQueue);
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"read-timeout 1", "read 1"}));
}

// The start of the next request comes with the end of this one (as a browser's pipelined requests
// do): it waits in the pre-buffer, and its read still hears of the rest when it comes.
TEST_P(ReadTest, ARequestBegunInTheLastArrivalCompletesWhenTheRestComes) {
    // A first exchange: the wait armed as the socket was accepted is over.
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 0);
    client->send("hello\r\n");
    ASSERT_TRUE(waitForEvent("read 0"));
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 1);
    client->send("first\r\nGET / HT");
    ASSERT_TRUE(waitForEvent("read 1"));
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 2);
    ASSERT_TRUE(waitForEvent("partial-read 2 8"));
    client->send("TP/1.1\r\n");
    ASSERT_TRUE(waitForEvent("read 2"));
    EXPECT_EQ(readTexts(), (std::vector<std::string>{"hello\r\n", "first\r\n", "GET / HTTP/1.1\r\n"}));
}

// Far more than one read of the event loop holds: the rest is read straight into the request, and
// a second request that arrives before it is asked for waits whole for its read.
TEST_P(ReadTest, ABodyLargerThanOneReadArrivesWholeAndTheNextRequestWaitsForItsRead) {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    socket->readDataToLength(body.size(), 30, 1);
    client->send(body);
    ASSERT_TRUE(waitForEvent("read 1"));
    client->send("NEXT\r\n");
    socket->readDataToData(AsyncSocket::CRLFData(), 10, 2);
    ASSERT_TRUE(waitForEvent("read 2"));
    const auto texts = readTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0] == body) << "the body came back changed or cut, " << texts[0].size() << " bytes";
    EXPECT_EQ(texts[1], "NEXT\r\n");
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadTest,
                         ::testing::Values(ReadWay{false, false}, ReadWay{true, false}, ReadWay{false, true},
                                           ReadWay{true, true}),
                         [](const ::testing::TestParamInfo<ReadWay>& info) {
                             return std::string(info.param.byTheEventLoop ? "ByTheEventLoop"
                                                                          : "AfterReadiness") +
                                    (info.param.ownThread ? "OnTheConnectionsOwnThread" : "");
                         });
