/*
 * Tests the channel that brings files and names from outside into the running instance.
 * `copyToInbox` copies regular files into Documents/Inbox under names that do not collide, and
 * reports what it refuses. `handOver` sends names over a Unix socket to an instance that is
 * listening, and that instance reports each accepted name through its callback. Because the
 * listener is served by the main loop, a blocking `handOver` runs on another thread while the test
 * thread drives the loop. Other tests cover the cap and deadline on unfinished connections, a
 * stale socket file, and URL escaping.
 */
#include "OpenInChannel.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "support/TempHome.hpp"
#include "support/TextFiles.hpp"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vx::app {
namespace {
namespace fs = std::filesystem;
using platform::foundation::MainLoop;
using tests::readText;
using tests::writeText;

// TempHome gives each test its own home, so the Inbox and the socket path start empty.
struct OpenInChannelTest : ::testing::Test {
    tests::TempHome home;
    fs::path inbox() const { return home.documents() / "Inbox"; }
};

TEST_F(OpenInChannelTest, CopiesRegularFilesIntoTheInboxUnderFreeNames) {
    // report.pdf already waits in the Inbox, so the new copy must take the next free name; the
    // link must be followed and copied as a regular file.
    const fs::path outside = home.root() / "outside";
    writeText(outside / "report.pdf", "new");
    writeText(inbox() / "report.pdf", "waiting");
    writeText(outside / "target.txt", "through the link");
    fs::create_symlink(outside / "target.txt", outside / "named link.txt");
    fs::create_directories(outside / "folder");

    std::vector<std::string> refused;
    const auto names = OpenInChannel::copyToInbox(
        {outside / "report.pdf", outside / "missing.txt", outside / "folder", outside / "named link.txt"},
        &refused);

    // Returned names are Inbox names in input order, leaving out the missing file and the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"report 2.pdf", "named link.txt"}));
    EXPECT_EQ(readText(inbox() / "report.pdf"), "waiting") << "what waits is kept";
    EXPECT_EQ(readText(inbox() / "report 2.pdf"), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inbox() / "named link.txt"))) << "a copy, not a link";
    EXPECT_EQ(readText(outside / "report.pdf"), "new") << "the original stays";
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("missing.txt"), std::string::npos);
    EXPECT_NE(refused[1].find("folder"), std::string::npos);
}

TEST_F(OpenInChannelTest, HandsNamesToTheListeningInstanceAndDropsPathLikeNames) {
    auto& loop = MainLoop::main();
    // With no listener yet, `handOver` fails instead of blocking.
    EXPECT_FALSE(OpenInChannel::handOver({"a.txt"})) << "nobody listens yet";

    std::vector<std::string> opened;
    OpenInChannel channel(loop.context(), [&](const std::string& name) { opened.push_back(name); });
    ASSERT_TRUE(channel.listen());
    // Only plain names reach the callback; anything holding a separator, ".." or the empty name is
    // dropped, while the space in "b c.pdf" is kept.
    const std::vector<std::string> sent = {"a.txt", "../../etc/passwd", "b c.pdf", "sub/x", "..", ""};
    // `handOver` blocks until the listener answers, so it runs on its own thread while `runUntil`
    // drives the loop and polls the future without waiting.
    auto handed = std::async(std::launch::async, [&] { return OpenInChannel::handOver(sent); });
    ASSERT_TRUE(
        loop.runUntil([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(30)));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(opened, (std::vector<std::string>{"a.txt", "b c.pdf"}));
}

// A connection that has sent part of a message and waits: it reads nothing but, in the end, the close.
struct Unfinished {
    // Opens a non-blocking connection to the channel's socket and sends three bytes of a name that
    // is never finished.
    Unfinished() {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = OpenInChannel::socketPath().string();
        // `sun_path` was zero-filled, so copying at most one byte less than its size keeps the
        // path terminated.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::send(fd, "a.t", 3, MSG_NOSIGNAL);
    }
    ~Unfinished() { ::close(fd); }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    // A `recv` result of 0 means the peer closed; on this non-blocking socket, no data gives -1,
    // so a still-waiting connection reads as not closed.
    bool closed() const {
        char byte;
        return ::recv(fd, &byte, 1, 0) == 0;
    }
    int fd = -1;
    bool connected = false;
};

TEST_F(OpenInChannelTest, UnfinishedMessagesAreCappedAndDroppedAtTheirDeadline) {
    auto& loop = MainLoop::main();
    // The test clock lets `advance` move past the deadline at once; Restore switches it off again
    // even when an ASSERT leaves early.
    loop.useTestClock(true);
    struct Restore {
        ~Restore() { MainLoop::main().useTestClock(false); }
    } restore;
    std::vector<std::string> opened;
    OpenInChannel channel(loop.context(), [&](const std::string& name) { opened.push_back(name); });
    ASSERT_TRUE(channel.listen());

    std::vector<std::unique_ptr<Unfinished>> waiting;
    // The connections fill the cap exactly.
    for (std::size_t i = 0; i < OpenInChannel::kMaxUnfinished; ++i) {
        waiting.push_back(std::make_unique<Unfinished>());
        ASSERT_TRUE(waiting.back()->connected);
    }
    // This connection is one more than the cap.
    const Unfinished extra;
    ASSERT_TRUE(extra.connected);
    EXPECT_TRUE(loop.runUntil([&] { return extra.closed(); }, std::chrono::seconds(30)))
        << "one more than the cap is closed at once";
    for (auto& connection : waiting)
        EXPECT_FALSE(connection->closed()) << "those within the cap wait for their deadline";

    // Moving the test clock by exactly the deadline must be enough to drop every waiting
    // connection.
    loop.advance(OpenInChannel::kMessageDeadline);
    EXPECT_TRUE(loop.runUntil(
        [&] { return std::all_of(waiting.begin(), waiting.end(), [](auto& c) { return c->closed(); }); },
        std::chrono::seconds(30)))
        << "unfinished messages are dropped at their deadline";
    EXPECT_TRUE(opened.empty()) << "nothing of a cut-off message is opened";

    // With the dropped connections gone, a complete message must be accepted again.
    auto handed = std::async(std::launch::async, [] { return OpenInChannel::handOver({"b.txt"}); });
    ASSERT_TRUE(
        loop.runUntil([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(30)));
    EXPECT_TRUE(handed.get()) << "room again for a sender that finishes";
    EXPECT_EQ(opened, (std::vector<std::string>{"b.txt"}));
}

// The first channel is destroyed at the closing brace, then a plain file takes the socket's path;
// `listen` must replace whatever sits there.
TEST_F(OpenInChannelTest, ReplacesASocketLeftByAnInstanceThatIsGone) {
    {
        OpenInChannel first(MainLoop::main().context(), [](const std::string&) {});
        ASSERT_TRUE(first.listen());
    }
    // A crashed instance leaves its socket behind: a plain file stands in for it here.
    writeText(OpenInChannel::socketPath(), "");
    OpenInChannel second(MainLoop::main().context(), [](const std::string&) {});
    EXPECT_TRUE(second.listen());
}

TEST(OpenInChannelURL, EscapesWhatAFileURLCannotCarry) {
    tests::TempHome home;
    // Percent, space, '#' and '?' are escaped as %25, %20, %23 and %3F, and the prefix is the
    // temporary home's Inbox.
    const std::string url = OpenInChannel::inboxURL("50% off #1?.pdf");
    EXPECT_EQ(url, "file://" + (home.documents() / "Inbox").string() + "/50%25%20off%20%231%3F.pdf");
}

} // namespace
} // namespace vx::app
