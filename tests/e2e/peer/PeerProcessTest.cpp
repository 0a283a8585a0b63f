#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerTestSupport.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController.hpp"
#include "transfer/session/BluetoothPacket.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>

namespace {

using namespace vx;
namespace ui = vx::platform::ui;
namespace peer = vx::platform::peer;
using vx::platform::foundation::MainLoop;

bool waitFor(const std::function<bool()>& condition) {
    return MainLoop::main().runUntil(condition, std::chrono::seconds(60));
}

// The second device: a process of its own that accepts or invites, and echoes packets.
class HelperProcess {
public:
    explicit HelperProcess(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv{const_cast<char*>(VX_PEER_HELPER)};
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(VX_PEER_HELPER, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = out[0];
    }
    ~HelperProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }

    // The port the helper listens on, from its first line.
    std::uint16_t port() {
        const auto first = line();
        return first.rfind("PORT ", 0) == 0 ? static_cast<std::uint16_t>(std::stoi(first.substr(5))) : 0;
    }
    // The helper's next line (the loop runs meanwhile); empty once it ended without one.
    std::string line() {
        std::string said;
        bool ended = false;
        waitFor([&] {
            char c;
            pollfd pfd{output_, POLLIN, 0};
            while (::poll(&pfd, 1, 0) > 0) {
                if (::read(output_, &c, 1) != 1) {
                    ended = true;
                    return true;
                }
                if (c == '\n')
                    return true;
                said.push_back(c);
            }
            return false;
        });
        return ended ? std::string() : said;
    }

    // The exit status once the helper has ended (the loop runs meanwhile).
    std::optional<int> exitStatus() {
        waitFor([&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_.has_value();
        });
        return status_;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

class PeerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::sharedApplication().reset();
        peer::PeerSessionOptions options;
        options.listenAddress = "127.0.0.1";
        options.useDNSSD = false;
        peer::PeerSessionOptions::setDefaults(options);
        controller->view();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        peer::PeerSessionOptions::setDefaults({});
    }

    vx::tests::TempHome home;
    std::shared_ptr<BluetoothController> controller = std::make_shared<BluetoothController>();
    std::shared_ptr<ui::NavigationController> navigation =
        std::make_shared<ui::NavigationController>(controller);
};

TEST_F(PeerProcessTest, TheScreenConnectsToAnotherProcessAndFullChunksTravelWhole) {
    HelperProcess helper({"accept"});
    const auto port = helper.port();
    ASSERT_NE(port, 0);

    controller->connectBluetooth();
    auto picker = controller->picker();
    ASSERT_TRUE(picker && picker->isVisible());
    picker->session()->addPeer({"127.0.0.1", port});
    ASSERT_TRUE(waitFor([&] { return picker->rows().size() == 1; }));
    EXPECT_EQ(picker->rows()[0].displayName, "Helper");
    picker->tapRowAtIndex(0);
    // The helper shows the code and accepts; this user compares it too.
    ASSERT_TRUE(waitFor([&] { return picker->confirmAlert() != nullptr; }));
    EXPECT_FALSE(controller->isConnected());
    picker->confirmAlert()->tapButton(picker->confirmAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return controller->isConnected(); }));
    EXPECT_EQ(controller->tableView()->cellForRow({0, 0})->textLabel()->text(), "Helper");

    // A full chunk of a file goes out on the link the screen bound its session to as one packet, and
    // comes back as one: heard here in place of the session, which would take its own chunk for a
    // peer's.
    std::vector<peer::Bytes> echoed;
    controller->currentSession()->setDataReceiveHandler(
        [&](const peer::Bytes& data, const std::string&, peer::PeerSession&) { echoed.push_back(data); });
    const auto file = home.documents() / "chunk.bin";
    std::string bytes;
    for (int i = 0; i < 50000; ++i)
        bytes.push_back(static_cast<char>(i * 13));
    std::ofstream(file, std::ios::binary) << bytes;
    controller->transferSession().startUpload({file.string()}, BluetoothData::kTypeFile,
                                              home.documents().string(), bytes.size());
    ASSERT_TRUE(waitFor([&] { return echoed.size() == 1; }));
    auto parsed = BluetoothPacket::parserReceiveData(echoed[0]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->record->filepath, "/chunk.bin");
    EXPECT_EQ(parsed->record->end, BluetoothController::kChunkSize);
    EXPECT_EQ(std::string(parsed->fileBytes.begin(), parsed->fileBytes.end()),
              bytes.substr(0, BluetoothController::kChunkSize));

    // Disconnecting ends the other process's session too.
    controller->disconnectBluetooth();
    ASSERT_TRUE(waitFor([&] { return !controller->isConnected(); }));
    EXPECT_EQ(helper.exitStatus(), 0);
}

TEST_F(PeerProcessTest, AnInvitationFromAnotherProcessConnectsOnlyWhenAccepted) {
    struct Case {
        const char* name;
        bool accept;
        int helperStatus; // 0: it was connected and saw the screen leave; 1: it was declined
    } cases[] = {{"accepted", true, 0}, {"declined", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->connectBluetooth();
        auto picker = controller->picker();
        ASSERT_TRUE(picker);
        HelperProcess helper({"invite", "127.0.0.1:" + std::to_string(picker->session()->port())});
        ASSERT_NE(helper.port(), 0);
        ASSERT_TRUE(waitFor([&] { return picker->requestAlert() != nullptr; }));
        auto alert = picker->requestAlert();
        EXPECT_EQ(alert->title(), "Connection Request");
        EXPECT_EQ(alert->message().rfind("\"Helper\" would like to connect.\n", 0), 0u) << alert->message();
        if (c.accept) {
            alert->tapButton(alert->firstOtherButtonIndex()); // Show Code
            ASSERT_TRUE(waitFor([&] { return picker->requestAlert() && picker->requestAlert() != alert; }));
            alert = picker->requestAlert();
            EXPECT_EQ(alert->message().rfind("\"Helper\" would like to connect.\nCode ", 0), 0u)
                << alert->message();
        }
        EXPECT_FALSE(controller->isConnected());
        alert->tapButton(c.accept ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex());
        if (c.accept) {
            ASSERT_TRUE(waitFor([&] { return controller->isConnected(); }));
            controller->exitBluetooth();
        }
        EXPECT_EQ(helper.exitStatus(), c.helperStatus);
        if (!c.accept)
            picker->tapCancel();
        ASSERT_TRUE(waitFor([&] { return !controller->isConnected(); }));
    }
}

// A host on this machine greets the helper's port with one key on link after link, from the address
// this screen reaches it from. The helper stays linked to the screen while the host's links come,
// and the user's tap pairs the two. Before, the screen's link, the one that waited longest at that
// address, gave way at the host's fourth.
TEST_F(PeerProcessTest, LinksOfOneKeyFromTheScreensOwnAddressNeverKeepItFromPairing) {
    HelperProcess helper({"accept"});
    const auto port = helper.port();
    ASSERT_NE(port, 0);
    controller->connectBluetooth();
    auto picker = controller->picker();
    ASSERT_TRUE(picker && picker->isVisible());
    picker->session()->addPeer({"127.0.0.1", port});
    const auto linked = [&] {
        return !picker->session()->peersWithConnectionState(peer::PeerConnectionState::Available).empty();
    };
    ASSERT_TRUE(waitFor([&] { return picker->rows().size() == 1 && linked(); }));

    const auto hostile = peer::PeerIdentity::generate();
    std::vector<std::unique_ptr<peertest::RawPeer>> host;
    bool dropped = false;
    for (int i = 0; i < 12; ++i) {
        host.push_back(std::make_unique<peertest::RawPeer>(port, true, "127.0.0.1", hostile));
        host.back()->greet(std::string(BluetoothController::kSessionID), std::to_string(7300 + i), "Host");
        dropped |= !linked();
    }
    EXPECT_FALSE(dropped) << "the screen's link gave way to the host's: " << picker->statusText();
    ASSERT_TRUE(waitFor([&] { return picker->rows().size() == 1 && linked(); }));
    picker->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return picker->confirmAlert() != nullptr; }));
    picker->confirmAlert()->tapButton(picker->confirmAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return controller->isConnected(); }));
    controller->disconnectBluetooth();
    ASSERT_TRUE(waitFor([&] { return !controller->isConnected(); }));
    EXPECT_EQ(helper.exitStatus(), 0);
}

// This user's own invitation takes the screen: while the invited device has not answered, another
// device that taps this one is told it is busy with another device, and no request pops over the
// picker. Before, the other device's request was put over this user's invitation, and that device
// read "Waiting..." instead.
TEST_F(PeerProcessTest, ARequestNeverPopsOverThisUsersOwnInvitation) {
    HelperProcess invited({"wait"});
    const auto port = invited.port();
    ASSERT_NE(port, 0);
    controller->connectBluetooth();
    auto picker = controller->picker();
    ASSERT_TRUE(picker && picker->isVisible());
    picker->session()->addPeer({"127.0.0.1", port});
    ASSERT_TRUE(waitFor([&] { return picker->rows().size() == 1; }));
    picker->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return picker->statusLead().rfind("Waiting for Helper", 0) == 0; }))
        << picker->statusText();

    HelperProcess other({"invite", "127.0.0.1:" + std::to_string(picker->session()->port())});
    ASSERT_NE(other.port(), 0);
    const auto told = other.line();
    EXPECT_EQ(told, "FAILED " + std::to_string(peer::PeerSession::Busy) + " " +
                        picker->session()->displayName() + " is busy with another device.");
    EXPECT_EQ(picker->requestAlert(), nullptr) << "a request popped over this user's invitation";
    EXPECT_EQ(picker->statusLead().rfind("Waiting for Helper", 0), 0u) << picker->statusText();
    EXPECT_EQ(other.exitStatus(), 1);
    picker->tapCancel();
}

} // namespace
