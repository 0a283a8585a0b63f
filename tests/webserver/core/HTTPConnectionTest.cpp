/*
 * Drives a running test server over real sockets and checks what comes back on the wire: files and
 * their heads, keep-alive, pipelining, byte ranges, request bodies, refusals, head limits,
 * timeouts, resets and log lines. Each test uses the fixture's server, port and document root,
 * writes any extra files into that root, and talks through HTTPTestClient, where request sends and
 * reads one answer while send and readResponse split those two steps. Many tests reuse one client
 * for several requests, so a wrong length or a leftover byte in one answer shows up as a broken
 * next answer.
 */
#include "HTTPServerFixture.hpp"

#include "webserver/logging/HSLog.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vx;
using vx::test::EchoHandler;
using vx::test::HTTPTestClient;

// Adds nothing to the fixture; the tests below share its server, port, root and helpers such as
// write and eventually under their own suite name.
class HTTPConnectionTest : public vx::test::HTTPServerFixture {};

// Directory targets ending in a slash get their index file, and an empty file still gets an
// explicit zero length field.
TEST_F(HTTPConnectionTest, ServesFilesAndHeadGetsTheSameHeadWithoutBody) {
    HTTPTestClient client(port);
    auto get = client.request("GET /ten.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(get->body, "0123456789");
    EXPECT_EQ(get->field("content-length"), "10");
    EXPECT_EQ(get->field("accept-ranges"), "bytes");
    EXPECT_TRUE(get->field("date"));

    // true makes the client read the head only, since a HEAD answer has no body even though its
    // length field says 10.
    auto head = client.request("HEAD /ten.txt HTTP/1.1\r\n\r\n", true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->field("content-length"), "10");
    // The next answer starts right after the head: nothing of a body was sent.
    auto index = client.request("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, "<html><body>hi</body></html>");
    auto sub = client.request("GET /sub/ HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->body, "sub index");
    auto empty = client.request("GET /empty.txt HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->field("content-length"), "0");
}

// HTTP/1.1 stays open unless Connection: close is sent, and HTTP/1.0 closes unless Connection:
// keep-alive is sent; the CLOSE and Keep-Alive rows show the token is matched without regard to
// case, and the 404 rows show an error answer follows the same rule.
TEST_F(HTTPConnectionTest, KeepAliveFollowsVersionAndConnectionField) {
    struct Case {
        const char* request;
        bool staysOpen;
    } cases[] = {
        {"GET /ten.txt HTTP/1.1\r\n\r\n", true},
        {"GET /ten.txt HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET /ten.txt HTTP/1.1\r\nConnection: CLOSE\r\n\r\n", false},
        {"GET /ten.txt HTTP/1.0\r\n\r\n", false},
        {"GET /ten.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET /ten.txt HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"GET /missing HTTP/1.1\r\n\r\n", true},
        {"GET /missing HTTP/1.0\r\n\r\n", false},
    };
    // A new client per case, so one case closing cannot affect the next; staying open is shown by
    // a second request succeeding on the same socket.
    for (const auto& c : cases) {
        HTTPTestClient client(port);
        auto first = client.request(c.request);
        ASSERT_TRUE(first) << c.request;
        if (c.staysOpen) {
            auto second = client.request("GET /ten.txt HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(second) << c.request;
            EXPECT_EQ(second->body, "0123456789");
        } else {
            EXPECT_TRUE(client.closedByPeer()) << c.request;
        }
    }
}

// Requests sent back to back before any answer (pipelined) are answered in the order they came,
// each whole, whatever kind of answer each one gets; the pieces of a request split across sends
// join up.
TEST_F(HTTPConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
    // A long answer in the middle of the pipeline checks that later answers neither overtake it
    // nor get mixed into it.
    write("big.bin", std::string(200000, 'b'));
    struct Step {
        std::string request;
        int status;
        std::string body;
        // Marks a HEAD step, so readResponse reads no body despite the length field.
        bool head = false;
    };
    const std::vector<Step> steps = {
        {"GET /ten.txt HTTP/1.1\r\n\r\n", 200, "0123456789"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"HEAD /ten.txt HTTP/1.1\r\n\r\n", 200, "", true},
        {"GET /missing HTTP/1.1\r\n\r\n", 404, ""},
        {"GET /ten.txt HTTP/1.1\r\nRange: bytes=2-4\r\n\r\n", 206, "234"},
        {"GET /big.bin HTTP/1.1\r\n\r\n", 200, std::string(200000, 'b')},
        {"GET /chunked HTTP/1.1\r\n\r\n", 200, "hello world"},
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, "abc"},
        {"GET / HTTP/1.1\r\n\r\n", 200, "<html><body>hi</body></html>"},
    };
    std::string all;
    for (const auto& step : steps)
        all += step.request;
    // Whole in one send, then cut into small pieces that split heads and bodies.
    for (const std::size_t piece : {all.size(), std::size_t{7}}) {
        HTTPTestClient client(port);
        for (std::size_t at = 0; at < all.size(); at += piece)
            ASSERT_TRUE(client.send(all.substr(at, piece)));
        // Answers are read only after everything is sent, so the server must hold later requests
        // while earlier answers are still going out.
        for (const auto& step : steps) {
            auto response = client.readResponse(step.head);
            ASSERT_TRUE(response) << piece << ": " << step.request;
            EXPECT_EQ(response->status, step.status) << piece << ": " << step.request;
            EXPECT_TRUE(response->body == step.body) << piece << ": " << step.request;
        }
        // Nothing more than the answers asked for.
        client.send("GET /ten.txt HTTP/1.1\r\nConnection: close\r\n\r\n");
        // Had the server sent any extra answer, this read would get that one instead of the ten
        // bytes, and the peer would not yet be closed.
        auto last = client.readResponse();
        ASSERT_TRUE(last) << piece;
        EXPECT_EQ(last->body, "0123456789") << piece;
        EXPECT_TRUE(client.closedByPeer()) << piece;
    }
}

// Malformed or unsupported requests get a bodiless answer with Connection: close: a GET with a
// length or chunked coding, a POST with no length, a non-decimal, signed or repeated length, a
// length together with chunked, an unknown coding, a space in a field name or target, bare LF line
// ends, two Host fields or an absolute target naming another host give 400, unknown versions give
// 505, and DELETE and PUT give 405.
TEST_F(HTTPConnectionTest, ErrorAnswers) {
    struct Case {
        std::string request;
        int status;
        bool closes;
    } cases[] = {
        {"GET /ten.txt HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 400, true},
        {"GET /ten.txt HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400, true},
        {"GET /ten.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\nContent-Length: 3x\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\nContent-Length: +3\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\nContent-Length:  -1\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400, true},
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400, true},
        {"GET /ten.txt HTTP/1.1\r\nBad Field: x\r\n\r\n", 400, true},
        {"GET /a b HTTP/1.1\r\n\r\n", 400, true},
        {"GET / HTTP/1.1\nHost: x\r\n\r\n", 400, true},
        {"DELETE /ten.txt HTTP/1.1\r\n\r\n", 405, true},
        {"PUT /ten.txt HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", 405, true},
        {"GET / HTTP/1.1\nHost: x\n\n", 400, true},
        {"GET /ten.txt HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, true},
        {"GET http://elsewhere.example/ten.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, true},
        {"GET /ten.txt HTTP/2.0\r\n\r\n", 505, true},
        {"GET /ten.txt HTTP/9.9\r\n\r\n", 505, true},
        {"GET /missing.txt HTTP/1.1\r\n\r\n", 404, false},
        {"GET /sub HTTP/1.1\r\n\r\n", 200, false},
    };
    for (const auto& c : cases) {
        HTTPTestClient client(port);
        auto response = client.request(c.request);
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(response->status, c.status) << c.request;
        // value_or turns a missing field into "?", so an absent length fails too; the only 200 row
        // is /sub, served as the nine-byte "sub index", hence 9.
        EXPECT_EQ(response->field("content-length").value_or("?"), c.status == 200 ? "9" : "0") << c.request;
        // Only the 404 and /sub rows keep the connection, and a follow-up request shows it still
        // answers.
        if (c.closes) {
            EXPECT_EQ(response->field("connection"), "close") << c.request;
            EXPECT_TRUE(client.closedByPeer()) << c.request;
        } else {
            auto next = client.request("GET /ten.txt HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(next) << "still open after " << c.request;
            EXPECT_EQ(next->status, 200);
        }
    }
}

// Every way out of the root gets 404: a plain dot-dot, dot-dots and slashes hidden in percent
// escapes, a symlink inside the root pointing at its parent, a named pipe, a directory with no
// index, and an encoded NUL in the name.
TEST_F(HTTPConnectionTest, NothingOutsideTheRootAndNoSpecialFiles) {
    // Written one level above the root, so an escape that worked would find a real file rather
    // than a missing one.
    write("../vx-http-outside.txt", "secret");
    std::filesystem::create_directory_symlink(root.parent_path(), root / "up");
    // mkfifo returns 0 on success; the pipe is a file that is neither regular nor a directory.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(root / "no-index");
    for (const char* target : {"/../vx-http-outside.txt", "/%2e%2e/vx-http-outside.txt",
                               "/..%2fvx-http-outside.txt", "/sub/..%2F..%2Fvx-http-outside.txt",
                               "/up/vx-http-outside.txt", "/pipe", "/no-index/", "/ten.txt%00.html"}) {
        HTTPTestClient client(port);
        auto response = client.request(std::string("GET ") + target + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(response) << target;
        EXPECT_EQ(response->status, 404) << target;
    }
    // This file lies outside the root, so the test removes it itself.
    std::filesystem::remove(root.parent_path() / "vx-http-outside.txt");
}

TEST_F(HTTPConnectionTest, ByteRanges) {
    struct Case {
        const char* range;
        int status;
        const char* contentRange;
        const char* body;
    } cases[] = {
        {"bytes=0-0", 206, "bytes 0-0/10", "0"},       {"bytes=5-", 206, "bytes 5-9/10", "56789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},      {"bytes=0-10", 200, nullptr, "0123456789"},
        {"bytes=0-5,5-9", 200, nullptr, "0123456789"}, {"bytes=9-2", 200, nullptr, "0123456789"},
        {"bytes=-0", 416, "bytes */10", ""},           {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=99-100", 416, "bytes */10", ""},
    };
    // One client for all cases, so each answer's length must be right for the next one to parse.
    HTTPTestClient client(port);
    for (const auto& c : cases) {
        auto response =
            client.request(std::string("GET /ten.txt HTTP/1.1\r\nRange: ") + c.range + "\r\n\r\n");
        ASSERT_TRUE(response) << c.range;
        EXPECT_EQ(response->status, c.status) << c.range;
        // A nullptr in the table means the field must be absent, compared as nullopt.
        EXPECT_EQ(response->field("content-range"),
                  c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt)
            << c.range;
        EXPECT_EQ(response->body, c.body) << c.range;
    }
}

// The ranges are asked for as 6-9 then 0-1, yet the expected body lists 0-1 first, so parts come
// sorted by start; each part has only a Content-Range field, and the body opens with CRLF before
// the first boundary.
TEST_F(HTTPConnectionTest, SeveralRangesMakeAMultipartBody) {
    HTTPTestClient client(port);
    auto response = client.request("GET /ten.txt HTTP/1.1\r\nRange: bytes=6-9,0-1\r\n\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 206);
    const auto type = response->field("content-type").value_or("");
    ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
    // The prefix was checked above, so the first '=' is the one in boundary= and the boundary is
    // everything after it.
    const std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_EQ(response->body, "\r\n--" + boundary + "\r\nContent-Range: bytes 0-1/10\r\n\r\n01" + "\r\n--" +
                                  boundary + "\r\nContent-Range: bytes 6-9/10\r\n\r\n6789" + "\r\n--" +
                                  boundary + "--\r\n");
    // A multipart body of the wrong length would spoil this next answer on the kept connection.
    EXPECT_EQ(client.request("GET /ten.txt HTTP/1.1\r\n\r\n")->body, "0123456789") << "kept alive";
}

TEST_F(HTTPConnectionTest, RangesOfALargeFileArriveWhole) {
    // Three whole read chunks plus 17 bytes, so whole-file and range reads cross several chunk
    // edges and end on a partial chunk.
    std::string big(3 * HTTPConnection::READ_CHUNKSIZE + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    write("big.bin", big);
    HTTPTestClient client(port);
    auto whole = client.request("GET /big.bin HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->body == big);
    // 5 through 300000 inclusive is 300000 - 5 + 1 = 299996 bytes.
    auto one = client.request("GET /big.bin HTTP/1.1\r\nRange: bytes=5-300000\r\n\r\n");
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->body == big.substr(5, 299996));
    // Two ranges give a multipart body, so only the presence of each part's exact bytes is
    // checked; 0-200000 is 200001 bytes and 300000- runs to the end.
    auto several = client.request("GET /big.bin HTTP/1.1\r\nRange: bytes=0-200000,300000-\r\n\r\n");
    ASSERT_TRUE(several);
    EXPECT_EQ(several->status, 206);
    EXPECT_NE(several->body.find(big.substr(300000)), std::string::npos);
    EXPECT_NE(several->body.find(big.substr(0, 200001)), std::string::npos);
}

// Bodies long enough go out straight from the file (sendfile): every byte and every range as in the
// file, on either side of the length where that begins, and the connection serves on afterwards.
TEST_F(HTTPConnectionTest, FileBodiesSentFromTheFileKeepTheirBytesAndRanges) {
    // Just over 5 MiB of pseudo-random bytes: the state advances by a fixed multiply-add and its
    // top byte is stored, so misordered or repeated blocks cannot match.
    std::string big(5 * 1024 * 1024 + 3, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : big) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    write("big.bin", big);
    // The second and third cases straddle this length: 0 to min-1 is exactly min bytes and 0 to
    // min-2 is one byte fewer.
    const std::uint64_t min = HTTPConnection::SENDFILE_MINIMUM;
    // from and length give the expected slice of big; for bytes=-70000 that is from size-70000,
    // and 4000000-4999999 is 1000000 bytes.
    struct Case {
        std::string range;
        int status;
        std::size_t from, length;
    } cases[] = {
        {"", 200, 0, big.size()},
        {"bytes=0-" + std::to_string(min - 1), 206, 0, min},
        {"bytes=0-" + std::to_string(min - 2), 206, 0, min - 1},
        {"bytes=1-", 206, 1, big.size() - 1},
        {"bytes=-70000", 206, big.size() - 70000, 70000},
        {"bytes=4000000-4999999", 206, 4000000, 1000000},
        {"bytes=10-20", 206, 10, 11},
    };
    HTTPTestClient client(port);
    // The cases share one client, so every body must end exactly where its length field says.
    for (const auto& c : cases) {
        auto response =
            client.request("GET /big.bin HTTP/1.1\r\n" +
                           (c.range.empty() ? std::string() : "Range: " + c.range + "\r\n") + "\r\n");
        ASSERT_TRUE(response) << c.range;
        EXPECT_EQ(response->status, c.status) << c.range;
        EXPECT_EQ(response->field("content-length"), std::to_string(c.length)) << c.range;
        EXPECT_TRUE(response->body == big.substr(c.from, c.length)) << c.range;
    }
    // After the large bodies, a HEAD must still report the full size and carry no bytes.
    auto head = client.request("HEAD /big.bin HTTP/1.1\r\n\r\n", true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->field("content-length"), std::to_string(big.size()));
    EXPECT_TRUE(head->body.empty());
    // Two ranges give a multipart answer; each part's bytes are looked for inside it.
    auto several = client.request("GET /big.bin HTTP/1.1\r\nRange: bytes=0-99999,3000000-3199999\r\n\r\n");
    ASSERT_TRUE(several);
    EXPECT_NE(several->body.find(big.substr(0, 100000)), std::string::npos);
    EXPECT_NE(several->body.find(big.substr(3000000, 200000)), std::string::npos);
}

// A small whole file leaves with its head in a buffer the connection reuses from one answer to the
// next: larger and smaller files in turn, asked one at a time or all at once, each arrive with
// exactly their own bytes, nothing left over from an earlier answer.
TEST_F(HTTPConnectionTest, SmallFilesInTurnArriveWithExactlyTheirOwnBytes) {
    // Sizes alternate larger and smaller, so a reused buffer still holding bytes of an earlier,
    // longer answer would show them after a shorter one.
    const std::size_t sizes[] = {3000, 10, 5000, 1, 40000, 2000, 4096};
    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string content(sizes[i], '\0');
        for (std::size_t at = 0; at < content.size(); ++at)
            content[at] = static_cast<char>('a' + (i * 7 + at) % 26);
        write("small" + std::to_string(i) + ".bin", content);
        files.push_back(std::move(content));
    }
    auto ask = [](std::size_t i) { return "GET /small" + std::to_string(i) + ".bin HTTP/1.1\r\n\r\n"; };
    // First each request is sent after the previous answer is read, then all are sent in one write
    // before any answer.
    for (const bool pipelined : {false, true}) {
        HTTPTestClient client(port);
        if (pipelined) {
            std::string all;
            for (std::size_t i = 0; i < files.size(); ++i)
                all += ask(i);
            ASSERT_TRUE(client.send(all));
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!pipelined) {
                ASSERT_TRUE(client.send(ask(i)));
            }
            auto response = client.readResponse();
            ASSERT_TRUE(response) << pipelined << " " << i;
            EXPECT_EQ(response->status, 200) << pipelined << " " << i;
            EXPECT_EQ(response->field("content-length"), std::to_string(files[i].size()))
                << pipelined << " " << i;
            EXPECT_TRUE(response->body == files[i]) << pipelined << " " << i;
        }
    }
}

// A file cut short while it is sent ends the connection early: never padded, never left hanging.
TEST_F(HTTPConnectionTest, AFileCutShortWhileSentEndsTheConnection) {
    // 32 MiB is much more than the small receive buffer set below can hold, so the server is still
    // sending when the file is shrunk.
    const std::size_t size = 32 * 1024 * 1024;
    write("shrinks.bin", std::string(size, 'x'));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer slows the transfer so the truncation lands mid-send.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // A 30-second receive timeout turns a server that waits forever into recv failing with a
    // timeout error instead of a hung test; then n is negative and errno is not ECONNRESET, so the
    // check fails.
    timeval deadline{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /shrinks.bin HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    std::size_t received = 0;
    // One successful read shows the answer has begun before the file is cut to 1 MiB.
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    received += static_cast<std::size_t>(n);
    std::filesystem::resize_file(root / "shrinks.bin", 1024 * 1024);
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        received += static_cast<std::size_t>(n);
    // errno is saved at once, before close can change it.
    const int error = errno;
    ::close(fd);
    // Either an orderly end or a reset counts; fewer bytes than the promised 32 MiB show the body
    // was not padded out.
    EXPECT_TRUE(n == 0 || error == ECONNRESET) << "the connection ends instead of waiting";
    EXPECT_LT(received, size);
}

// The coding name "Chunked" is matched without regard to case, the extension ;ext=1 and the
// trailer field are dropped from the echoed body, and the hex size 7 is the seven bytes of ",
// world".
TEST_F(HTTPConnectionTest, RequestBodiesFixedAndChunked) {
    HTTPTestClient client(port);
    auto fixed = client.request("POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->body, "hello");
    auto chunked =
        client.request("POST /echo HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n7;ext=1\r\n, "
                       "world\r\n0\r\nX-Trailer: 1\r\n\r\n");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, "hello, world");
    // A zero length is a valid body and gets a 200 with nothing echoed.
    auto zero = client.request("POST /echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->status, 200);
    EXPECT_EQ(zero->body, "");
    std::string large(100000, 'z');
    auto big = client.request("POST /echo HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + large);
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->body == large);
}

// A non-hex size, data not followed by CRLF, and text after the size with no ';' are each refused
// with 400 and a close.
TEST_F(HTTPConnectionTest, BrokenChunkFramingIsRefused) {
    for (const char* body :
         {"zz\r\nhello\r\n0\r\n\r\n", "5\r\nhelloXY0\r\n\r\n", "5 junk\r\nhello\r\n0\r\n\r\n"}) {
        HTTPTestClient client(port);
        auto response =
            client.request(std::string("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") + body);
        ASSERT_TRUE(response) << body;
        EXPECT_EQ(response->status, 400) << body;
        EXPECT_TRUE(client.closedByPeer()) << body;
    }
}

// The chunked answer carries no length field, and the follow-up request shows its zero chunk ended
// it where the client expected.
TEST_F(HTTPConnectionTest, ChunkedResponsesEndWithTheZeroChunk) {
    HTTPTestClient client(port);
    ASSERT_TRUE(client.send("GET /chunked HTTP/1.1\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->field("transfer-encoding"), "chunked");
    EXPECT_EQ(response->field("content-length"), std::nullopt);
    EXPECT_EQ(response->body, "hello world");
    EXPECT_EQ(client.request("GET /ten.txt HTTP/1.1\r\n\r\n")->body, "0123456789");
}

TEST_F(HTTPConnectionTest, HeadLimits) {
    // The target alone is MAX_HEADER_LINE_LENGTH bytes, so the request line is well past the
    // maximum.
    const std::string longLine =
        "GET /" + std::string(HTTPConnection::MAX_HEADER_LINE_LENGTH, 'a') + " HTTP/1.1\r\n\r\n";
    // head(n) is the request line, n field lines and the empty line, so n + 2 lines.
    auto head = [](int fieldLines) {
        std::string text = "GET /ten.txt HTTP/1.1\r\n";
        for (int i = 0; i < fieldLines; ++i)
            text += "X-Field-" + std::to_string(i) + ": v\r\n";
        return text + "\r\n";
    };
    {
        HTTPTestClient client(port);
        auto response = client.request(longLine);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 431) << "a line past the maximum is answered, then closed";
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        HTTPTestClient client(port);
        auto response = client.request(head(99)); // 101 lines in all
        ASSERT_TRUE(response);
        // So 101 lines pass and 102 do not.
        EXPECT_EQ(response->status, 200);
    }
    {
        HTTPTestClient client(port);
        auto response = client.request(head(100)); // 102 lines
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 431) << "too many lines are answered, then closed";
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // Lines each within bounds, but the empty line never comes before the read's bound.
        std::string text = "GET /ten.txt HTTP/1.1\r\n";
        // Adds field lines of exactly MAX_HEADER_LINE_LENGTH bytes counting CRLF until
        // HeadReadLimit is reached, so no single line is too long.
        for (int i = 0; text.size() < HTTPConnection::HeadReadLimit; ++i) {
            std::string line = "X-Fill-" + std::to_string(i) + ": ";
            // Pads the line to MAX_HEADER_LINE_LENGTH - 2 bytes so that with CRLF it is exactly
            // the maximum.
            line.append(HTTPConnection::MAX_HEADER_LINE_LENGTH - 2 - line.size(), 'a');
            text += line + "\r\n";
        }
        // Cutting to the bound leaves the last line unfinished, so the head never ends.
        text.resize(HTTPConnection::HeadReadLimit);
        HTTPTestClient client(port);
        ASSERT_TRUE(client.send(text));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 431) << "a head with no end at the read bound is answered, then closed";
        EXPECT_TRUE(client.closedByPeer());
    }
    // Each refused connection must also be gone on the server side.
    EXPECT_TRUE(eventually([&] { return server->numberOfHTTPConnections() == 0; }));
}

// The limits hold for the whole head, whatever else is wrong with it and wherever the line lies,
// and the line count starts again with every request of a connection.
TEST_F(HTTPConnectionTest, HeadLimitsHoldForTheWholeHead) {
    // field(n) is one field line of exactly n bytes with its CRLF; field(max) passing and
    // field(max + 1) failing shows the maximum counts the CRLF.
    const auto field = [](std::size_t lineLength) {
        std::string line = "X-Long: ";
        line.append(lineLength - 2 - line.size(), 'a');
        return line + "\r\n";
    };
    const auto fields = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "X-Field-" + std::to_string(i) + ": v\r\n";
        return text;
    };
    const std::size_t max = HTTPConnection::MAX_HEADER_LINE_LENGTH;
    // When a head is both malformed and over a limit, the limit's 431 wins whichever comes first;
    // only a malformed head within limits gets 400. The request line with an empty target counts
    // as malformed.
    const struct {
        std::string head;
        int status;
        const char* why;
    } cases[] = {
        {"GET /ten.txt HTTP/1.1\r\n" + field(max) + "\r\n", 200, "a line of the maximum length"},
        {"GET /ten.txt HTTP/1.1\r\n" + field(max + 1) + "\r\n", 431, "a field line past the maximum"},
        {"GET /ten.txt HTTP/1.1\r\nNo colon\r\n" + field(max + 1) + "\r\n", 431,
         "a line past the maximum after a malformed one"},
        {"GET /ten.txt HTTP/1.1\r\nNo colon\r\n" + fields(100) + "\r\n", 431,
         "too many lines after a malformed one"},
        {"GET  HTTP/1.1\r\n" + field(max + 1) + "\r\n", 431, "a long line after a malformed request line"},
        {"GET /ten.txt HTTP/1.1\r\nNo colon\r\n" + field(max) + "\r\n", 400, "malformed, within the limits"},
    };
    for (const auto& c : cases) {
        HTTPTestClient client(port);
        auto response = client.request(c.head);
        ASSERT_TRUE(response) << c.why;
        EXPECT_EQ(response->status, c.status) << c.why;
    }
    HTTPTestClient client(port);
    // Three heads of 101 lines each, 303 lines in all, pass only if the count starts again for
    // each request.
    for (int i = 0; i < 3; ++i) {
        auto response = client.request("GET /ten.txt HTTP/1.1\r\n" + fields(99) + "\r\n");
        ASSERT_TRUE(response) << i;
        EXPECT_EQ(response->status, 200) << "request " << i << " of 101 lines on one connection";
    }
}

// The request line arrives but no empty line follows, so only the 0.2-second timeout can end the
// head.
TEST_F(HTTPConnectionTest, SilentClientIsDroppedAfterTheHeadLineTimeout) {
    EchoHandler::headerTimeout = 0.2;
    HTTPTestClient client(port);
    ASSERT_TRUE(client.send("GET /ten.txt HTTP/1.1\r\n"));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(eventually([&] { return server->numberOfHTTPConnections() == 0; }));
}

TEST_F(HTTPConnectionTest, ClientResetMidDownloadLeavesTheServerServing) {
    {
        // Seeking to one byte short of 64 MiB and writing one byte makes a 64 MiB file without
        // writing the rest.
        std::ofstream big(root / "large.bin", std::ios::binary);
        big.seekp(64 * 1024 * 1024 - 1);
        big.put('x');
    }
    for (int round = 0; round < 3; ++round) {
        HTTPTestClient client(port);
        ASSERT_TRUE(client.send("GET /large.bin HTTP/1.1\r\n\r\n"));
        // Reads 256 KiB so the download is well under way, then resets instead of closing; three
        // rounds do this on fresh connections.
        ASSERT_TRUE(client.readExactly(256 * 1024));
        client.reset();
    }
    HTTPTestClient after(port);
    auto response = after.request("GET /ten.txt HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "0123456789");
    after.close();
    // The reset connections too must have been let go by the server for the count to reach zero.
    EXPECT_TRUE(eventually([&] { return server->numberOfHTTPConnections() == 0; }));
}

namespace {

// Keeps the text of each log message; the mutex guards lines between logging calls and the test
// reading them, and the formatter is always null and never stored.
class CapturingLogger : public HSLogger {
public:
    std::mutex mutex;
    std::vector<std::string> lines;
    void logMessage(const HSLogMessage& message) override {
        std::lock_guard lock(mutex);
        lines.push_back(message.logMsg);
    }
    std::shared_ptr<HSLogFormatter> logFormatter() const override { return nullptr; }
    void setLogFormatter(std::shared_ptr<HSLogFormatter>) override {}
};

} // namespace

// Three requests refused for different reasons, a DELETE, an unknown version and a GET with a
// length field, each log a line; none may hold the query's value, and some line must show the path
// as "(/x)".
TEST_F(HTTPConnectionTest, LogLinesNeverCarryTheQuery) {
    auto logger = std::make_shared<CapturingLogger>();
    HSLog::addLogger(logger);
    for (const char* request :
         {"DELETE /x?password=hunter2 HTTP/1.1\r\n\r\n", "GET /x?password=hunter2 HTTP/3.0\r\n\r\n",
          "GET /x?password=hunter2 HTTP/1.1\r\nContent-Length: 1\r\n\r\n"}) {
        HTTPTestClient client(port);
        ASSERT_TRUE(client.request(request)) << request;
    }
    // Flushes so queued messages reach this logger before it is removed.
    HSLog::flushLog();
    HSLog::removeLogger(logger);
    HSLog::flushLog();
    std::lock_guard lock(logger->mutex);
    EXPECT_GE(logger->lines.size(), 3u);
    bool sawPath = false;
    for (const auto& line : logger->lines) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        sawPath = sawPath || line.find("(/x)") != std::string::npos;
    }
    EXPECT_TRUE(sawPath);
}

// A body comes back exactly as it was sent, however the client's writes cut it: head and body in
// one write (as browsers send small forms), the head alone first, or cuts that fall anywhere around
// the sizes the server reads in (its inbox, its body pieces).
TEST_F(HTTPConnectionTest, BodiesArriveByteForByteHoweverTheWritesCutThem) {
    // The state lives outside the lambda, so each call gives new bytes.
    std::uint32_t seed = 0x9e3779b9;
    const auto randomBytes = [&](std::size_t n) {
        std::string bytes(n, '\0');
        for (auto& byte : bytes) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<char>(seed >> 24);
        }
        return bytes;
    };
    // Index into a of the first differing byte; the four-iterator mismatch stops at the end of the
    // shorter string.
    const auto firstDifference = [](const std::string& a, const std::string& b) {
        const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        return static_cast<std::size_t>(at.first - a.begin());
    };
    // Sizes sit on and around the server's read sizes named above, 32808 being 32768 + 40, plus 1
    // byte and 1 MiB.
    for (const std::size_t size : {std::size_t{1}, std::size_t{3757}, std::size_t{4096}, std::size_t{8192},
                                   std::size_t{32768}, std::size_t{32808}, std::size_t{65536},
                                   std::size_t{200000}, std::size_t{1} << 20}) {
        const std::string body = randomBytes(size);
        const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
                                 "\r\nContent-Type: application/octet-stream\r\n\r\n";
        const std::string all = head + body;
        // Cuts: none; after the head; and at offsets around the server's read sizes.
        for (const std::size_t cut : {all.size(), head.size(), std::size_t{4095}, std::size_t{4097},
                                      std::size_t{32768 + 100}, std::size_t{65536 + 7}}) {
            // Cuts past the whole request cannot apply to small bodies and are skipped.
            if (cut > all.size())
                continue;
            HTTPTestClient client(port);
            // Twice on one connection: bytes of one request never end up in the next.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(client.send(all.substr(0, cut)));
                // A cut equal to all.size() sends everything in one write.
                if (cut < all.size()) {
                    ASSERT_TRUE(client.send(all.substr(cut)));
                }
                auto response = client.readResponse();
                ASSERT_TRUE(response) << size << " cut at " << cut;
                ASSERT_EQ(response->status, 200) << size << " cut at " << cut;
                // The length is asserted first so a short body ends the round before the byte
                // comparison.
                ASSERT_EQ(response->body.size(), body.size()) << size << " cut at " << cut;
                EXPECT_TRUE(response->body == body)
                    << size << " cut at " << cut << ", round " << round << ": first difference at byte "
                    << firstDifference(response->body, body);
            }
        }
    }
}
