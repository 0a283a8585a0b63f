/*
 * Tests the in-memory data response and the file response against an AbortCounter connection that
 * only counts aborts. Data responses are read at chosen offsets and past the end. File responses
 * are checked for clipping at the end of the file, for empty files and for refusing anything but a
 * regular file. They are also checked for aborting when the file is removed, swapped for a FIFO or
 * shrunk after creation. text renders a null answer as <null> so it can't be mistaken for an empty
 * buffer.
 */
#include "webserver/responses/HTTPDataResponse.hpp"
#include "webserver/responses/HTTPFileResponse.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace vx;
namespace fs = std::filesystem;

namespace {

struct AbortCounter : HTTPResponseConnection {
    int aborts = 0;
    void responseHasAvailableData(HTTPResponse*) override {}
    void responseDidAbort(HTTPResponse*) override { ++aborts; }
};

class HTTPFileResponseTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("vx-fileresponse-" + std::to_string(::getpid()));
    std::shared_ptr<AbortCounter> connection = std::make_shared<AbortCounter>();

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
};

std::string text(const ResponseData& data) {
    return data ? std::string(data->begin(), data->end()) : "<null>";
}

} // namespace

TEST(HTTPDataResponseTest, ReadsInPiecesAndEndsEmpty) {
    HTTPDataResponse response(Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    EXPECT_EQ(response.contentLength(), 10u);
    EXPECT_EQ(text(response.readDataOfLength(4)), "0123");
    response.setOffset(8);
    // Offset 8 skips bytes 4 to 7, and the read of 100 is cut to the 2 bytes left.
    EXPECT_EQ(text(response.readDataOfLength(100)), "89");
    EXPECT_TRUE(response.isDone());
    // At the end, and even with the offset set past it to 50, a read answers an empty buffer
    // rather than null.
    EXPECT_EQ(text(response.readDataOfLength(4)), "");
    response.setOffset(50);
    EXPECT_EQ(text(response.readDataOfLength(4)), "");
}

TEST(HTTPDataResponseTest, WholeReadSharesTheHeldBuffer) {
    auto held = std::make_shared<const Bytes>(Bytes{'a', 'b'});
    HTTPDataResponse response(held);
    // A read covering the whole buffer returns the held buffer itself: the pointers are equal.
    EXPECT_EQ(response.readDataOfLength(10).get(), held.get());
}

TEST_F(HTTPFileResponseTest, RangesStopAtTheEndOfTheFile) {
    auto response = HTTPFileResponse::create(write("f.txt", "0123456789"), connection);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->contentLength(), 10u);
    response->setOffset(7);
    // From offset 7, a read of 100 is cut to the 3 bytes before the end.
    EXPECT_EQ(text(response->readDataOfLength(100)), "789");
    EXPECT_TRUE(response->isDone());
    EXPECT_EQ(connection->aborts, 0);
}

TEST_F(HTTPFileResponseTest, EmptyFileIsDoneAtOnce) {
    auto response = HTTPFileResponse::create(write("empty", ""), connection);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->contentLength(), 0u);
    // A zero-length file is done before any read.
    EXPECT_TRUE(response->isDone());
}

TEST_F(HTTPFileResponseTest, OnlyRegularFilesAreServed) {
    fs::create_directories(dir / "folder");
    // mkfifo answers 0 on success; a FIFO is not a regular file.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(HTTPFileResponse::create((dir / "folder").string(), connection));
    EXPECT_FALSE(HTTPFileResponse::create((dir / "fifo").string(), connection));
    EXPECT_FALSE(HTTPFileResponse::create((dir / "missing").string(), connection));
    EXPECT_FALSE(HTTPFileResponse::create("", connection));
}

TEST_F(HTTPFileResponseTest, FileRemovedOrReplacedBeforeReadingAborts) {
    auto gone = HTTPFileResponse::create(write("gone", "abc"), connection);
    ASSERT_TRUE(gone);
    fs::remove(dir / "gone");
    // Removed after creation, so the first read answers null and reports one abort.
    EXPECT_EQ(gone->readDataOfLength(10), nullptr);
    EXPECT_EQ(connection->aborts, 1);
    EXPECT_EQ(gone->readDataOfLength(10), nullptr) << "an aborted response never reopens";

    // Swapped for a FIFO after creation: refused without blocking on the open.
    auto swapped = HTTPFileResponse::create(write("swap", "abc").string(), connection);
    fs::remove(dir / "swap");
    ASSERT_EQ(::mkfifo((dir / "swap").c_str(), 0600), 0);
    EXPECT_EQ(swapped->readDataOfLength(10), nullptr);
    EXPECT_EQ(connection->aborts, 2);
}

TEST_F(HTTPFileResponseTest, FileShrunkAfterCreationAbortsAtTheEnd) {
    auto response = HTTPFileResponse::create(write("shrink", "0123456789"), connection);
    write("shrink", "01");
    // The response still expects 10 bytes. The first read returns the 2 that exist; the next finds
    // the end early, answers null and aborts.
    EXPECT_EQ(text(response->readDataOfLength(100)), "01");
    EXPECT_EQ(response->readDataOfLength(100), nullptr);
    EXPECT_EQ(connection->aborts, 1);
}
