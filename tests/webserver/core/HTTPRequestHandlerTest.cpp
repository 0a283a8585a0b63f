/*
 * Installs a handler that records every request head it is given and every call the connection
 * makes on each exchange, then checks from the client side that these come in order: the head
 * once, body pieces through bodyData, bodyEnd, response, and finally the exchange's destruction.
 * Heads and events live in static vectors behind one static mutex, shared by the handler's
 * callbacks and the test's reads. The fixture clears them before the server starts, and tests with
 * several cases clear them again per case; since the exchange may be destroyed after the client
 * already has its answer, event checks wait with eventually.
 */
#include "HTTPServerFixture.hpp"

#include <mutex>

using namespace vx;
using vx::test::HTTPTestClient;

namespace {

// Writes down what the connection hands over; answers "/none" with no response, "/refuse" from its
// head alone, and declines PUT.
class RecordingHandler : public HTTPRequestHandler {
public:
    // One copy of a head's parts as handed over, with the handler's own address so tests can tell
    // which instance saw it.
    struct Seen {
        const void* handler;
        std::string method, target;
        std::optional<std::string> path;
        HTTPRequestHead::Params query;
        std::optional<std::string> field;
        std::string clientAddress, localAddress;
    };
    static inline std::mutex lock;
    static inline std::vector<Seen> heads;
    static inline std::vector<std::string> events;

    // Appends under the lock, since exchanges and the test's readers share events.
    static void note(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }

    // Copies the head under the lock before deciding; PUT gets nullptr, which the tests below see
    // answered with 405, and every other method gets a Recorder for its target.
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override {
        {
            std::lock_guard guard(lock);
            heads.push_back({this, head.method, head.target, head.path, head.query,
                             head.message.headerField("X-Probe"), head.clientAddress, head.localAddress});
        }
        if (head.method == "PUT")
            return nullptr;
        return std::make_unique<Recorder>(head.target);
    }

private:
    // One exchange per request; its destructor notes "gone", so the events show when the
    // connection lets it go.
    class Recorder : public HTTPRequestExchange {
    public:
        explicit Recorder(std::string target) : target_(std::move(target)) {}
        ~Recorder() override { note("gone"); }
        void bodyData(std::span<const std::uint8_t> piece) override {
            note("data " + std::string(piece.begin(), piece.end()));
        }
        void bodyEnd() override { note("end"); }
        // Only /refuse asks to be answered from the head alone, before any body.
        bool answersBeforeBody() override { return target_ == "/refuse"; }
        // /none gives no response, which the tests see answered with 404; /ten.txt is served from
        // the document root through the context; anything else gets "ok".
        std::shared_ptr<HTTPResponse> response(HTTPRequestContext& context) override {
            note("response");
            if (target_ == "/none")
                return nullptr;
            if (target_ == "/refuse")
                return std::make_shared<HTTPDataResponse>(Bytes{'n', 'o'});
            if (target_ == "/ten.txt")
                return context.documentResponse(target_);
            return std::make_shared<HTTPDataResponse>(Bytes{'o', 'k'});
        }

    private:
        std::string target_;
    };
};

class HTTPRequestHandlerTest : public vx::test::HTTPServerFixture {
protected:
    // Clears the records before the server starts, so nothing left by an earlier test is counted,
    // then swaps in a factory that makes RecordingHandler.
    void SetUp() override {
        forget();
        HTTPServerFixture::SetUp();
        server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<RecordingHandler>());
    }

    static void forget() {
        std::lock_guard guard(RecordingHandler::lock);
        RecordingHandler::heads.clear();
        RecordingHandler::events.clear();
    }
    // The exchange goes once the answer is written, which the client may see first.
    static bool eventsBecome(const std::vector<std::string>& expected) {
        return eventually([&] { return events() == expected; });
    }
    // Returns a copy taken under the lock, so comparisons do not race with new records.
    static std::vector<std::string> events() {
        std::lock_guard guard(RecordingHandler::lock);
        return RecordingHandler::events;
    }
    static std::vector<RecordingHandler::Seen> heads() {
        std::lock_guard guard(RecordingHandler::lock);
        return RecordingHandler::heads;
    }
};

} // namespace

// The target and path keep their escapes while query values are percent-decoded to raw bytes, and
// the invalid escape %zz leaves its key with no value; a GET without a body gets neither bodyData
// nor bodyEnd.
TEST_F(HTTPRequestHandlerTest, HeadIsHandedOverOnceWithDecodedQueryAndAddresses) {
    HTTPTestClient client(port);
    auto answer =
        client.request("GET /a%20b?type=list&name=%C3%A9t%C3%A9&bad=%zz HTTP/1.1\r\nX-Probe: yes\r\n\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "ok");
    const auto seen = heads();
    ASSERT_EQ(seen.size(), 1u); // asked once, not once to accept and again to answer
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/a%20b?type=list&name=%C3%A9t%C3%A9&bad=%zz");
    EXPECT_EQ(seen[0].path, "/a%20b");
    const HTTPRequestHead::Params query{
        {"type", "list"}, {"name", "\xc3\xa9t\xc3\xa9"}, {"bad", std::nullopt}};
    EXPECT_EQ(seen[0].query, query);
    EXPECT_EQ(seen[0].field, "yes");
    EXPECT_EQ(seen[0].clientAddress, "127.0.0.1");
    EXPECT_EQ(seen[0].localAddress, "127.0.0.1");
    EXPECT_TRUE(eventsBecome({"response", "gone"})) << ::testing::PrintToString(events());
}

// Each chunk arrives as its own piece, and a zero length gives bodyEnd with no data before it.
TEST_F(HTTPRequestHandlerTest, BodyPiecesThenEndThenResponse) {
    struct Case {
        std::string request;
        std::vector<std::string> events;
    } cases[] = {
        {"POST /up HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", {"data hello", "end", "response", "gone"}},
        {"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         {"data abc", "data de", "end", "response", "gone"}},
        {"POST /up HTTP/1.1\r\nContent-Length: 0\r\n\r\n", {"end", "response", "gone"}},
    };
    for (const auto& c : cases) {
        forget();
        HTTPTestClient client(port);
        auto answer = client.request(c.request);
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->body, "ok") << c.request;
        EXPECT_TRUE(eventsBecome(c.events)) << c.request << ::testing::PrintToString(events());
    }
}

TEST_F(HTTPRequestHandlerTest, DeclinedAndEmptyAnswers) {
    struct Case {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        // Declined: the method is not served at all.
        {"PUT /x HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 405, ""},
        // Accepted, but nothing to answer with.
        {"GET /none HTTP/1.1\r\n\r\n", 404, ""},
        // The document root through the connection.
        {"GET /ten.txt HTTP/1.1\r\n\r\n", 200, "0123456789"},
    };
    for (const auto& c : cases) {
        HTTPTestClient client(port);
        auto answer = client.request(c.request);
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->status, c.status) << c.request;
        EXPECT_EQ(answer->body, c.body) << c.request;
    }
}

// The handler address recorded with each head is the same for two requests on one connection and
// differs on a second connection.
TEST_F(HTTPRequestHandlerTest, OneHandlerPerConnectionServesItsRequestsInTurn) {
    HTTPTestClient first(port), second(port);
    ASSERT_TRUE(first.request("GET /a HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(first.request("GET /b HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(second.request("GET /c HTTP/1.1\r\n\r\n"));
    const auto seen = heads();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].handler, seen[1].handler);
    EXPECT_NE(seen[0].handler, seen[2].handler);
}

// A connection refills one head for its requests: nothing of a request's target, path or query
// stays for the next.
TEST_F(HTTPRequestHandlerTest, AHeadOnAKeptConnectionCarriesNothingOfTheOneBefore) {
    HTTPTestClient client(port);
    // A long path and two query pairs, so any leftover would show in the shorter heads that
    // follow.
    ASSERT_TRUE(client.request("GET /first/long/path?type=list&b=2 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(client.request("GET /x HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(client.request("POST /y?b=%zz HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
    const auto seen = heads();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].target, "/x");
    EXPECT_EQ(seen[1].path, "/x");
    EXPECT_TRUE(seen[1].query.empty());
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[2].path, "/y");
    const HTTPRequestHead::Params query{{"b", std::nullopt}};
    EXPECT_EQ(seen[2].query, query);
}

// The client sends one full chunk, waits until the first event shows it arrived, then goes away as
// the block ends; the exchange must see its data and be destroyed with no bodyEnd and no response.
TEST_F(HTTPRequestHandlerTest, BodyBrokenOffDropsTheExchangeUnanswered) {
    {
        HTTPTestClient client(port);
        ASSERT_TRUE(client.send("POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhal\r\n"));
        ASSERT_TRUE(eventually([] { return !events().empty(); }));
    }
    EXPECT_TRUE(eventsBecome({"data hal", "gone"})) << ::testing::PrintToString(events());
}

// The client sends the head and waits: an answer that needs no body comes without it, and the
// connection ends after it even when the client goes on to send the body.
TEST_F(HTTPRequestHandlerTest, AnAnswerKnownFromTheHeadComesBeforeTheBodyAndEndsTheConnection) {
    // A large stated length, the same with Expect: 100-continue, and a chunked body, with no body
    // bytes sent before the answer.
    const std::string heads[] = {
        "POST /refuse HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n",
        "POST /refuse HTTP/1.1\r\nContent-Length: 100000000\r\nExpect: 100-continue\r\n\r\n",
        "POST /refuse HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    for (const auto& head : heads) {
        forget();
        HTTPTestClient client(port);
        ASSERT_TRUE(client.send(head));
        const auto answer = client.readResponse();
        ASSERT_TRUE(answer) << head;
        EXPECT_EQ(answer->status, 200) << head << "no 100 Continue before a refusal";
        EXPECT_EQ(answer->body, "no") << head;
        EXPECT_EQ(answer->field("connection"), "close") << head;
        client.send(std::string(65536, 'x')); // the body nobody asked for is dropped
        EXPECT_TRUE(client.closedByPeer()) << head;
        EXPECT_TRUE(eventsBecome({"response", "gone"})) << head << ::testing::PrintToString(events());
    }
}

// The interim 100 Continue is read like an answer; request then sends the five body bytes and
// reads the final one.
TEST_F(HTTPRequestHandlerTest, AClientWaitingForContinueGetsItAndThenItsAnswer) {
    HTTPTestClient client(port);
    ASSERT_TRUE(client.send("POST /up HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
    const auto interim = client.readResponse();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->statusLine, "HTTP/1.1 100 Continue");
    const auto answer = client.request("hello");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "ok");
    EXPECT_TRUE(eventsBecome({"data hello", "end", "response", "gone"}))
        << ::testing::PrintToString(events());
    EXPECT_TRUE(client.request("GET /again HTTP/1.1\r\n\r\n")) << "the connection is kept";
}
