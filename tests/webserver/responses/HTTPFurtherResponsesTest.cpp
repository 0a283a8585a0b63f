/*
 * Exercises the asynchronous file, template and redirect responses, first directly and then
 * through a running test server. RecordingConnection stands in for the connection and counts its
 * two callbacks under one mutex. pullAll drives a response the way the connection does: it reads a
 * piece, and on a null answer waits for the next callback, giving up on a ten-second timeout or on
 * a new abort. FurtherResponsesTest gives each test a temporary folder, made in SetUp and removed
 * in TearDown, and one connection shared by every response the test creates. The server tests
 * route /async/, /template and /moved to the three response kinds through FurtherResponsesHandler.
 */
#include "../core/HTTPServerFixture.hpp"
#include "webserver/responses/HTTPAsyncFileResponse.hpp"
#include "webserver/responses/HTTPDynamicFileResponse.hpp"
#include "webserver/responses/HTTPRedirectResponse.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace vx;
using vx::test::HTTPTestClient;
namespace fs = std::filesystem;

namespace {

// Stands in for the connection: counts the two callbacks and lets the test wait for them.
struct RecordingConnection : HTTPResponseConnection {
    // Guards both counters, which the callbacks change while the test thread reads them; changed
    // wakes waitBeyond after each change.
    std::mutex mutex;
    std::condition_variable changed;
    int available = 0;
    int aborts = 0;
    void responseHasAvailableData(HTTPResponse*) override {
        std::lock_guard lock(mutex);
        ++available;
        changed.notify_all();
    }
    void responseDidAbort(HTTPResponse*) override {
        std::lock_guard lock(mutex);
        ++aborts;
        changed.notify_all();
    }
    // Waits (with a deadline) until the response has answered `seen` + 1 times in all.
    bool waitBeyond(int seen) {
        std::unique_lock lock(mutex);
        // The predicate is checked again on every wake-up, so a spurious wake-up doesn't end the
        // wait, and after ten seconds the call answers false. With seen at 2, it returns once
        // available plus aborts reaches 3.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return available + aborts > seen; });
    }
};

// Pulls a whole body the way the connection does: a null answer means "wait for the callback".
std::optional<std::string> pullAll(HTTPResponse& response, RecordingConnection& connection,
                                   std::uint32_t pieceLength) {
    std::string body;
    // Aborts already reported for earlier responses on the same shared connection are noted here,
    // so only a new abort ends this pull.
    int abortsBefore;
    {
        std::lock_guard lock(connection.mutex);
        abortsBefore = connection.aborts;
    }
    while (!response.isDone()) {
        // The count is taken before the read. A callback that fires between a null answer and the
        // wait then still lets waitBeyond return at once instead of being missed.
        int seen;
        {
            std::lock_guard lock(connection.mutex);
            seen = connection.available + connection.aborts;
        }
        // A null answer means no data yet, not the end; isDone alone decides when the loop stops.
        auto data = response.readDataOfLength(pieceLength);
        if (data) {
            body.append(data->begin(), data->end());
            continue;
        }
        // Timed out: no callback came.
        if (!connection.waitBeyond(seen))
            return std::nullopt;
        std::lock_guard lock(connection.mutex);
        // An abort since the start means the body will never be complete. Any other callback means
        // data may be ready, so the loop reads again.
        if (connection.aborts > abortsBefore)
            return std::nullopt;
    }
    return body;
}

class FurtherResponsesTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    fs::path dir = fs::temp_directory_path() / ("vx-furtherresponses-" + std::to_string(::getpid()));
    // Every response a test creates reports to this one object, so its counters add up over the
    // whole test.
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& content) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the path is returned. Writing an existing name replaces its content,
        // which the shrink cases rely on.
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

// Makes content in which a piece read from the wrong offset shows up. i * 7 walks the alphabet
// every 26 bytes, and i / 251 shifts that walk every 251 bytes. Byte 0 is 'a', byte 1 is 'h', and
// byte 251 is (1757 + 1) % 26 = 16, which is 'q'.
std::string patterned(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

} // namespace

TEST_F(FurtherResponsesTest, AsyncFileIsReadInPiecesAndFromAnOffset) {
    const std::string content = patterned(10000);
    auto response = HTTPAsyncFileResponse::create(write("f.bin", content), connection);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->contentLength(), content.size());
    // 10000 bytes in pieces of 999 gives ten full pieces and a last one of 10 bytes, after which
    // the offset sits at the end.
    EXPECT_EQ(pullAll(*response, *connection, 999), content);
    EXPECT_EQ(response->offset(), content.size());

    auto ranged = HTTPAsyncFileResponse::create(write("f.bin", content), connection);
    // From 9990 in pieces of 4, the reads give 4, 4 and 2 bytes, the last ten of the content.
    ranged->setOffset(9990);
    EXPECT_EQ(pullAll(*ranged, *connection, 4), content.substr(9990));
    EXPECT_EQ(connection->aborts, 0);
}

TEST_F(FurtherResponsesTest, AsyncFileGoneOrShortAborts) {
    auto gone = HTTPAsyncFileResponse::create(write("gone", "abc"), connection);
    ASSERT_TRUE(gone);
    // The file goes away before the first read, so that read has nothing to open.
    fs::remove(dir / "gone");
    EXPECT_EQ(gone->readDataOfLength(10), nullptr);
    EXPECT_EQ(connection->aborts, 1) << "told at once, or the connection would wait for ever";

    auto shrunk = HTTPAsyncFileResponse::create(write("shrink", "0123456789"), connection);
    // The file is cut to 2 bytes after the response took its length of 10. The body ends early, so
    // pullAll sees the abort and returns nothing.
    write("shrink", "01");
    EXPECT_EQ(pullAll(*shrunk, *connection, 100), std::nullopt);
    // Two aborts in all: the removed file and the shrunk one.
    EXPECT_EQ(connection->aborts, 2);

    // Refused at creation rather than at the first read.
    EXPECT_FALSE(HTTPAsyncFileResponse::create((dir).string(), connection)) << "a folder";
    EXPECT_FALSE(HTTPAsyncFileResponse::create("", connection));
}

TEST_F(FurtherResponsesTest, AfterTheConnectionClosesNothingIsReadOrTold) {
    auto response = HTTPAsyncFileResponse::create(write("f", "abc"), connection);
    // Three one-byte pieces of "abc"; the callbacks they cause are counted at the end.
    EXPECT_EQ(pullAll(*response, *connection, 1).value_or("").size(), 0u + 3u);
    auto second = HTTPAsyncFileResponse::create(write("g", "abc"), connection);
    second->setOffset(0); // opens the file
    // Once told the connection closed, the response answers null and sends no callback, as the
    // counts below show.
    second->connectionDidClose();
    EXPECT_EQ(second->readDataOfLength(3), nullptr);
    std::lock_guard lock(connection->mutex);
    // All three callbacks came from the first response's three pieces.
    EXPECT_EQ(connection->available, 3);
    EXPECT_EQ(connection->aborts, 0);
}

TEST_F(FurtherResponsesTest, TemplatePlaceholdersAreReplacedWhateverThePieceSize) {
    const std::string longValue(700, 'L');
    const std::map<std::string, std::string> values{
        {"name", "World"},
        {"long", longValue},
        {"empty", ""},
        {"self", "%%name%%"}, // looks like a placeholder: inserted as it is
        {"tail", "x%"},       // with the text after it would form a separator
        {"\xC3\xA9t\xC3\xA9", "summer"}};
    // Each case runs at every piece size, so separators and keys get split across piece
    // boundaries. In the tail case, %%tail%% becomes x%. That % next to the template's following
    // %name%% would spell %%name%%, yet it stays as text.
    struct Case {
        const char* name;
        std::string templ;
        std::string expected;
    } cases[] = {
        {"plain", "Hello %%name%%!", "Hello World!"},
        {"two in a row", "%%name%%%%name%%", "WorldWorld"},
        {"longer than the spare room", "<%%long%%>", "<" + longValue + ">"},
        {"shorter", "[%%empty%%]", "[]"},
        {"unknown key stays", "a %%nope%% b %%name%%", "a %%nope%% b World"},
        {"value is not expanded again", "%%self%% and %%name%%", "%%name%% and World"},
        {"value never joins the text after it", "%%tail%%%name%%%", "x%%name%%%"},
        {"UTF-8 key", "It is %%\xC3\xA9t\xC3\xA9%%.", "It is summer."},
        {"key that is not UTF-8 stays", "%%\xFF%% %%name%%", "%%\xFF%% World"},
        {"unclosed opening at the end", "end %%name", "end %%name"},
        {"no placeholder", "just text, 100% sure", "just text, 100% sure"},
    };
    for (const auto& c : cases) {
        for (std::uint32_t piece : {1u, 2u, 3u, 5u, 64u, 65536u}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            auto response =
                HTTPDynamicFileResponse::create(write("t.html", c.templ), connection, "%%", values);
            ASSERT_TRUE(response);
            // A template's output length isn't known ahead, so the body goes out chunked with a
            // content length of 0.
            EXPECT_TRUE(response->isChunked());
            EXPECT_EQ(response->contentLength(), 0u);
            EXPECT_EQ(pullAll(*response, *connection, piece), c.expected);
        }
    }
    // An empty separator is refused at creation.
    EXPECT_FALSE(HTTPDynamicFileResponse::create(write("t", "x"), connection, "", values))
        << "empty separator";
}

// The Location value is kept as given, space included. Any carriage return, line feed or NUL byte
// in it makes create fail, since it would break the header line. The NUL case is built with an
// explicit length so the byte survives.
TEST(HTTPRedirectResponseTest, LocationAsGivenButNeverALineBreak) {
    auto redirect = HTTPRedirectResponse::create("/new/place?x=1 y");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status(), 302);
    EXPECT_EQ(redirect->httpHeaders(),
              (std::map<std::string, std::string>{{"Location", "/new/place?x=1 y"}}));
    EXPECT_EQ(redirect->contentLength(), 0u);
    // With no body, the redirect is done at once and reading gives null.
    EXPECT_TRUE(redirect->isDone());
    EXPECT_EQ(redirect->readDataOfLength(10), nullptr);

    for (const std::string& bad :
         std::vector<std::string>{"/a\r\nSet-Cookie: x=1", "/a\nX: y", "/a\rb", std::string("/a\0b", 4)})
        EXPECT_FALSE(HTTPRedirectResponse::create(bad)) << bad;
}

namespace {

class FurtherResponsesHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override {
        // Any other method is declined with null.
        if (head.method != "GET" && head.method != "HEAD")
            return nullptr;
        return HTTPRequestExchange::responding(
            [path = head.target](HTTPRequestContext& context) -> std::shared_ptr<HTTPResponse> {
                // Through the connection's own resolver, which keeps request paths inside the root.
                if (path.rfind("/async/", 0) == 0) {
                    // substr(6) keeps the slash after /async, so /async/big.bin is looked up as
                    // /big.bin.
                    const auto file = context.filePathForURI(path.substr(6));
                    return file ? HTTPAsyncFileResponse::create(*file, context.responseConnection())
                                : nullptr;
                }
                if (path == "/template") {
                    const auto page = context.filePathForURI("/page.tpl");
                    // The value of who looks like a placeholder and is inserted as it is, which
                    // the wire test checks.
                    return page ? HTTPDynamicFileResponse::create(*page, context.responseConnection(), "%%",
                                                                  {{"who", "%%who%%"}, {"n", "3"}})
                                : nullptr;
                }
                if (path == "/moved")
                    return HTTPRedirectResponse::create("/elsewhere/index.html");
                // Every other path gets the connection's normal document response.
                return context.documentResponse(path);
            });
    }
};

class FurtherResponsesServerTest : public vx::test::HTTPServerFixture {
protected:
    void SetUp() override {
        // The base SetUp creates the server, so the factory is set after it.
        HTTPServerFixture::SetUp();
        server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<FurtherResponsesHandler>());
    }
};

} // namespace

TEST_F(FurtherResponsesServerTest, AsyncFileServedWholeAndByRanges) {
    const std::string big = patterned(1300 * 1000); // several connection pieces
    write("big.bin", big);
    HTTPTestClient client(port);
    auto whole = client.request("GET /async/big.bin HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->field("content-length"), std::to_string(big.size()));
    // EXPECT_TRUE is used rather than EXPECT_EQ, so a failure does not print both 1.3 MB strings.
    EXPECT_TRUE(whole->body == big);

    // The range is inclusive: bytes 600000 to 600009 are 10 bytes, answered with 206 Partial
    // Content.
    auto range = client.request("GET /async/big.bin HTTP/1.1\r\nRange: bytes=600000-600009\r\n\r\n");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, big.substr(600000, 10));

    // A suffix range: the last three bytes of the file.
    auto tail = client.request("GET /async/ten.txt HTTP/1.1\r\nRange: bytes=-3\r\n\r\n");
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->body, "789");
}

TEST_F(FurtherResponsesServerTest, TemplateAndRedirectOverTheWire) {
    write("page.tpl", "<p>Hi %%who%%, you have %%n%% files.</p>");
    HTTPTestClient client(port);
    auto page = client.request("GET /template HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->field("transfer-encoding"), "chunked");
    // The inserted value %%who%% is not expanded again.
    EXPECT_EQ(page->body, "<p>Hi %%who%%, you have 3 files.</p>");

    auto moved = client.request("GET /moved HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->field("location"), "/elsewhere/index.html");
    EXPECT_EQ(moved->body, "");
}
