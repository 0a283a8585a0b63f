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
        otherAutomation.reset();
        if (other) {
            other->signal(SIGTERM);
            other->wait();
        }
        automation.reset();
        if (app) {
            app->signal(SIGTERM);
            app->wait();
        }
        DesktopTest::TearDown();
    }

    // The name a program's log says other devices see it as.
    bool seenAs(vx::tests::Process& program, std::string& name) {
        constexpr std::string_view said = "other devices see this one as \"";
        return until([&] {
            const std::string log = program.err();
            const auto at = log.find(said);
            if (at == std::string::npos)
                return false;
            name = log.substr(at + said.size(), log.find('"', at + said.size()) - at - said.size());
            return true;
        });
    }

    // The program in its window and another, headless, that remember each other; the other connects
    // to the program (no code is asked for) and both list each other.
    void startConnectedPair() {
        vx::tests::PairedKeys keys;
        ASSERT_TRUE(keys.mine && keys.theirs);
        prepareHome(home, *keys.mine, *keys.theirs);
        const std::filesystem::path otherHome = scratch / "other-home";
        prepareHome(otherHome, *keys.theirs, *keys.mine);
        const int port = vx::tests::freePort();
        ASSERT_NO_FATAL_FAILURE(start({"--peer-port", std::to_string(port)}));
        const std::filesystem::path otherSocket = scratch / "other.sock";
        other = std::make_unique<vx::tests::Process>(
            scratch,
            std::vector<std::string>{"--headless", "--automation", otherSocket.string(), "--home",
                                     otherHome.string(), "--port", std::to_string(vx::tests::freePort()),
                                     "--device", "phone", "--peer", "127.0.0.1:" + std::to_string(port),
                                     "--log-level", "info"},
            "other-");
        ASSERT_TRUE(other->started());
        ASSERT_TRUE(until([&] {
            otherAutomation = std::make_unique<vx::tests::AutomationClient>(otherSocket);
            return otherAutomation->connected();
        })) << other->err();
        ASSERT_TRUE(seenAs(*app, name)) << app->err();
        ASSERT_TRUE(seenAs(*other, otherName)) << other->err();
        ASSERT_TRUE(otherAutomation->waitFor("Connect", true));
        ASSERT_TRUE(otherAutomation->tap("Connect"));
        ASSERT_TRUE(otherAutomation->waitFor(name, true)) << other->err();
        ASSERT_TRUE(otherAutomation->tap(name));
        ASSERT_TRUE(waitForLabel("Disconnect")) << app->err();
        ASSERT_TRUE(otherAutomation->waitFor("Disconnect", true)) << other->err();
    }

    std::unique_ptr<vx::tests::Process> other;
    std::unique_ptr<vx::tests::AutomationClient> otherAutomation;
    std::string name, otherName;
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

// A device the program invites: the test asks for the code as its user, and its device holds the code
// back (its pairings are being slowed).
struct Invited : peer::PeerSessionDelegate {
    std::string found;
    std::string asker; // the peer whose invitation waits for this user's Show Code
    void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
        if (state == peer::PeerConnectionState::Available && found.empty())
            found = id;
    }
    void sessionDidReceiveConnectionRequestFromPeer(peer::PeerSession&, const peer::PeerPairingNews& news) override {
        asker = news.peerID;
    }
};

peer::PeerSessionOptions loopback() {
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    return options;
}

// Charlie's invitation is left unanswered in the window, before or after Show Code (Charlie's user
// accepted the code): once its time ran out, the alert says so and blames nobody else.
struct UnansweredInvitation : PairingOnDesktopTest, ::testing::WithParamInterface<bool> {};

TEST_P(UnansweredInvitation, SaysInTheWindowThatItsUserDidNotAnswer) {
    const bool codeShown = GetParam();
    auto session = peer::PeerSession::create("com.qorvel.vantorilex", "Charlie", peer::PeerSessionMode::Peer,
                                             loopback());
    Inviter inviter;
    session->setDelegate(&inviter);
    session->setAvailable(true);
    ASSERT_NO_FATAL_FAILURE(
        start({"--device", "phone", "--peer", "127.0.0.1:" + std::to_string(session->port())}));
    ASSERT_TRUE(until([&] { return !inviter.found.empty(); })) << app->err();

    // Charlie waits this long for each answer of the program's user.
    session->connectToPeer(inviter.found, std::chrono::seconds(10));
    ASSERT_TRUE(waitForLabel("Show Code")) << app->err();
    if (codeShown) {
        ASSERT_TRUE(clickOn("Show Code"));
        ASSERT_TRUE(until([&] { return inviter.codeReady || !inviter.failures.empty(); })) << app->err();
        ASSERT_TRUE(inviter.codeReady);
        ASSERT_TRUE(session->acceptConnectionFromPeer(inviter.found));
        ASSERT_TRUE(waitForLabel("Accept")) << "the code is asked about";
    }
    ASSERT_TRUE(showsText("You did not answer Charlie in time.")) << shownTexts();
    EXPECT_EQ(shownTexts().find("Charlie did not answer"), std::string::npos) << shownTexts();
    picture(codeShown ? "unanswered-after-show-code" : "unanswered-request");
    ASSERT_TRUE(until([&] { return !inviter.failures.empty(); }));
    EXPECT_EQ(inviter.failures, std::vector<std::int64_t>{peer::PeerSession::TimedOut});
    // The words close with a key, as any alert's.
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 5 5"));
    ASSERT_TRUE(output("xdotool key Return"));
    EXPECT_TRUE(until([&] { return shownTexts().find("did not answer") == std::string::npos; }))
        << shownTexts();
}

INSTANTIATE_TEST_SUITE_P(PairingOnDesktopTest, UnansweredInvitation, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AfterShowCode" : "BeforeShowCode"; });

// The program invites Charlie, whose user taps Show Code while its device holds the code back: the
// window says that Charlie tapped it, not that it waits for the tap.
TEST_F(PairingOnDesktopTest, WhileTheInvitedDeviceHoldsItsCodeTheWindowSaysShowCodeWasTapped) {
    auto options = loopback();
    // Every reveal of Charlie's waits a minute.
    options.pairingLimits.allowed = 0;
    auto session =
        peer::PeerSession::create("com.qorvel.vantorilex", "Charlie", peer::PeerSessionMode::Peer, options);
    Invited invited;
    session->setDelegate(&invited);
    session->setAvailable(true);
    ASSERT_NO_FATAL_FAILURE(
        start({"--device", "phone", "--peer", "127.0.0.1:" + std::to_string(session->port())}));
    ASSERT_TRUE(clickOn("Connect")) << app->err();
    ASSERT_TRUE(clickOn("Charlie")) << app->err();
    ASSERT_TRUE(until([&] { return !invited.asker.empty(); })) << app->err();
    // Charlie's user taps Show Code only once the window was seen waiting for it: tapped at once, it
    // was sometimes said before the test looked.
    ASSERT_TRUE(showsText("Waiting for Charlie to tap Show Code")) << shownTexts();
    ASSERT_TRUE(session->revealCodeToPeer(invited.asker));
    ASSERT_TRUE(showsText("Charlie tapped Show Code.")) << shownTexts();
    EXPECT_EQ(shownTexts().find("Waiting for Charlie to tap Show Code"), std::string::npos) << shownTexts();
    picture("invited-holds-its-code");
}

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
    ASSERT_TRUE(waitForLabel("Show Code")) << app->err();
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
    std::string sent;
    for (std::size_t i = 0; i < 300000; ++i)
        sent += static_cast<char>((i * 7919 + i / 251) & 0xff);
    std::filesystem::create_directories(docs);
    std::ofstream(docs / "gift.bin", std::ios::binary) << sent;
    ASSERT_NO_FATAL_FAILURE(startConnectedPair());

    EXPECT_TRUE(showsText("To send, right-click a file or folder in your files and choose Send to Device."))
        << "the list says what to do once connected";
    picture("connected");
    ASSERT_TRUE(clickOn("gift.bin", 3));
    ASSERT_TRUE(waitForLabel("Send to Device")) << "the item's menu offers sending";
    picture("item-menu-connected");
    ASSERT_TRUE(clickOn("Send to Device"));
    const std::filesystem::path arrived = scratch / "other-home" / "Documents" / "gift.bin";
    EXPECT_TRUE(until([&] { return std::filesystem::exists(arrived) && fileBytes(arrived) == sent; }))
        << other->err();
}

// Connected with nothing under way, the other device's user taps Disconnect: the window says that it
// disconnected, as it says so of a transfer a disconnect ended.
TEST_F(PairingOnDesktopTest, AnIdleDisconnectOfTheOtherDeviceIsSaidInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startConnectedPair());
    ASSERT_TRUE(otherAutomation->tap("Disconnect"));
    ASSERT_TRUE(showsText(otherName + " disconnected.")) << shownTexts();
    picture("idle-disconnect");
    EXPECT_TRUE(waitForLabel("Connect")) << "the list offers to connect again";
}

} // namespace
