#include "HTTPServerFixture.hpp"

using namespace vx;
using vx::test::HTTPTestClient;

class HTTPServerTest : public vx::test::HTTPServerFixture {};

TEST_F(HTTPServerTest, ListeningPortWhileRunningOnly) {
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->port(), 0) << "the requested port stays 0";
    EXPECT_EQ(server->publishedName(), std::nullopt) << "no type, no service";
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->listeningPort(), 0);
    ASSERT_TRUE(server->start()) << "a stopped server starts again";
    EXPECT_NE(server->listeningPort(), 0);
}

TEST_F(HTTPServerTest, StartFailsWhenThePortIsTaken) {
    auto other = HTTPServer::create();
    other->setInterface("loopback");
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
    EXPECT_EQ(server->numberOfHTTPConnections(), 2u);
    first.close();
    EXPECT_TRUE(eventually([&] { return server->numberOfHTTPConnections() == 1; }));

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
    server->setDocumentRoot(other.string() + "/");
    server->setRequestHandlerFactory({}); // and no handler: no POST
    EXPECT_EQ(server->documentRoot(), other.string() + "/");
    HTTPTestClient after(port);
    EXPECT_EQ(after.request("GET /ten.txt HTTP/1.1\r\n\r\n")->body, "other");
    EXPECT_EQ(after.request("POST /x HTTP/1.1\r\nContent-Length: 1\r\n\r\nx")->status, 405);
    EXPECT_EQ(before.request("GET /ten.txt HTTP/1.1\r\n\r\n")->body, "0123456789");
}
