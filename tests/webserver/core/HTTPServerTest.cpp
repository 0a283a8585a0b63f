/*
 * Tests the server's lifecycle and connection bookkeeping over real loopback sockets: restarting,
 * a port clash, counting connections through a stop that keeps them, settings that reach only
 * later connections, and how concurrent connections spread over threads. Each test uses the
 * fixture's running server. ThreadNamingHandler replaces its handler where the answering thread
 * matters, and coresOfThisThread gives how many distinct threads the test expects to see.
 */
#include "HTTPServerFixture.hpp"
#include "support/PinnedToOneCore.hpp"

#include <sched.h>

#include <memory>
#include <set>
#include <sstream>
#include <vector>

using namespace vx;
using vx::test::HTTPTestClient;
using vx::test::PinnedToOneCore;

namespace {

// Answers every request with the id of the thread that handled it.
class ThreadNamingHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead&) override {
        std::ostringstream id;
        id << std::this_thread::get_id();
        // The id is read when the request is handled and copied into the closure, so the body
        // names the thread that handled it.
        return HTTPRequestExchange::responding([text = id.str()](HTTPRequestContext&) {
            return std::make_shared<HTTPDataResponse>(Bytes(text.begin(), text.end()));
        });
    }
};

std::size_t coresOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // pid 0 asks for the calling thread's allowed cores; if the call fails the count falls back to
    // one, so the thread test then expects a single thread.
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

} // namespace

class HTTPServerTest : public vx::test::HTTPServerFixture {};

TEST_F(HTTPServerTest, ListeningPortWhileRunningOnly) {
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->port(), 0) << "the requested port stays 0";
    EXPECT_EQ(server->publishedName(), std::nullopt) << "no type, no service";
    server->stop();
    EXPECT_FALSE(server->isRunning());
    // Once stopped, the bound port is given up and reported as 0.
    EXPECT_EQ(server->listeningPort(), 0);
    ASSERT_TRUE(server->start()) << "a stopped server starts again";
    EXPECT_NE(server->listeningPort(), 0);
}

TEST_F(HTTPServerTest, StartFailsWhenThePortIsTaken) {
    auto other = HTTPServer::create();
    other->setInterface("loopback");
    // Asking for exactly the port the fixture's server holds makes this start fail, and the error
    // must carry a domain.
    other->setPort(port);
    platform::foundation::Error error;
    EXPECT_FALSE(other->start(&error));
    EXPECT_FALSE(other->isRunning());
    EXPECT_FALSE(error.domain.empty());
}

TEST_F(HTTPServerTest, ConnectionsAreCountedUntilTheyEnd) {
    HTTPTestClient first(port), second(port);
    ASSERT_TRUE(first.request("GET /ten.txt HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(second.request("GET /ten.txt HTTP/1.1\r\n\r\n"));
    // Both clients have already been answered, so the server knows both connections by now.
    EXPECT_EQ(server->numberOfHTTPConnections(), 2u);
    first.close();
    // A close is noticed on a server thread, so the count is polled rather than checked at once.
    EXPECT_TRUE(eventually([&] { return server->numberOfHTTPConnections() == 1; }));

    // stop(true) closes the listener but keeps the open connections; the next three checks cover
    // both halves.
    server->stop(true);
    EXPECT_EQ(server->numberOfHTTPConnections(), 1u) << "kept when asked";
    ASSERT_TRUE(second.request("GET /ten.txt HTTP/1.1\r\n\r\n")) << "and still served";
    EXPECT_FALSE(HTTPTestClient(port).connected()) << "but nothing new is accepted";

    server->stop();
    EXPECT_EQ(server->numberOfHTTPConnections(), 0u);
    EXPECT_TRUE(second.closedByPeer());
}

TEST_F(HTTPServerTest, DocumentRootAndHandlerApplyToNewConnections) {
    const auto other = root / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / "ten.txt") << "other";
    HTTPTestClient before(port);
    ASSERT_TRUE(before.request("GET /ten.txt HTTP/1.1\r\n\r\n"));
    // The trailing slash is kept as given, as the check two lines down shows.
    server->setDocumentRoot(other.string() + "/");
    server->setRequestHandlerFactory({}); // and no handler: no POST
    EXPECT_EQ(server->documentRoot(), other.string() + "/");
    HTTPTestClient after(port);
    EXPECT_EQ(after.request("GET /ten.txt HTTP/1.1\r\n\r\n")->body, "other");
    EXPECT_EQ(after.request("POST /x HTTP/1.1\r\nContent-Length: 1\r\n\r\nx")->status, 405);
    // The earlier connection still serves from the old root, so these settings take effect only
    // for connections accepted after the change.
    EXPECT_EQ(before.request("GET /ten.txt HTTP/1.1\r\n\r\n")->body, "0123456789");
}

// Like a server with one worker per core: connections at the same time are served on as many
// threads as the process has cores, each connection staying on its thread; on one core, also after
// a start on more, they share one.
TEST_F(HTTPServerTest, ConnectionsAtTheSameTimeAreServedOnAThreadPerCore) {
    server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<ThreadNamingHandler>());
    // Kept in an optional so that the pin, once made, lasts for the rest of the test, through the
    // restart that follows it.
    std::optional<PinnedToOneCore> pin;
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned to one core" : "on all the cores the test may use");
        // Stopping and starting again after pinning means the second pass checks a server that was
        // started while the thread had only one core.
        server->stop();
        if (pinned)
            pin.emplace();
        ASSERT_TRUE(server->start());
        const std::size_t clients = 3;
        // With 3 clients and, for example, 8 usable cores, 3 distinct threads are expected; when
        // pinned to one core, 1.
        const std::size_t expected = std::min(coresOfThisThread(), clients);

        std::vector<std::unique_ptr<HTTPTestClient>> open;
        std::vector<std::string> firstThread;
        for (std::size_t i = 0; i < clients; ++i) {
            // listeningPort is read again because the restart may bind a different port from the
            // one the fixture recorded.
            open.push_back(std::make_unique<HTTPTestClient>(server->listeningPort()));
            const auto answer = open.back()->request("GET /which HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(answer);
            firstThread.push_back(answer->body);
        }
        // Every client stays open so the connections overlap; the number of distinct thread ids in
        // the first answers must equal expected.
        EXPECT_EQ(std::set<std::string>(firstThread.begin(), firstThread.end()).size(), expected);
        for (std::size_t i = 0; i < clients; ++i) {
            // A second request on each connection must name the same thread as that connection's
            // first request.
            const auto again = open[i]->request("GET /which HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(again);
            EXPECT_EQ(again->body, firstThread[i]) << "connection " << i << " moved to another thread";
        }
    }
}
