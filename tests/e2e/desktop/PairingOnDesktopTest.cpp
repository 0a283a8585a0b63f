// A pairing request in the desktop window, answered with the X server's own keys: Return presses the
// button the alert draws as its default, Decline, never one that goes on to a code not compared.
#include "DesktopTestSupport.hpp"
#include "platform/peer/PeerSession.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {
namespace peer = vx::platform::peer;
constexpr auto output = vx::tests::commandOutput;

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

} // namespace
