#include "OpenInChannel.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "support/TempHome.hpp"
#include "support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vx::app {
namespace {
namespace fs = std::filesystem;
using platform::foundation::MainLoop;
using tests::readText;
using tests::writeText;

struct OpenInChannelTest : ::testing::Test {
    tests::TempHome home;
    fs::path inbox() const { return home.documents() / "Inbox"; }
};

TEST_F(OpenInChannelTest, CopiesRegularFilesIntoTheInboxUnderFreeNames) {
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
    EXPECT_FALSE(OpenInChannel::handOver({"a.txt"})) << "nobody listens yet";

    std::vector<std::string> opened;
    OpenInChannel channel(loop.context(), [&](const std::string& name) { opened.push_back(name); });
    ASSERT_TRUE(channel.listen());
    const std::vector<std::string> sent = {"a.txt", "../../etc/passwd", "b c.pdf", "sub/x", "..", ""};
    auto handed = std::async(std::launch::async, [&] { return OpenInChannel::handOver(sent); });
    ASSERT_TRUE(
        loop.runUntil([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(30)));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(opened, (std::vector<std::string>{"a.txt", "b c.pdf"}));
}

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
    const std::string url = OpenInChannel::inboxURL("50% off #1?.pdf");
    EXPECT_EQ(url, "file://" + (home.documents() / "Inbox").string() + "/50%25%20off%20%231%3F.pdf");
}

} // namespace
} // namespace vx::app
