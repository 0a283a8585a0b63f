// A pairing request in the desktop window, answered with the X server's own keys: Return presses the
// button the alert draws as its default, Decline, never one that goes on to a code not compared.
#include "DesktopTestSupport.hpp"
#include "PairedHomes.hpp"
#include "platform/peer/PeerSession.hpp"
#include "support/FreePort.hpp"
#include "support/HeldDescriptors.hpp"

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

// ---- Again and again: two windows, their page engines running ---------------------------------------

// A second program beside the test's own: its process, its automation socket and, in a window, its
// window.
struct Beside {
    std::unique_ptr<vx::tests::Process> process;
    std::unique_ptr<vx::tests::AutomationClient> automation;
    unsigned long window = 0;
    std::filesystem::path home;
    std::string name;
};

struct AgainAndAgainTest : PairingOnDesktopTest {
    void TearDown() override {
        for (Beside* device : {&second, &third}) {
            device->automation.reset();
            if (device->process) {
                device->process->signal(SIGTERM);
                device->process->wait();
            }
        }
        PairingOnDesktopTest::TearDown();
    }

    // Starts a program on its own home, in a window unless `headless`.
    void startBeside(Beside& device, const std::string& prefix, std::vector<std::string> args, bool headless) {
        const std::filesystem::path socket = scratch / (prefix + "automation");
        args.insert(args.end(), {"--home", device.home.string(), "--automation", socket.string(), "--port",
                                 std::to_string(vx::tests::freePort()), "--log-level", "info"});
        if (headless)
            args.emplace_back("--headless");
        device.process = std::make_unique<vx::tests::Process>(scratch, args, prefix);
        ASSERT_TRUE(device.process->started());
        if (!headless) {
            ASSERT_TRUE(until([&] { return device.process->err().find("first frame drawn") != std::string::npos; }))
                << device.process->err();
            const auto ids = output("xdotool search --onlyvisible --pid " + std::to_string(device.process->pid()));
            ASSERT_TRUE(ids && !ids->empty()) << "no window of the second program";
            device.window = std::stoul(*ids);
        }
        ASSERT_TRUE(until([&] {
            device.automation = std::make_unique<vx::tests::AutomationClient>(socket);
            return device.automation->connected();
        })) << device.process->err();
        ASSERT_TRUE(seenAs(*device.process, device.name)) << device.process->err();
    }

    // The windows lie over each other: the one a person uses is brought to the front first.
    void raise(unsigned long shown) {
        if (shown)
            output("xdotool windowraise " + std::to_string(shown));
    }

    // Runs `use` on the device as if it were the test's own program: clicks go to its window.
    template <class Use> auto on(Beside& device, Use use) {
        raise(device.window);
        std::swap(automation, device.automation);
        std::swap(window, device.window);
        struct Back {
            AgainAndAgainTest& test;
            Beside& device;
            ~Back() {
                std::swap(test.automation, device.automation);
                std::swap(test.window, device.window);
            }
        } back{*this, device};
        return use();
    }

    Beside second, third;
};

// Two windows connect, send, disconnect from either side and connect again, each way, three times,
// their page engines running; a third device that invites one of them meanwhile is told that it is
// busy, and connects once the two are apart. Nothing the windows started holds a port or a link.
TEST_F(AgainAndAgainTest, TwoWindowsConnectAgainAndAgainAndAThirdIsToldThemBusy) {
    const auto a = peer::PeerIdentity::generate(), b = peer::PeerIdentity::generate(),
               c = peer::PeerIdentity::generate();
    ASSERT_TRUE(a && b && c);
    second.home = scratch / "b-home";
    third.home = scratch / "c-home";
    prepareHome(home, *a, {b.get(), c.get()});
    prepareHome(second.home, *b, {a.get()});
    prepareHome(third.home, *c, {a.get()});
    for (const auto& documents : {docs, second.home / "Documents"})
        std::ofstream(documents / "notes.txt") << "Harbour notes\nThe tide turns at six.\n";
    const int portA = vx::tests::freePort(), portB = vx::tests::freePort();
    ASSERT_NO_FATAL_FAILURE(start({"--peer-port", std::to_string(portA), "--peer", "127.0.0.1:" + std::to_string(portB)}));
    ASSERT_TRUE(seenAs(*app, name)) << app->err();
    ASSERT_NO_FATAL_FAILURE(startBeside(second, "b-",
                                        {"--peer-port", std::to_string(portB), "--peer",
                                         "127.0.0.1:" + std::to_string(portA)},
                                        false));
    // A text shown and left on both, so that the windows' page engines run beside what follows.
    raise(window);
    ASSERT_TRUE(showAndLeaveAText("notes.txt")) << app->err();
    ASSERT_TRUE(on(second, [&] {
        std::swap(app, second.process);
        const bool shown = showAndLeaveAText("notes.txt");
        std::swap(app, second.process);
        return shown;
    })) << second.process->err();

    struct Side {
        std::string label;
        std::function<bool(const std::string&, int)> click;
        std::filesystem::path documents;
        std::function<std::string()> log;
        pid_t pid;
    };
    const Side sideA{name,
                     [&](const std::string& label, int button) {
                         raise(window);
                         return clickOn(label, button);
                     },
                     docs,
                     [&] { return app->err(); }, app->pid()};
    const Side sideB{second.name,
                     [&](const std::string& label, int button) {
                         return on(second, [&] { return clickOn(label, button); });
                     },
                     second.home / "Documents", [&] { return second.process->err(); }, second.process->pid()};
    const auto connectedBoth = [&] {
        return waitForLabel("Disconnect") && on(second, [&] { return waitForLabel("Disconnect"); });
    };
    const auto apartBoth = [&] {
        return waitForLabel("Connect") && on(second, [&] { return waitForLabel("Connect"); });
    };
    const auto heldAlone = [&](const char* when) {
        for (pid_t program : {app->pid(), second.process->pid()}) {
            std::string leaks;
            for (const auto& leak : vx::tests::inheritedFrom(program, {home, second.home}))
                leaks += leak + "\n";
            EXPECT_TRUE(leaks.empty()) << when << ":\n" << leaks;
        }
    };

    // Who connects and who disconnects, each way, three times.
    const struct {
        bool fromA;
        bool disconnectA;
    } rounds[] = {{false, false}, {true, true}, {false, true}, {true, false}, {false, false}, {true, true}};
    int round = 0;
    for (const auto& r : rounds) {
        ++round;
        SCOPED_TRACE("connection " + std::to_string(round));
        const Side& from = r.fromA ? sideA : sideB;
        const Side& to = r.fromA ? sideB : sideA;
        ASSERT_TRUE(from.click("Connect", 1)) << from.log();
        ASSERT_TRUE(from.click(to.label, 1)) << from.log();
        ASSERT_TRUE(connectedBoth()) << from.log() << to.log();
        heldAlone("connected");

        if (round == 2) {
            // A third device invites the program while the two are connected.
            ASSERT_NO_FATAL_FAILURE(startBeside(third, "c-",
                                                {"--device", "phone", "--peer", "127.0.0.1:" + std::to_string(portA)},
                                                true));
            ASSERT_TRUE(third.automation->waitFor("Connect", true));
            ASSERT_TRUE(third.automation->tap("Connect"));
            ASSERT_TRUE(third.automation->waitFor(name, true)) << third.process->err();
            ASSERT_TRUE(third.automation->tap(name));
            EXPECT_TRUE(on(third, [&] { return showsText(name + " is busy with another device."); }))
                << on(third, [&] { return shownTexts(); }) << third.process->err();
        }

        // Each connection sends a file of its own, whole.
        std::string sent;
        for (std::size_t i = 0; i < 200000; ++i)
            sent += static_cast<char>((i * 131 + round * 17 + i / 509) & 0xff);
        const std::string file = "round" + std::to_string(round) + ".bin";
        std::ofstream(from.documents / file, std::ios::binary) << sent;
        ASSERT_TRUE(from.click(file, 3)) << from.log();
        ASSERT_TRUE(from.click("Send to Device", 1)) << from.log();
        EXPECT_TRUE(until([&] {
            return std::filesystem::exists(to.documents / file) && fileBytes(to.documents / file) == sent;
        })) << to.log();

        const Side& leaving = r.disconnectA ? sideA : sideB;
        ASSERT_TRUE(leaving.click("Disconnect", 1)) << leaving.log();
        ASSERT_TRUE(apartBoth()) << from.log() << to.log();
        heldAlone("apart");
    }

    // Once the two are apart, the third device connects.
    ASSERT_TRUE(third.process);
    if (!third.automation->waitFor(name, true, 1000)) {
        ASSERT_TRUE(third.automation->tap("Connect"));
        ASSERT_TRUE(third.automation->waitFor(name, true)) << third.process->err();
    }
    ASSERT_TRUE(third.automation->tap(name));
    EXPECT_TRUE(third.automation->waitFor("Disconnect", true)) << third.process->err() << app->err();
    EXPECT_TRUE(waitForLabel("Disconnect")) << app->err();
    picture("third-connected");
}

} // namespace
