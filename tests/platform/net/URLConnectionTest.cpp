/*
 * Checks URL connections against a loopback HTTP server. It covers delegate call order, response
 * metadata, and HTTP errors delivered as ordinary responses. It also covers failure codes whose
 * reported URL drops its query, refusal of non-web schemes, and redirects the delegate may follow
 * or refuse. Further checks cover silence after cancel, headers sent without injected lines, the
 * synchronous size limit, and cancellation through a worker thread. Recorder logs each delegate
 * call. load starts a connection and runs the main loop until the recorder sees finish or fail, or
 * 30 seconds pass.
 */
#include "platform/net/URLConnection.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace vx::platform::net;
using vx::platform::foundation::Error;
using vx::platform::foundation::MainLoop;
using vx::tests::LoopbackHttpServer;
using vx::tests::RefusingPort;

namespace {

// Writes down every call, in order.
struct Recorder : URLConnectionDelegate {
    std::vector<std::string> calls;
    URLResponse response;
    std::string body;
    int pieces = 0;
    std::optional<Error> error;
    bool refuseRedirects = false;
    bool cancelOnFirstData = false;
    std::vector<std::string> redirectTargets;

    void didReceiveResponse(URLConnection&, const URLResponse& r) override {
        calls.push_back("response");
        response = r;
    }
    void didReceiveData(URLConnection& c, const std::vector<std::uint8_t>& data) override {
        // Consecutive data calls fold into one "data" entry, so call order does not depend on how
        // the body was split; pieces still counts each delivery.
        if (calls.empty() || calls.back() != "data")
            calls.push_back("data");
        ++pieces;
        body.append(data.begin(), data.end());
        // Cancelling inside the first data callback means any later delivery would raise pieces
        // above 1.
        if (cancelOnFirstData)
            c.cancel();
    }
    void didFailWithError(URLConnection&, const Error& e) override {
        calls.push_back("fail");
        error = e;
    }
    void didFinishLoading(URLConnection&) override { calls.push_back("finish"); }
    // Each redirect target is recorded. Returning nullopt refuses the redirect, and the redirect
    // response is then delivered as the final one.
    std::optional<URLRequest> willSendRequest(URLConnection&, const URLRequest& request,
                                              const URLResponse&) override {
        redirectTargets.push_back(request.url);
        if (refuseRedirects)
            return std::nullopt;
        return request;
    }
    // A load has ended once its last call is finish or fail, which is what load waits for.
    bool ended() const { return !calls.empty() && (calls.back() == "finish" || calls.back() == "fail"); }
};

bool load(const std::string& url, Recorder& recorder, double timeout = 30) {
    URLRequest request(url, URLRequestCachePolicy::UseProtocolCachePolicy,
                       std::chrono::duration<double>(timeout));
    auto connection = URLConnection::connectionWithRequest(request, &recorder);
    // load returns false without running the loop when the URL is refused, and also when the
    // 30-second wait runs out; the request timeout does not change that wait.
    return connection &&
           MainLoop::main().runUntil([&] { return recorder.ended(); }, std::chrono::seconds(30));
}

} // namespace

TEST(URLConnection, DeliversResponsePiecesAndFinishInOrder) {
    LoopbackHttpServer server;
    // The body is large enough to arrive in more than one piece, which the pieces check relies on.
    const std::string big(300000, 'x');
    server.route("/pieces", [&](const LoopbackHttpServer::Request&, int fd) {
        // Content-Length 300003 is the 3 bytes of "abc" plus the 300000 of big.
        LoopbackHttpServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                     "Content-Length: 300003\r\n\r\n");
        LoopbackHttpServer::send(fd, "abc");
        LoopbackHttpServer::send(fd, big);
    });
    Recorder recorder;
    ASSERT_TRUE(load(server.url("/pieces"), recorder));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(recorder.response.statusCode, 200);
    // The charset parameter is split off the Content-Type into textEncodingName.
    EXPECT_EQ(recorder.response.mimeType, "text/plain");
    EXPECT_EQ(recorder.response.textEncodingName, "utf-8");
    EXPECT_EQ(recorder.response.expectedContentLength, 300003);
    // Header lookup ignores case, since the server sent "Content-Type".
    EXPECT_EQ(recorder.response.valueForHeader("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(recorder.body, "abc" + big);
    EXPECT_GT(recorder.pieces, 1);
}

TEST(URLConnection, AnHttpErrorIsAnAnswerWithItsStatus) {
    LoopbackHttpServer server;
    Recorder recorder;
    // No route is set, so the server answers 404 with "not found"; it arrives as response, data,
    // finish, not as fail.
    ASSERT_TRUE(load(server.url("/missing"), recorder));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(recorder.response.statusCode, 404);
    EXPECT_EQ(recorder.body, "not found");
}

TEST(URLConnection, FailuresCarryTheirCodeAndNoQueryInTheReport) {
    LoopbackHttpServer server;
    // The silent handler blocks until release, so its request can only end by its 0.3-second
    // timeout.
    server.route("/silent", [&](const LoopbackHttpServer::Request&, int) { server.waitForRelease(); });
    server.route("/to-file", 302, "", {{"Location", "file:///etc/passwd"}});
    server.route("/to-ftp", 301, "", {{"Location", "ftp://127.0.0.1/x"}});
    // /loop redirects to itself, so following it never reaches a final response.
    server.route("/loop", 302, "", {{"Location", "/loop"}});
    RefusingPort refusing;
    // Only the silent server is meant to run out of time; the others get enough that a busy
    // machine cannot turn their own failure into a timeout.
    const struct {
        std::string url;
        std::int64_t code;
        double timeout;
    } cases[] = {
        {refusing.url("/x?token=secret"), -1004, 20},
        {server.url("/silent?token=secret"), -1001, 0.3},
        {server.url("/to-file?token=secret"), -1002, 20},
        {server.url("/to-ftp?token=secret"), -1002, 20},
        {server.url("/loop?token=secret"), -1007, 20},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        ASSERT_TRUE(load(c.url, recorder, c.timeout)) << c.url;
        ASSERT_TRUE(recorder.error) << c.url;
        EXPECT_EQ(recorder.error->domain, "NSURLErrorDomain");
        EXPECT_EQ(recorder.error->code, c.code) << c.url;
        EXPECT_EQ(recorder.calls.back(), "fail");
        // Every case carries token=secret in its query, and the URL reported in userInfo must not
        // contain it.
        const std::string reported = recorder.error->userInfo["NSErrorFailingURLStringKey"].asString();
        EXPECT_EQ(reported.find("secret"), std::string::npos) << reported;
    }
    // Releases the silent handler so the server can shut down.
    server.release();
}

TEST(URLConnection, OnlyWebURLsStart) {
    // Each URL is refused before any connection exists: non-http schemes, an empty string and a
    // relative path.
    Recorder recorder;
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "", "gopher://x", "/relative"})
        EXPECT_EQ(URLConnection::connectionWithRequest(URLRequest(url), &recorder), nullptr) << url;
}

TEST(URLConnection, RedirectsAreFollowedOrRefusedByTheDelegate) {
    LoopbackHttpServer server;
    server.route("/old", 301, "moved", {{"Location", "/new"}});
    server.route("/new", 200, "here");

    Recorder following;
    ASSERT_TRUE(load(server.url("/old"), following));
    // The relative Location "/new" reaches the delegate already resolved against the request URL.
    EXPECT_EQ(following.redirectTargets, std::vector<std::string>{server.url("/new")});
    EXPECT_EQ(following.response.statusCode, 200);
    EXPECT_EQ(following.body, "here");

    Recorder refusing;
    refusing.refuseRedirects = true;
    ASSERT_TRUE(load(server.url("/old"), refusing));
    // A refused redirect ends the load with the 301 and its body, delivered as a normal answer.
    EXPECT_EQ(refusing.calls, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(refusing.response.statusCode, 301);
    EXPECT_EQ(refusing.body, "moved");
    EXPECT_EQ(server.requests().size(), 3u); // /old, /new, /old: the refused one went nowhere
}

TEST(URLConnection, NothingIsDeliveredAfterCancel) {
    std::atomic<bool> clientGone{false};
    std::atomic<bool> testOver{false};
    // stopSending below is declared after server, so it is destroyed first and sets testOver
    // before the server's destructor waits for the handler.
    LoopbackHttpServer server;
    // Ends the sending loop before the server waits for its handlers, however the test ends.
    const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> stopSending(
        &testOver, [](std::atomic<bool>* flag) { *flag = true; });
    server.route("/endless", [&](const LoopbackHttpServer::Request&, int fd) {
        // The huge Content-Length keeps the response unfinished, so only cancel can end the load.
        LoopbackHttpServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n");
        const std::string chunk(8192, 'y');
        // Sends until the client hangs up, however long its cancel takes to arrive.
        while (!testOver)
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) {
                // With MSG_NOSIGNAL, a closed socket makes send return an error instead of raising
                // SIGPIPE; that error means the client hung up.
                clientGone = true;
                return;
            }
    });
    Recorder recorder;
    recorder.cancelOnFirstData = true;
    auto connection = URLConnection::connectionWithRequest(URLRequest(server.url("/endless")), &recorder);
    ASSERT_TRUE(connection);
    // clientGone turns true only once the cancelled connection has closed its socket. The poll
    // after it runs anything still queued, so a late delivery would show up.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return clientGone.load(); }, std::chrono::seconds(30)));
    MainLoop::main().poll();
    EXPECT_TRUE(connection->isCancelled());
    // Neither finish nor fail may follow a cancel.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"response", "data"}));
    EXPECT_EQ(recorder.pieces, 1);
}

TEST(URLConnection, SendsTheRequestHeadersButNeverAnInjectedLine) {
    LoopbackHttpServer server;
    server.route("/h", 200, "ok");
    URLRequest request(server.url("/h"), URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    request.setValue("Agent/1.0", "User-Agent");
    request.setValue("http://ref.example/", "Referer");
    // A value containing CR LF would add a header line if written raw; neither that line nor X-Bad
    // itself may reach the server.
    request.setValue("a\r\nX-Injected: 1", "X-Bad");
    URLResponse response;
    Error error;
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(request, &response, &error));
    // The server-side header keys are looked up in lower case.
    const auto seen = server.requests().at(0).headers;
    EXPECT_EQ(seen.at("user-agent"), "Agent/1.0");
    EXPECT_EQ(seen.at("referer"), "http://ref.example/");
    EXPECT_EQ(seen.at("cache-control"), "no-cache");
    EXPECT_EQ(seen.at("pragma"), "no-cache");
    EXPECT_FALSE(seen.contains("x-injected"));
    EXPECT_FALSE(seen.contains("x-bad"));
}

TEST(URLConnection, SynchronousForm) {
    LoopbackHttpServer server;
    server.route("/a", 200, "hello");
    server.route("/b", 302, "", {{"Location", "/a"}});
    server.route("/big", 200, std::string(5000, 'z'));
    server.route("/to-file", 302, "", {{"Location", "file:///etc/passwd"}});
    RefusingPort refusing;
    const struct {
        std::string url;
        std::optional<std::string> body;
        long status;
        std::int64_t code;
    } cases[] = {
        {server.url("/a"), "hello", 200, 0},
        {server.url("/b"), "hello", 200, 0},
        {server.url("/nothing"), "not found", 404, 0},
        {server.url("/big"), std::nullopt, 200, -1103},
        {server.url("/to-file"), std::nullopt, 302, -1002},
        {refusing.url("/"), std::nullopt, 0, -1004},
        {"file:///etc/passwd", std::nullopt, 0, -1002},
    };
    for (const auto& c : cases) {
        URLResponse response;
        Error error;
        // The last argument caps the body at 4096 bytes, so /big's 5000 fails while its 200 status
        // is kept. A refused file redirect likewise keeps the 302.
        const auto body = URLConnection::sendSynchronousRequest(URLRequest(c.url), &response, &error, 4096);
        ASSERT_EQ(body.has_value(), c.body.has_value()) << c.url;
        if (body)
            EXPECT_EQ(std::string(body->begin(), body->end()), *c.body) << c.url;
        else
            EXPECT_EQ(error.code, c.code) << c.url;
        EXPECT_EQ(response.statusCode, c.status) << c.url;
    }
}

TEST(URLConnection, SynchronousLoadStopsWhenItsWorkerIsCancelled) {
    LoopbackHttpServer server;
    std::atomic<bool> asked{false};
    server.route("/slow", [&](const LoopbackHttpServer::Request&, int) {
        asked = true;
        server.waitForRelease();
    });
    std::optional<Error> error;
    // The request runs on a worker thread so the main loop stays free to wait for the server to
    // see it.
    auto worker = vx::platform::foundation::WorkerThread::start([&](vx::platform::foundation::WorkerThread&) {
        Error e;
        if (!URLConnection::sendSynchronousRequest(URLRequest(server.url("/slow")), nullptr, &e))
            error = e;
    });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return asked.load(); }));
    // Cancelling the worker while its request blocks must end the synchronous call with an error,
    // code -999 below, so the join returns.
    worker->cancel();
    worker->join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -999);
    // Releases the handler, which still waits after the client gave up.
    server.release();
}

TEST(URLRequest, RedactedURLKeepsNoCredentialsOrQuery) {
    // Credentials, query and fragment are dropped while the port stays. The scheme is lower-cased,
    // but the host keeps its case.
    const struct {
        const char* url;
        const char* redacted;
    } cases[] = {
        {"http://user:pw@example.com:8080/a/b?token=1#frag", "http://example.com:8080/a/b"},
        {"https://example.com/", "https://example.com/"},
        {"HTTP://Example.com/x?y", "http://Example.com/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactedURL(c.url), c.redacted) << c.url;
    // isWebURL accepts the scheme in any case.
    EXPECT_TRUE(isWebURL("HTTPS://a"));
    EXPECT_FALSE(isWebURL("file:///a"));
}
