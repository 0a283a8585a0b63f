/*
 * Tests a URL loader that reports to a delegate, and an HTTP request helper, against a loopback
 * server that records requests and a port that refuses connections. getURLData loads synchronously
 * on a worker and reports one finished or failed call on that thread. It refuses at once on the
 * main thread, and fails for a file: URL, redirects, missing pages, refused connections, bodies
 * over its limit and cancellation. HttpRequest fetches text with a fixed user agent and an
 * optional referer, keeps earlier content on failure, and has an asynchronous form reporting to a
 * connection delegate.
 */
#include "common/HttpRequest.hpp"
#include "common/SegmentData.hpp"
#include "common/getURLData.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vx;
using vx::platform::foundation::Error;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::WorkerThread;
using vx::tests::LoopbackHttpServer;
using vx::tests::RefusingPort;

namespace {

// Records each callback's name, thread and payload; the answers flags let a test withhold either
// callback.
struct Receiver : IGetURLData {
    bool answersFinished = true;
    bool answersFailed = true;
    std::vector<std::string> calls;
    std::string data;
    std::optional<Error> error;
    std::vector<std::thread::id> threads;

    // The loader asks these before calling, and when one answers false the matching callback is
    // skipped.
    bool answersFininshedLoad() const override { return answersFinished; }
    bool answersFailuredLoad() const override { return answersFailed; }
    void fininshedLoad(const std::vector<std::uint8_t>& bytes) override {
        calls.push_back("finished");
        threads.push_back(std::this_thread::get_id());
        data.assign(bytes.begin(), bytes.end());
    }
    // A cancel reports failure with a null error, so error stays empty.
    void failuredLoad(const Error* failure) override {
        calls.push_back("failed");
        threads.push_back(std::this_thread::get_id());
        if (failure)
            error = *failure;
    }
};

// Runs loads one after the other on a worker thread, as the thumbnail loader does; each is reported
// on that thread before startLoading returns.
std::shared_ptr<Receiver>
loadOnWorker(const std::vector<std::string>& urls,
             const std::shared_ptr<Receiver>& receiver = std::make_shared<Receiver>()) {
    // The lambda captures by reference, which holds because join below waits for it to end.
    auto worker = WorkerThread::start([&](WorkerThread&) {
        getURLData loader;
        loader.delegate = receiver;
        for (const auto& url : urls) {
            loader.startLoading(url);
            EXPECT_TRUE(loader.finished) << url;
            EXPECT_FALSE(loader.isReceiving()) << url;
            EXPECT_EQ(loader.urlString, url);
        }
        // Every report must have been made on the worker itself.
        for (const auto id : receiver->threads)
            EXPECT_EQ(id, std::this_thread::get_id()) << "reported on the loading thread";
    });
    worker->join();
    return receiver;
}

} // namespace

// The main thread never waits for the network: a load started there is refused at once, saying why,
// and nothing is asked of the server.
TEST(getURLData, OnTheMainThreadALoadIsRefusedWithAClearErrorAndNothingIsFetched) {
    LoopbackHttpServer server;
    server.route("/icon.png", 200, "PNGDATA");
    auto receiver = std::make_shared<Receiver>();
    getURLData loader;
    loader.delegate = receiver;
    // On the main thread startLoading ends the load before it returns.
    loader.startLoading(server.url("/icon.png"));
    EXPECT_TRUE(loader.finished);
    EXPECT_FALSE(loader.isReceiving());
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed"});
    ASSERT_TRUE(receiver->error);
    EXPECT_EQ(receiver->error->domain, getURLData::kErrorDomain);
    EXPECT_EQ(receiver->error->code, getURLData::kRefusedOnMainThread);
    EXPECT_NE(receiver->error->localizedDescription().find("main thread"), std::string::npos);
    // Whatever the loop still had to do, nothing reached the server.
    MainLoop::main().poll();
    EXPECT_TRUE(server.requests().empty());
}

TEST(getURLData, OnAWorkerEveryEndIsReportedOnceOnTheLoadingThread) {
    LoopbackHttpServer server;
    // A 100000-byte body must arrive complete.
    server.route("/ok", 200, std::string(100000, 'q'));
    server.route("/redirect", 302, "moved", {{"Location", "/ok"}});
    server.route("/too-big", [](const LoopbackHttpServer::Request&, int fd) {
        // Declares one byte more than the loader's limit and streams it in 1 MiB chunks, the last
        // one shortened, so the limit is crossed.
        const std::size_t size = getURLData::kMaximumBytes + 1;
        LoopbackHttpServer::send(fd,
                                 "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        const std::string chunk(1 << 20, 'b');
        for (std::size_t sent = 0; sent < size; sent += chunk.size())
            LoopbackHttpServer::send(fd,
                                     std::string_view(chunk).substr(0, std::min(chunk.size(), size - sent)));
    });
    // A port with nothing accepting gives a connection error.
    RefusingPort refusing;
    const struct {
        std::string url;
        std::string call;
        std::optional<std::int64_t> code;
        std::size_t bytes;
    } cases[] = {
        {server.url("/ok"), "finished", std::nullopt, 100000},
        {server.url("/missing"), "failed", std::nullopt, 0},
        {server.url("/redirect"), "failed", std::nullopt, 0},
        {server.url("/too-big"), "failed", -1103, 0},
        {refusing.url("/x"), "failed", -1004, 0},
        {"file:///etc/passwd", "failed", -1002, 0},
    };
    // Each case gets its own worker and receiver, so calls and data belong to one load.
    for (const auto& c : cases) {
        const auto receiver = loadOnWorker({c.url});
        EXPECT_EQ(receiver->calls, std::vector<std::string>{c.call}) << c.url;
        // Only some failures carry an error object; the missing page and the redirect fail without
        // one.
        EXPECT_EQ(receiver->error ? std::optional(receiver->error->code) : std::nullopt, c.code) << c.url;
        EXPECT_EQ(receiver->data.size(), c.bytes) << c.url;
    }
    // /ok, /missing, /redirect, /too-big: the redirect went nowhere.
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        paths.push_back(request.path);
    // The file: URL and the refused port never reach the server, and the redirect's Location is
    // not requested.
    EXPECT_EQ(paths, (std::vector<std::string>{"/ok", "/missing", "/redirect", "/too-big"}));
}

TEST(getURLData, CancellingTheWorkerWhileDataArrivesEndsTheLoadWithAFailureAndNoError) {
    LoopbackHttpServer server;
    std::atomic<bool> sentSome{false};
    // Promises 1000 bytes but sends five, then blocks until released, so the load stays in
    // progress.
    server.route("/stalls", [&](const LoopbackHttpServer::Request&, int fd) {
        LoopbackHttpServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst");
        sentSome = true;
        server.waitForRelease();
    });
    auto receiver = std::make_shared<Receiver>();
    std::atomic<bool> returned{false};
    auto worker = WorkerThread::start([&](WorkerThread&) {
        getURLData loader;
        loader.delegate = receiver;
        loader.startLoading(server.url("/stalls"));
        EXPECT_TRUE(loader.finished);
        EXPECT_FALSE(loader.isReceiving());
        returned = true;
    });
    // Waits on the main loop until part of the body is sent, so the cancel hits a load that is
    // under way.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return sentSome.load(); }));
    // The handler is released only after join, so the server cannot end the response before the
    // cancel does.
    worker->cancel();
    worker->join();
    server.release();
    EXPECT_TRUE(returned);
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed"});
    // Cancellation is reported as a failure with no error object.
    EXPECT_FALSE(receiver->error);
}

TEST(getURLData, OnlyTheOperationsTheReceiverAnswersAreCalled) {
    LoopbackHttpServer server;
    server.route("/ok", 200, "x");
    RefusingPort refusing;
    // One success and one refusal per run; each receiver answers only one of the two callbacks, so
    // only that one is recorded.
    for (const bool finishedOnly : {true, false}) {
        auto receiver = std::make_shared<Receiver>();
        receiver->answersFinished = finishedOnly;
        receiver->answersFailed = !finishedOnly;
        loadOnWorker({server.url("/ok"), refusing.url("/")}, receiver);
        EXPECT_EQ(receiver->calls, std::vector<std::string>{finishedOnly ? "finished" : "failed"});
    }
}

TEST(getURLData, CancelReportsAFailureWithoutError) {
    auto receiver = std::make_shared<Receiver>();
    getURLData loader;
    loader.delegate = receiver;
    // Cancel with no load started still finishes and reports one failure with no error.
    loader.cancel();
    EXPECT_TRUE(loader.finished);
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed"});
    EXPECT_FALSE(receiver->error);
}

TEST(HttpRequest, FetchesTextWithTheBrowserIdentityAndReferer) {
    LoopbackHttpServer server;
    server.route("/page", 200, "caf\x8e", {{"Content-Type", "text/html"}});
    server.route("/utf8", 200, "\xe6\xad\x8c\xe8\xaf\x8d", {{"Content-Type", "text/plain"}});
    HttpRequest request;
    // The content type is text/html before any fetch.
    EXPECT_EQ(request.contentType, "text/html");
    Error error;
    ASSERT_TRUE(request.webRequest(server.url("/page"), &error, "http://referer.example/"));
    EXPECT_EQ(request.documentContent, "caf\xc3\xa9"); // read in the 8-bit default (Mac Roman)
    ASSERT_TRUE(request.webRequestSearch(server.url("/page"), &error, std::nullopt));
    // Setting encoding before the call has the body read as UTF-8, so these bytes pass through
    // unchanged.
    request.encoding = "UTF-8";
    ASSERT_TRUE(request.webRequestLrc(server.url("/utf8"), &error, std::nullopt));
    EXPECT_EQ(request.documentContent, "\xe6\xad\x8c\xe8\xaf\x8d");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    // All three fetches send the same user agent.
    for (const auto& r : seen)
        EXPECT_EQ(r.headers.at("user-agent"), HttpRequest::kUserAgent);
    EXPECT_EQ(seen[0].headers.at("referer"), "http://referer.example/");
    EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache"); // only the plain fetch skips caches
    EXPECT_FALSE(seen[1].headers.contains("referer"));
    EXPECT_FALSE(seen[1].headers.contains("cache-control"));
}

TEST(HttpRequest, FailuresAnswerNoWithTheirError) {
    LoopbackHttpServer server;
    RefusingPort refusing;
    const struct {
        std::string url;
        std::int64_t code;
    } cases[] = {{server.url("/missing"), -1011}, {refusing.url("/"), -1004}, {"file:///etc/passwd", -1002}};
    for (const auto& c : cases) {
        HttpRequest request;
        // A failed fetch must leave the previous content in place.
        request.documentContent = "earlier";
        Error error;
        // Here a missing page fails with an error code, unlike in getURLData.
        EXPECT_FALSE(request.webRequest(c.url, &error, std::nullopt)) << c.url;
        EXPECT_EQ(error.code, c.code) << c.url;
        EXPECT_EQ(request.documentContent, "earlier");
    }
}

TEST(HttpRequest, AsynchronousFetchReportsToItsDelegate) {
    LoopbackHttpServer server;
    server.route("/a", 200, "async");
    struct Collect : platform::net::URLConnectionDelegate {
        std::string body;
        bool done = false;
        void didReceiveData(platform::net::URLConnection&, const std::vector<std::uint8_t>& d) override {
            body.append(d.begin(), d.end());
        }
        void didFinishLoading(platform::net::URLConnection&) override { done = true; }
    } collect;
    HttpRequest request;
    // The call returns a connection and an empty receivedData buffer at once, and the body reaches
    // the delegate as the main loop runs; an unsupported scheme gives no connection.
    auto connection = request.webRequestAsync(server.url("/a"), &collect);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(request.receivedData);
    EXPECT_TRUE(request.receivedData->empty());
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return collect.done; }));
    EXPECT_EQ(collect.body, "async");
    EXPECT_FALSE(request.webRequestAsync("ftp://127.0.0.1/", &collect));
}

TEST(SegmentData, StartsEmptyAndHandsOutCopies) {
    // Both indexes are kept as given; a new segment has no data, no failures and state 0.
    SegmentData segment(1024, 2047);
    EXPECT_EQ(segment.startIndex(), 1024u);
    EXPECT_EQ(segment.endIndex(), 2047u);
    EXPECT_EQ(segment.realLength(), 0u);
    EXPECT_EQ(segment.failureCount(), 0);
    EXPECT_EQ(segment.currentState(), 0);
    EXPECT_FALSE(segment.isError());
    EXPECT_TRUE(segment.downloadData().empty());
    segment.setDownloadData({1, 2, 3});
    // downloadData hands out a copy, so changing it leaves the segment unchanged.
    auto copy = segment.downloadData();
    copy.push_back(4);
    EXPECT_EQ(segment.downloadData(), (std::vector<std::uint8_t>{1, 2, 3}));
    // 2^40 checks that the real length holds values beyond 32 bits.
    segment.setRealLength(std::uint64_t{1} << 40);
    EXPECT_EQ(segment.realLength(), std::uint64_t{1} << 40);
}
