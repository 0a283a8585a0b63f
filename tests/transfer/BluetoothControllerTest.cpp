/*
 * Tests the Bluetooth transfer screen through the main loop. Each Screen pairs a controller with a
 * navigation controller and loads its view. connect() takes two screens over loopback through the
 * picker, the code reveal and acceptance on both sides. Plain PeerSession objects act as third and
 * fourth devices. The fixture resets the shared Application before and after each test, gives the
 * sessions loopback-only defaults, and gives every test a fresh TempHome. waitFor turns the main
 * loop until a condition holds, so each step waits on real socket traffic.
 */
#include "transfer/BluetoothController.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"
#include "support/TestClock.hpp"
#include "support/JobWait.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController_ipad.hpp"
#include "transfer/session/BluetoothPacket.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

namespace {

using namespace vx;
namespace ui = vx::platform::ui;
namespace peer = vx::platform::peer;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::MainLoop;

// Returns runUntil's result, which is false when 60 seconds pass first, so
// ASSERT_TRUE(waitFor(...)) fails the test instead of hanging it.
bool waitFor(const std::function<bool()>& condition) {
    return MainLoop::main().runUntil(condition, std::chrono::seconds(60));
}

peer::PeerSessionOptions loopbackOnly() {
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    return options;
}

// A browser screen as the transfer screen sees it.
class ShownFolder : public ui::ViewController, public shell::ITransferFolder {
public:
    // The folder is fixed, and the watcher and reload overrides do nothing: the tests only check
    // which folder the controller picks.
    explicit ShownFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string fullFolderPath() const override { return folder_; }
    void clearWatcher() override {}
    void loadWatcher() override {}
    void reloadData() override {}
    void removeAllDownloadIcons() override {}

private:
    std::string folder_;
};

class BluetoothControllerTest : public ::testing::Test {
protected:
    // The defaults are set before any Screen is built, so every session the controllers create
    // listens on loopback only.
    void SetUp() override {
        app().reset();
        peer::PeerSessionOptions::setDefaults(loopbackOnly());
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        // Restores the empty defaults, so the next test does not start with this one's options,
        // such as a forced listenPort.
        peer::PeerSessionOptions::setDefaults({});
        // A second reset clears the idiom and idle-timer state this test left on the shared
        // application.
        app().reset();
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }

    struct Screen {
        // Declared before navigation, so it exists when navigation is built around it.
        std::shared_ptr<BluetoothController> controller = std::make_shared<BluetoothController>();
        std::shared_ptr<ui::NavigationController> navigation =
            std::make_shared<ui::NavigationController>(controller);
        // What arrived at this device's end of the link once listen() took it from the transfer
        // session: the device then stands for a peer that only listens.
        std::vector<peer::Bytes> heard;
        // Loads the view at once, because the tests read the toolbar, table and navigation items
        // straight after building the Screen.
        Screen() { controller->view(); }
        std::string leftTitle() { return controller->navigationItem().leftBarButtonItem()->title(); }
        void tapLeft() { controller->navigationItem().leftBarButtonItem()->tap(); }
        void listen() {
            controller->currentSession()->setDataReceiveHandler(
                [this](const peer::Bytes& data, const std::string&, peer::PeerSession&) {
                    heard.push_back(data);
                });
        }
    };

    // Both screens tap Connect; A's picker reaches B's, A taps B's row and both users accept the code.
    static void connect(Screen& a, Screen& b) {
        // While disconnected, the left button is Connect, and tapping it opens each screen's
        // picker. Both pickers must exist before A is given B's port.
        a.tapLeft();
        b.tapLeft();
        // A failed ASSERT here only returns from connect; the calling test goes on, and its own
        // checks then fail.
        ASSERT_TRUE(a.controller->picker() && b.controller->picker());
        auto pickerA = a.controller->picker();
        auto pickerB = b.controller->picker();
        // With discovery off, A's picker learns B's picker port directly.
        pickerA->session()->addPeer({"127.0.0.1", pickerB->session()->port()});
        ASSERT_TRUE(waitFor([&] { return pickerA->rows().size() == 1; }));
        pickerA->tapRowAtIndex(0);
        ASSERT_TRUE(waitFor([&] { return pickerB->requestAlert() != nullptr; }));
        const auto asked = pickerB->requestAlert();
        asked->tapButton(asked->firstOtherButtonIndex()); // Show Code
        // After Show Code, B's request alert is replaced by a second one, so the wait is for an
        // alert other than `asked`.
        ASSERT_TRUE(waitFor([&] { return pickerB->requestAlert() && pickerB->requestAlert() != asked; }));
        pickerB->requestAlert()->tapButton(pickerB->requestAlert()->firstOtherButtonIndex());
        ASSERT_TRUE(waitFor([&] { return pickerA->confirmAlert() != nullptr; }));
        pickerA->confirmAlert()->tapButton(pickerA->confirmAlert()->firstOtherButtonIndex());
        // Pairing counts as done only when both controllers report connected, not when the alerts
        // are answered.
        ASSERT_TRUE(waitFor([&] { return a.controller->isConnected() && b.controller->isConnected(); }));
    }

    // Each test gets its own home folder, removed when the fixture goes.
    vx::tests::TempHome home;
};

TEST_F(BluetoothControllerTest, ScreenStartsDisconnectedWithItsToolbar) {
    struct Case {
        const char* name;
        bool pad;
        std::size_t items;
    } cases[] = {{"phone: Files and a space lead", false, 11}, {"tablet", true, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the Screen is built, so the view loaded in Screen() sees this idiom.
        app().setUserInterfaceIdiom(c.pad ? ui::UserInterfaceIdiom::Pad : ui::UserInterfaceIdiom::Phone);
        Screen screen;
        auto& controller = *screen.controller;
        EXPECT_EQ(controller.title(), localizedString("Bluetooth"));
        EXPECT_EQ(screen.leftTitle(), localizedString("Connect"));
        EXPECT_FALSE(screen.navigation->isToolbarHidden());
        ASSERT_EQ(controller.toolbarItems().size(), c.items);
        if (!c.pad) {
            EXPECT_EQ(controller.toolbarItems()[0]->title(), localizedString("Files"));
        }
        EXPECT_EQ(controller.tableView()->numberOfRows(0), 0);
        EXPECT_EQ(controller.tableView()->tableFooterView()->frame().height(), c.pad ? 90 : 64);
        EXPECT_FALSE(controller.isConnected());
        // While disconnected, the status check fails and raises an alert asking for a connection.
        EXPECT_FALSE(controller.checkBluetoothStatus());
        ASSERT_TRUE(ui::AlertView::frontAlert());
        EXPECT_EQ(ui::AlertView::frontAlert()->message(), localizedString("Please connect a Bluetooth"));
        // Cleared at the end of each case, so the next case's frontAlert is its own.
        ui::AlertView::dismissAll();
    }
}

TEST_F(BluetoothControllerTest, TwoScreensConnectExchangePacketsAndDisconnect) {
    Screen a, b;
    connect(a, b);
    // Both pickers are closed once the link is up.
    EXPECT_FALSE(a.controller->picker());
    EXPECT_FALSE(b.controller->picker());
    for (auto* screen : {&a, &b}) {
        auto& controller = *screen->controller;
        EXPECT_EQ(screen->leftTitle(), localizedString("Disconnect"));
        // The one connected session is also the only entry of the section list, and so the only
        // table row.
        ASSERT_EQ(controller.sectionArray().size(), 1u);
        EXPECT_EQ(controller.currentSession(), controller.sectionArray()[0]);
        EXPECT_EQ(controller.tableView()->numberOfRows(0), 1);
        auto cell = controller.tableView()->cellForRow({0, 0});
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->textLabel()->text().empty());
        EXPECT_EQ(controller.displayName(), cell->textLabel()->text());
        // Connected: still found by others (who are told it is busy), and takes no packet over the
        // bound.
        EXPECT_TRUE(controller.currentSession()->isAvailable());
        EXPECT_EQ(controller.currentSession()->maxPacketLength(), BluetoothController::maxPacketLength());
        EXPECT_EQ(controller.currentSession()->sessionID(), "com.qorvel.vantorilex");
        EXPECT_TRUE(controller.checkBluetoothStatus());
    }
    // A's info for its current session's peer ID holds B's session peer ID under the "peerID" key.
    EXPECT_EQ(a.controller->allInfos().at(a.controller->currentSession()->peerID()).at("peerID"),
              b.controller->currentSession()->peerID());
    // The idle timer stays disabled while connected and is given back after the disconnect, as
    // checked at the end.
    EXPECT_TRUE(app().isIdleTimerDisabled());

    // Connecting bound A's transfer session to the link: a status message travels as one packet.
    a.listen();
    b.listen();
    // The value 6 goes out on A's side and is read back by B's parser as transferResult; waiting
    // for exactly one entry in heard checks that it came as a single packet.
    a.controller->transferSession().sendStatusData(6, BluetoothData::kTypeFile);
    ASSERT_TRUE(waitFor([&] { return b.heard.size() == 1; }));
    auto parsed = BluetoothPacket::parserReceiveData(b.heard[0]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->record->transferResult, 6);

    // Disconnect on B: B sends the cancel message, both lose the row, the holds go back.
    b.tapLeft();
    ASSERT_TRUE(waitFor([&] { return !a.controller->isConnected() && !b.controller->isConnected(); }));
    // B's disconnect reaches A as exactly one packet, read before A's own controller would see it,
    // because listen() replaced the handler.
    ASSERT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(BluetoothPacket::parserReceiveData(a.heard[0])->record->transferResult, 4);
    for (auto* screen : {&a, &b}) {
        EXPECT_EQ(screen->leftTitle(), localizedString("Connect"));
        // After the disconnect, neither screen keeps a session, peer info or a row.
        EXPECT_FALSE(screen->controller->currentSession());
        EXPECT_TRUE(screen->controller->allInfos().empty());
        EXPECT_EQ(screen->controller->tableView()->numberOfRows(0), 0);
    }
    EXPECT_FALSE(app().isIdleTimerDisabled());
}

// One peer at a time: a second connection is let go, the first stays as it was.
TEST_F(BluetoothControllerTest, ASecondPeerIsRefused) {
    Screen a, b;
    connect(a, b);
    const auto first = a.controller->currentSession();

    // The flags are set with |=, so a later state never clears an earlier one.
    struct Watcher : peer::PeerSessionDelegate {
        bool connected = false, disconnected = false;
        void session(peer::PeerSession&, const std::string&, peer::PeerConnectionState state) override {
            connected |= state == peer::PeerConnectionState::Connected;
            disconnected |= state == peer::PeerConnectionState::Disconnected;
        }
    } wc, wd;
    // C and D pair through the PeerSession calls directly, with no screen. The steps are the same
    // as in connect(): find, invite, reveal, accept on both sides.
    auto c = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "C",
                                       peer::PeerSessionMode::Peer, loopbackOnly());
    auto d = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "D",
                                       peer::PeerSessionMode::Peer, loopbackOnly());
    c->setDelegate(&wc);
    d->setDelegate(&wd);
    c->setAvailable(true);
    d->setAvailable(true);
    c->addPeer({"127.0.0.1", d->port()});
    ASSERT_TRUE(waitFor([&] {
        return c->peersWithConnectionState(peer::PeerConnectionState::Available).size() == 1 &&
               d->peersWithConnectionState(peer::PeerConnectionState::Available).size() == 1;
    }));
    c->connectToPeer(d->peerID(), std::chrono::seconds(60));
    ASSERT_TRUE(
        waitFor([&] { return !d->peersWithConnectionState(peer::PeerConnectionState::Available).empty(); }));
    // waitFor retries each call until it returns true, so a call made before the other side is
    // ready just runs again.
    ASSERT_TRUE(waitFor([&] { return d->revealCodeToPeer(c->peerID()); }));
    ASSERT_TRUE(waitFor([&] { return c->acceptConnectionFromPeer(d->peerID()); }));
    ASSERT_TRUE(d->acceptConnectionFromPeer(c->peerID()));
    ASSERT_TRUE(waitFor([&] { return wc.connected && wd.connected; }));

    // Hands A's controller a session that is already connected, as if a second peer had just
    // joined. A keeps its first peer, and D sees its link drop.
    a.controller->sessionConnected(c, d->peerID());
    ASSERT_TRUE(waitFor([&] { return wd.disconnected; }));
    EXPECT_EQ(a.controller->currentSession(), first);
    EXPECT_EQ(a.controller->sectionArray().size(), 1u);
    EXPECT_EQ(a.controller->tableView()->numberOfRows(0), 1);
    EXPECT_TRUE(a.controller->isConnected());
}

// A device listed by a picker opened earlier connected with another since, or found only while it
// is connected: an invitation to it then says that it is busy with another device, naming it, not
// that its user declined.
TEST_F(BluetoothControllerTest, ADeviceConnectedElsewhereIsBusyNotDeclining) {
    Screen a, b;
    // B listens under a fresh identity before connect(), so C finds it while B is still free.
    b.controller->startListening(peer::PeerIdentity::generate());
    struct Watcher : peer::PeerSessionDelegate {
        std::string found;
        std::optional<platform::foundation::Error> failure;
        void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
            if (state == peer::PeerConnectionState::Available)
                found = id;
        }
        void sessionConnectionWithPeerFailed(peer::PeerSession&, const std::string&,
                                             const platform::foundation::Error& error) override {
            failure = error;
        }
    } watcher;
    auto c = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "C",
                                       peer::PeerSessionMode::Peer, loopbackOnly());
    c->setDelegate(&watcher);
    c->setAvailable(true);
    c->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
    // C lists B before B connects, then invites it afterwards; the invitation meets a device
    // already busy.
    ASSERT_TRUE(waitFor([&] { return !watcher.found.empty(); }));
    connect(a, b);

    c->connectToPeer(watcher.found, std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return watcher.failure.has_value(); }));
    // The failure has the Busy code, and its text names B by the display name C knows it by.
    EXPECT_EQ(watcher.failure->code, peer::PeerSession::Busy);
    EXPECT_EQ(watcher.failure->localizedDescription(),
              c->displayNameForPeer(watcher.found) + " is busy with another device.");
    EXPECT_TRUE(a.controller->isConnected() && b.controller->isConnected());

    // A device that looks for it only now still finds it, and is told the same.
    Watcher late;
    // D is started only after the connection, so it finds B while B is connected.
    auto d = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "D",
                                       peer::PeerSessionMode::Peer, loopbackOnly());
    d->setDelegate(&late);
    d->setAvailable(true);
    d->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
    ASSERT_TRUE(waitFor([&] { return !late.found.empty(); }));
    d->connectToPeer(late.found, std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return late.failure.has_value(); }));
    EXPECT_EQ(late.failure->localizedDescription(), d->displayNameForPeer(late.found) + " is busy with another device.");
    EXPECT_TRUE(a.controller->isConnected() && b.controller->isConnected());
}

// A port another program holds: the transfer screen's list says that this device cannot be reached
// and why, for as long as it lasts, and stops saying so once the session has the port.
TEST_F(BluetoothControllerTest, TheListSaysWhileThisDeviceCannotBeReached) {
    // The holder keeps a port bound. B is then told to listen on that same port, so B's session
    // cannot bind it at first.
    auto holder = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "Holder",
                                            peer::PeerSessionMode::Peer, loopbackOnly());
    holder->setAvailable(true);
    const auto taken = holder->port();
    auto options = loopbackOnly();
    options.listenPort = taken;
    peer::PeerSessionOptions::setDefaults(options);
    Screen b;
    b.controller->startListening(peer::PeerIdentity::generate());
    // Reads the footer label with the hint tag, or returns an empty string when there is no such
    // label.
    const auto hint = [&] {
        const auto& footer = b.controller->tableView()->tableFooterView();
        auto* label = dynamic_cast<ui::Label*>(footer->viewWithTag(BluetoothController::kDeviceHintTag));
        return label ? label->text() : std::string();
    };
    const std::string said =
        "Port " + std::to_string(taken) + " is in use by another program: this device cannot be reached for transfers.";
    // On failure, the message shows what the label said instead.
    ASSERT_TRUE(waitFor([&] { return hint() == said; })) << hint();
    // The holder frees the port; the hint must go away, and B's session must end up on the very
    // port it asked for.
    holder->setAvailable(false);
    ASSERT_TRUE(waitFor([&] { return hint() != said; })) << "the port is free again";
    EXPECT_EQ(b.controller->listeningSession()->port(), taken);
}

// A device's invitation that comes while another alert is up waits until that alert is answered,
// rather than being drawn behind it; Return in a pairing alert presses the button drawn as the
// default, Decline, never one that goes on to an uncompared code; a user who accepted the code is
// told whom this device waits for.
TEST_F(BluetoothControllerTest, PairingAlertsWaitTheirTurnAndReturnDeclines) {
    Screen b;
    b.controller->startListening(peer::PeerIdentity::generate());
    // The window is needed so that the Return key has a key window to go to.
    auto window = std::make_shared<ui::Window>(app().orientedScreenBounds());
    window->setRootViewController(b.navigation);
    window->makeKeyAndVisible();
    struct Watcher : peer::PeerSessionDelegate {
        std::string found;
        std::vector<std::int64_t> failures;
        bool codeReady = false;
        void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
            if (state == peer::PeerConnectionState::Available)
                found = id;
        }
        void sessionCodeReadyForPeer(peer::PeerSession&, const peer::PeerPairingNews&) override { codeReady = true; }
        void sessionConnectionWithPeerFailed(peer::PeerSession&, const std::string&,
                                             const platform::foundation::Error& error) override {
            failures.push_back(error.code);
        }
    } watcher, again;
    auto c = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "Charlie",
                                       peer::PeerSessionMode::Peer, loopbackOnly());
    c->setDelegate(&watcher);
    c->setAvailable(true);
    c->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
    ASSERT_TRUE(waitFor([&] { return !watcher.found.empty(); }));
    // Another device of the same name: the one declined is not asked about again at once.
    auto c2 = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "Charlie",
                                        peer::PeerSessionMode::Peer, loopbackOnly());
    c2->setDelegate(&again);
    c2->setAvailable(true);
    c2->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
    ASSERT_TRUE(waitFor([&] { return !again.found.empty(); }));

    // Shown before C invites B, so B's request arrives while another alert is in front.
    auto inFront = ui::AlertView::create("Elsewhere", "Another question", nullptr, "OK");
    inFront->show();
    c->connectToPeer(watcher.found, std::chrono::seconds(60));
    // B records who asked even though its alert is not yet made.
    ASSERT_TRUE(waitFor([&] { return b.controller->requestingPeer() == c->peerID(); }));
    EXPECT_EQ(b.controller->requestAlert(), nullptr) << "drawn behind the alert in front";
    EXPECT_EQ(ui::AlertView::frontAlert(), inFront);
    inFront->tapButton(inFront->cancelButtonIndex());
    ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() != nullptr; }));
    auto asked = b.controller->requestAlert();
    // The default button is the cancel button, titled Decline, so a plain Return never reveals a
    // code.
    EXPECT_EQ(asked->defaultButtonIndex(), asked->cancelButtonIndex());
    EXPECT_EQ(asked->buttonTitleAtIndex(asked->defaultButtonIndex()), "Decline");

    // Return declines.
    window->sendKey({ui::Key::Return, {}, 0});
    ASSERT_TRUE(waitFor([&] { return !watcher.failures.empty(); }));
    EXPECT_EQ(watcher.failures.back(), peer::PeerSession::Declined);
    // Decline ended the request before any code was made.
    EXPECT_FALSE(watcher.codeReady) << "Return showed the code";

    // Again, through the code to this user's yes, once the quiet time after that no (for its
    // address and every stranger) is over.
    vx::tests::TestClock clock;
    clock.advance(peer::PeerSessionOptions::defaults().answerTime + std::chrono::seconds(1));
    c2->connectToPeer(again.found, std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() != nullptr; }));
    asked = b.controller->requestAlert();
    // As in connect(): Show Code first, then Accept on the alert that replaces it.
    asked->tapButton(asked->firstOtherButtonIndex()); // Show Code
    ASSERT_TRUE(
        waitFor([&] { return b.controller->requestAlert() && b.controller->requestAlert() != asked; }));
    asked = b.controller->requestAlert();
    EXPECT_EQ(asked->buttonTitleAtIndex(asked->defaultButtonIndex()), "Decline");
    asked->tapButton(asked->firstOtherButtonIndex()); // Accept
    // The alert that asked is still going when the next one comes: it waits a tick of the clock.
    ASSERT_TRUE(waitFor([&] {
        // The clock is advanced by 100 ms on each check, so the next alert, which waits a tick,
        // comes within the wait.
        clock.advance(std::chrono::milliseconds(100));
        return b.controller->requestAlert() &&
               b.controller->requestAlert()->message() == "Waiting for Charlie to accept the same code.";
    }));
}

TEST_F(BluetoothControllerTest, ABusyScreenRefusesANewTransfer) {
    Screen a, b;
    connect(a, b);
    // A sends; B only listens, so A waits for a reply that never comes.
    b.listen();
    const auto file = home.documents() / "a.bin";
    std::ofstream(file) << std::string(100000, 'a');
    // A 100000-byte file, sent with a total of 100000 bytes.
    a.controller->transferSession().startUpload({file.string()}, BluetoothData::kTypeFile,
                                                home.documents().string(), 100000);
    // The controller is busy as soon as the upload starts, before any packet has arrived.
    EXPECT_TRUE(a.controller->isBusy());
    ASSERT_TRUE(waitFor([&] { return b.heard.size() == 1; }));
    // While sending, the status check fails and shows the wait-while-sending alert instead.
    EXPECT_FALSE(a.controller->checkBluetoothStatus());
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), localizedString("Please wait while sending files"));

    // Losing the peer ends the transfer on this side.
    b.tapLeft();
    ASSERT_TRUE(waitFor([&] { return !a.controller->isConnected(); }));
    // The disconnect clears the busy state along with the connection.
    EXPECT_FALSE(a.controller->isBusy());
}

TEST_F(BluetoothControllerTest, TheKeepAwakeHoldIsGivenBackWhenTheScreenGoesWhileConnected) {
    {
        Screen a, b;
        connect(a, b);
        EXPECT_TRUE(app().isIdleTimerDisabled());
        // Both owners of A's controller are reset (the navigation controller holds it too), so A's
        // screen goes while still connected; B sees the link end.
        a.controller.reset();
        a.navigation.reset();
        ASSERT_TRUE(waitFor([&] { return !b.controller->isConnected(); }));
    }
    // Checked after both screens are gone, so neither still holds the idle timer.
    EXPECT_FALSE(app().isIdleTimerDisabled());
}

// A transfer screen that goes while a send is being prepared (a large tree walked) leaves at once,
// without waiting for the walk; the walk's answer finds no screen.
TEST_F(BluetoothControllerTest, AScreenGoneWhileASendIsPreparedLeavesAtOnce) {
    const auto file = home.documents() / "a.txt";
    std::ofstream(file) << "a";
    // The checks rely on JobGate from support/JobWait.hpp: held() while the screen exists,
    // openedInTime() once it is gone, and finishAll() at the end.
    vx::tests::JobGate gate("transfer");
    {
        Screen a;
        a.controller->startUploadFiles({file.string()});
        ASSERT_TRUE(gate.held());
    }
    EXPECT_TRUE(gate.openedInTime()) << "the screen waited for the walk";
    ASSERT_TRUE(gate.finishAll());
}

TEST_F(BluetoothControllerTest, TheTransferFolderIsTheTopmostBrowserScreensFolder) {
    Screen screen;
    auto& controller = *screen.controller;
    // With no delegate, there is no file manager, and the folder falls back to the application's
    // Documents folder.
    EXPECT_EQ(controller.getFileManager(), nullptr);
    EXPECT_EQ(controller.getDelegateFullPath(), FileOpertion::applicationDocumentsDirectory());

    auto root = std::make_shared<ShownFolder>("/docs");
    auto browser = std::make_shared<ui::NavigationController>(root);
    controller.setDelegate(browser.get());
    EXPECT_EQ(controller.getDelegateFullPath(), "/docs");
    browser->pushViewController(std::make_shared<ShownFolder>("/docs/Music"), false);
    // The plain view controller on top is not a transfer folder, so the folder comes from the
    // ShownFolder below it.
    browser->pushViewController(std::make_shared<ui::ViewController>(), false); // a viewer on top
    EXPECT_EQ(controller.getDelegateFullPath(), "/docs/Music");
}

TEST_F(BluetoothControllerTest, CancelButtonStandsInForTheRightButtonWhileBusy) {
    Screen screen;
    auto& controller = *screen.controller;
    auto edit = ui::BarButtonItem::withSystemItem(ui::SystemItemEdit);
    controller.navigationItem().setRightBarButtonItem(edit);

    // While animating, the right button is swapped for the list-or-cancel button, and the Edit
    // button it replaced is remembered.
    controller.startAnimating();
    controller.setEditItemOrCancelItem();
    EXPECT_EQ(controller.navigationItem().rightBarButtonItem(), controller.listOrCancelButton());
    EXPECT_EQ(controller.restoreBarButtonItem(), edit);
    controller.setEditItemOrCancelItem(); // already there: the remembered button stays
    EXPECT_EQ(controller.restoreBarButtonItem(), edit);

    // Stopping puts the remembered button back and forgets it.
    controller.stopAnimating();
    EXPECT_EQ(controller.navigationItem().rightBarButtonItem(), edit);
    EXPECT_FALSE(controller.restoreBarButtonItem());
    controller.setEditItemOrCancelItem(); // nothing remembered: the right side empties
    EXPECT_FALSE(controller.navigationItem().rightBarButtonItem());
}

TEST_F(BluetoothControllerTest, TabletToolbarCarriesTheBrowserButtonWhileThePaneIsHidden) {
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto controller = std::make_shared<BluetoothController_ipad>();
    auto navigation = std::make_shared<ui::NavigationController>(controller);
    controller->view();
    const auto before = controller->toolbarItems();
    auto files = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Bordered);
    auto split = std::make_shared<ui::SplitViewController>();
    // Hiding the browser pane adds two items to the toolbar, with the Files button first; the
    // button is given the localized Files title.
    controller->willHideViewController(*split, nullptr, files, nullptr);
    ASSERT_EQ(controller->toolbarItems().size(), before.size() + 2);
    EXPECT_EQ(controller->toolbarItems()[0], files);
    EXPECT_EQ(files->title(), localizedString("Files"));
    // Showing the pane again restores the earlier toolbar exactly.
    controller->willShowViewController(*split, nullptr, files);
    EXPECT_EQ(controller->toolbarItems(), before);
    // A button that is not there removes nothing.
    controller->willShowViewController(*split, nullptr,
                                       ui::BarButtonItem::withTitle("x", ui::BarButtonItemStyle::Plain));
    EXPECT_EQ(controller->toolbarItems(), before);
}

} // namespace
