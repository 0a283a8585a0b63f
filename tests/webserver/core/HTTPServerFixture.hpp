/*
 * Starts a real HTTPServer for each test on a loopback port that the system picks, serving a fresh
 * temporary document root. EchoHandler is installed to add POST echo and a chunked reply at
 * "/chunked". SetUp writes the files, creates and starts the server and records the bound port;
 * TearDown stops the server and deletes the root, so every test begins with the same files. The
 * static header timeout is shared by all tests and server threads, so SetUp restores it before the
 * server starts.
 */
#pragma once

#include "HTTPTestClient.hpp"
#include "webserver/core/HTTPServer.hpp"
#include "webserver/responses/HTTPDataResponse.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace vx::test {

// A body answered in pieces of at most four bytes, with chunked coding.
class SmallPiecesChunkedResponse : public HTTPDataResponse {
public:
    using HTTPDataResponse::HTTPDataResponse;
    bool isChunked() override { return true; }
    ResponseData readDataOfLength(std::uint32_t length) override {
        // Each read is capped at four bytes, so the eleven-byte body is read as 4, 4 and 3 bytes.
        return HTTPDataResponse::readDataOfLength(std::min<std::uint32_t>(length, 4));
    }
};

// What a handler adds to the document root: POST bodies echoed back, a chunked answer; with a head
// timeout that tests may shorten.
class EchoHandler : public HTTPRequestHandler {
public:
    // Atomic because tests change it while server threads read it through headTimeout.
    static inline std::atomic<double> headerTimeout{HTTPConnection::TIMEOUT_READ_FIRST_HEADER_LINE};

    double headTimeout() override { return headerTimeout; }
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override {
        if (head.method == "POST")
            return std::make_unique<Echo>();
        if (head.target == "/chunked")
            return HTTPRequestExchange::responding([](HTTPRequestContext&) {
                return std::make_shared<SmallPiecesChunkedResponse>(
                    Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
            });
        // Other requests get null, and the tests show those are then served from the document
        // root.
        return nullptr;
    }

private:
    class Echo : public HTTPRequestExchange {
    public:
        void bodyData(std::span<const std::uint8_t> piece) override {
            // Appends each piece as it arrives, so a body split over several reads is echoed
            // whole.
            body_.insert(body_.end(), piece.begin(), piece.end());
        }
        std::shared_ptr<HTTPResponse> response(HTTPRequestContext&) override {
            return std::make_shared<HTTPDataResponse>(body_);
        }

    private:
        Bytes body_;
    };
};

class HTTPServerFixture : public ::testing::Test {
protected:
    // The process id and the test name keep concurrent test processes and successive tests from
    // sharing a directory.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("vx-http-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<HTTPServer> server;
    std::uint16_t port = 0;

    void SetUp() override {
        EchoHandler::headerTimeout = HTTPConnection::TIMEOUT_READ_FIRST_HEADER_LINE;
        std::filesystem::create_directories(root / "sub");
        write("ten.txt", "0123456789");
        write("index.html", "<html><body>hi</body></html>");
        write("sub/index.htm", "sub index");
        write("empty.txt", "");
        server = HTTPServer::create();
        server->setDocumentRoot(root.string());
        server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<EchoHandler>());
        server->setInterface("loopback");
        // Port 0 lets the system choose a free port; listeningPort then reports the one it bound.
        server->setPort(0);
        ASSERT_TRUE(server->start());
        port = server->listeningPort();
        // ASSERT inside SetUp ends the test before its body runs if the server did not start.
        ASSERT_NE(port, 0);
    }

    void TearDown() override {
        if (server)
            server->stop();
        server.reset();
        std::filesystem::remove_all(root);
    }

    void write(const std::string& name, const std::string& content) {
        // Binary mode writes the content byte for byte; the temporary stream flushes and closes at
        // the end of the statement.
        std::ofstream(root / name, std::ios::binary) << content;
    }

    // Runs until the condition holds or ten seconds have passed; answers the condition.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Yields instead of sleeping, so the check repeats promptly while server threads still
            // get time to run.
            std::this_thread::yield();
        }
        return true;
    }
};

} // namespace vx::test
