// A pairing request in the desktop window, answered with the X server's own keys: Return presses the
// button the alert draws as its default, Decline, never one that goes on to a code not compared.
#include "DesktopTestSupport.hpp"
#include "PairedHomes.hpp"
#include "platform/peer/PeerSession.hpp"
#include "support/FreePort.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {
namespace peer = vx::platform::peer;
constexpr auto output = vx::tests::commandOutput;
using vx::tests::fileBytes;
using vx::tests::prepareHome;

struct PairingOnDesktopTest : vx::tests::DesktopTest {
    PairingOnDesktopTest() : DesktopTest("pairing") {}
    void TearDown() override {
        automation.reset();
        if (app) {
            app->signal(SIGTERM);
            app->wait();
        }
        DesktopTest::TearDown();
    }
};

// The device the program is told of: it invites the program and hears its answer.
struct Inviter : peer::PeerSessionDelegate {
    std::string found;
    std::vector<std::int64_t> failures;
    bool codeReady = false;
    void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
        if (state == peer::PeerConnectionState::Available)
            found = id;
    }
    void sessionCodeReadyForPeer(peer::PeerSession&, const peer::PeerPairingNews&) override { codeReady = true; }
    void sessionConnectionWithPeerFailed(peer::PeerSession&, const std::string&,
                                         const vx::platform::foundation::Error& error) override {
        failures.push_back(error.code);
    }
};

TEST_F(PairingOnDesktopTest, ReturnInAPairingAlertDeclines) {
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    auto session =
        peer::PeerSession::create("com.qorvel.vantorilex", "Charlie", peer::PeerSessionMode::Peer, options);
    Inviter inviter;
    session->setDelegate(&inviter);
    session->setAvailable(true);
    ASSERT_NO_FATAL_FAILURE(
        start({"--device", "phone", "--peer", "127.0.0.1:" + std::to_string(session->port())}));
    ASSERT_TRUE(until([&] { return !inviter.found.empty(); })) << app->err();

    session->connectToPeer(inviter.found, std::chrono::seconds(60));
    ASSERT_TRUE(automation->waitForLabel("Show Code")) << app->err();
    picture("pairing-request");
    // Keys go where the pointer is: over the window, away from the alert's buttons.
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 5 5"));
    ASSERT_TRUE(output("xdotool key Return"));
    ASSERT_TRUE(until([&] { return !inviter.failures.empty() || inviter.codeReady; })) << app->err();
    EXPECT_FALSE(inviter.codeReady) << "Return showed the code";
    ASSERT_EQ(inviter.failures, std::vector<std::int64_t>{peer::PeerSession::Declined});
}

// Once connected, the devices' list says how to send; an item's right-click menu offers Send to
// Device, and the item arrives whole on the other device.
TEST_F(PairingOnDesktopTest, AfterConnectingTheListSaysHowToSendAndAnItemsMenuSendsIt) {
    vx::tests::PairedKeys keys;
    ASSERT_TRUE(keys.mine && keys.theirs);
    prepareHome(home, *keys.mine, *keys.theirs);
    const std::filesystem::path otherHome = scratch / "other-home";
    prepareHome(otherHome, *keys.theirs, *keys.mine);
    std::string sent;
    for (std::size_t i = 0; i < 300000; ++i)
        sent += static_cast<char>((i * 7919 + i / 251) & 0xff);
    std::ofstream(docs / "gift.bin", std::ios::binary) << sent;

    const int port = vx::tests::freePort();
    ASSERT_NO_FATAL_FAILURE(start({"--peer-port", std::to_string(port)}));
    const std::filesystem::path otherSocket = scratch / "other.sock";
    auto other = std::make_unique<vx::tests::Process>(
        scratch,
        std::vector<std::string>{"--headless", "--automation", otherSocket.string(), "--home",
                                 otherHome.string(), "--port", std::to_string(vx::tests::freePort()),
                                 "--device", "phone", "--peer", "127.0.0.1:" + std::to_string(port)},
        "other-");
    ASSERT_TRUE(other->started());
    std::unique_ptr<vx::tests::AutomationClient> otherAutomation;
    ASSERT_TRUE(until([&] {
        otherAutomation = std::make_unique<vx::tests::AutomationClient>(otherSocket);
        return otherAutomation->connected();
    })) << other->err();

    // The other device connects to this one, which it knows: no code is asked for.
    constexpr std::string_view said = "other devices see this one as \"";
    std::string name;
    ASSERT_TRUE(until([&] {
        const std::string log = app->err();
        const auto at = log.find(said);
        if (at == std::string::npos)
            return false;
        name = log.substr(at + said.size(), log.find('"', at + said.size()) - at - said.size());
        return true;
    })) << app->err();
    ASSERT_TRUE(otherAutomation->waitFor("Connect", true));
    ASSERT_TRUE(otherAutomation->tap("Connect"));
    ASSERT_TRUE(otherAutomation->waitFor(name, true)) << other->err();
    ASSERT_TRUE(otherAutomation->tap(name));
    ASSERT_TRUE(automation->waitForLabel("Disconnect")) << app->err();
    ASSERT_TRUE(otherAutomation->waitFor("Disconnect", true)) << other->err();

    EXPECT_TRUE(showsText("To send, right-click a file or folder in your files and choose Send to Device."))
        << "the list says what to do once connected";
    picture("connected");
    ASSERT_TRUE(clickOn("gift.bin", 3));
    ASSERT_TRUE(automation->waitForLabel("Send to Device")) << "the item's menu offers sending";
    picture("item-menu-connected");
    ASSERT_TRUE(clickOn("Send to Device"));
    const std::filesystem::path arrived = otherHome / "Documents" / "gift.bin";
    EXPECT_TRUE(until([&] { return std::filesystem::exists(arrived) && fileBytes(arrived) == sent; }))
        << other->err();
    otherAutomation.reset();
    other->signal(SIGTERM);
    other->wait();
}

} // namespace
