#include "platform/peer/PeerTestSupport.hpp"
#include "support/TestClock.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/peer/picker/PeerPickerController.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace peertest;
using vx::platform::ui::AlertView;
using vx::platform::ui::View;
using vx::platform::ui::Window;

// A screen that hands the picker a loopback session and takes the session over once connected.
struct Screen : PeerPickerControllerDelegate {
    std::string name;
    PeerSessionOptions options = loopbackOptions();
    std::shared_ptr<PeerSession> connected;
    std::string connectedPeer;
    int cancels = 0;

    explicit Screen(std::string n) : name(std::move(n)) {}
    std::shared_ptr<PeerSession> peerPickerController(PeerPickerController&,
                                                      PeerPickerConnectionType) override {
        return PeerSession::create(kSessionID, name, PeerSessionMode::Peer, options);
    }
    void peerPickerController(PeerPickerController& picker, const std::string& peer,
                              const std::shared_ptr<PeerSession>& session) override {
        connected = session;
        connectedPeer = peer;
        picker.dismiss();
    }
    void peerPickerControllerDidCancel(PeerPickerController&) override { ++cancels; }
};

struct Pair {
    Screen screenA{"Alpha"}, screenB{"Bravo"};
    std::shared_ptr<PeerPickerController> a = PeerPickerController::create();
    std::shared_ptr<PeerPickerController> b = PeerPickerController::create();

    explicit Pair(const PeerSessionOptions& optionsA = loopbackOptions(),
                  const PeerSessionOptions& optionsB = loopbackOptions()) {
        screenA.options = optionsA;
        screenB.options = optionsB;
        a->setDelegate(&screenA);
        b->setDelegate(&screenB);
        a->show();
        b->show();
        a->session()->addPeer({"127.0.0.1", b->session()->port()});
    }
    ~Pair() { AlertView::dismissAll(); }
};

TEST(PeerPickerController, ListsFoundPeersAndConnectsOnlyWhenBothUsersAcceptTheCode) {
    Pair pair;
    const std::string aID = pair.a->session()->peerID();
    const std::string bID = pair.b->session()->peerID();
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    EXPECT_EQ(pair.a->rows()[0].displayName, "Bravo");

    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    // Alpha only connected in: Bravo is not offered it (anyone can connect and greet), but is asked
    // when Alpha's user picks Bravo.
    EXPECT_TRUE(pair.b->rows().empty());
    // First the question whether to show the code: neither side knows it yet.
    auto alert = pair.b->requestAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->title(), "Connection Request");
    EXPECT_EQ(alert->message(),
              "\"Alpha\" would like to connect.\nShow the code on both screens to compare them.");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Decline");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), "Show Code");
    EXPECT_EQ(pair.a->statusText(), PeerPickerController::invitingText("Bravo"));
    EXPECT_TRUE(pair.a->invitationCode().empty());
    EXPECT_TRUE(pair.b->session()->verificationCodeForPeer(aID).empty());

    // Then the code, on both screens, and the acceptance.
    alert->tapButton(alert->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() && pair.b->requestAlert() != alert; }));
    alert = pair.b->requestAlert();
    const std::string code = pair.b->session()->verificationCodeForPeer(aID);
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(alert->message().rfind("\"Alpha\" would like to connect.\nCode " + code + "\n", 0), 0u)
        << alert->message();
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), "Accept");
    ASSERT_TRUE(waitFor([&] { return pair.a->invitationCode() == code; }));
    // The inviting screen says what its user does now.
    EXPECT_EQ(pair.a->statusText(), PeerPickerController::comparingText("Bravo") + " Code " + code);
    EXPECT_TRUE(pair.screenA.connectedPeer.empty());
    // The inviting user is asked too, with the same code laid out the same way.
    auto confirm = pair.a->confirmAlert();
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_EQ(confirm->title(), "Compare Codes");
    EXPECT_EQ(confirm->message(), "Invited \"Bravo\".\nCode " + code +
                                      "\nAccept only when the other screen shows the same code.");
    EXPECT_EQ(confirm->buttonTitleAtIndex(confirm->cancelButtonIndex()), "Decline");
    EXPECT_EQ(confirm->buttonTitleAtIndex(confirm->firstOtherButtonIndex()), "Accept");

    // Bravo's user accepts and Alpha's declines: nothing connects, and Bravo's user is told.
    alert->tapButton(alert->firstOtherButtonIndex());
    confirm->tapButton(confirm->cancelButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.b->statusText() == "Alpha declined the connection."; }))
        << pair.b->statusText();
    EXPECT_EQ(pair.a->statusText(), "Searching for peers...");
    EXPECT_EQ(pair.a->confirmAlert(), nullptr);
    EXPECT_FALSE(pair.screenA.connected || pair.screenB.connected);

    // Again, and both accept: Alpha's user first this time.
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] {
        return pair.a->confirmAlert() && pair.b->requestAlert() &&
               pair.b->requestAlert()->buttonTitleAtIndex(pair.b->requestAlert()->firstOtherButtonIndex()) ==
                   "Accept";
    }));
    pair.a->confirmAlert()->tapButton(pair.a->confirmAlert()->firstOtherButtonIndex());
    EXPECT_FALSE(pair.screenA.connected) << "connected before Bravo's user answered";
    // And then whom it waits for.
    EXPECT_EQ(pair.a->statusText(),
              PeerPickerController::awaitingText("Bravo") + " Code " + pair.a->invitationCode());
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.screenA.connected && pair.screenB.connected; }));
    EXPECT_EQ(pair.screenA.connectedPeer, bID);
    EXPECT_EQ(pair.screenB.connectedPeer, aID);
    EXPECT_FALSE(pair.a->isVisible());
    EXPECT_FALSE(pair.b->isVisible());
    EXPECT_TRUE(pair.screenA.connected->sendDataToAllPeers({1, 2}, SendDataMode::Reliable));
}

// Codes went unconfirmed lately: the next waits, and both users are told so in words, the inviting
// one on its status line and the invited one in the alert, until it comes.
TEST(PeerPickerController, ACodeThatWaitsIsSaidInWords) {
    auto optionsA = loopbackOptions();
    optionsA.pairingLimits.allowed = 1;
    optionsA.pairingLimits.forgiven = std::chrono::seconds(1);
    auto optionsB = optionsA;
    optionsB.pairingLimits.forgiven = std::chrono::seconds(4);
    Pair pair(optionsA, optionsB);
    const std::string slowed = "Many devices tried to pair and left; pairing is being slowed.";
    // Each user showed a code to Charlie, who then went without connecting.
    Recorder rc;
    auto charlie = openSession(rc, "Charlie");
    charlie->addPeer({"127.0.0.1", pair.b->session()->port()});
    pair.a->session()->addPeer({"127.0.0.1", charlie->port()});
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 2 && rc.states.size() >= 2; }));
    const std::string bID = pair.b->session()->peerID();
    charlie->connectToPeer(bID, std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return !charlie->verificationCodeForPeer(bID).empty(); }));
    charlie->cancelConnectToPeer(bID);
    // Bravo's user, who saw the code, is told in words.
    ASSERT_TRUE(waitFor([&] {
        return pair.b->requestAlert() && pair.b->requestAlert()->message() == "Charlie declined the connection.";
    }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->cancelButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() == nullptr; }));
    const auto row = [&](const std::string& name) {
        const auto& rows = pair.a->rows();
        return static_cast<std::size_t>(
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.displayName == name; }) -
            rows.begin());
    };
    pair.a->tapRowAtIndex(row("Charlie"));
    ASSERT_TRUE(waitFor([&] { return !rc.requests.empty(); }));
    charlie->denyConnectionFromPeer(pair.a->session()->peerID());
    ASSERT_TRUE(waitFor([&] { return pair.a->statusText().find("declined") != std::string::npos; }));

    pair.a->tapRowAtIndex(row("Bravo"));
    EXPECT_TRUE(waitFor([&] { return pair.a->statusText().find(slowed) != std::string::npos; }))
        << pair.a->statusText();
    EXPECT_EQ(pair.a->statusText(), PeerPickerController::invitingText("Bravo") + " " +
                                        PeerPickerController::slowedText(std::chrono::seconds(1)));
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    auto alert = pair.b->requestAlert();
    alert->tapButton(alert->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] {
        return pair.b->requestAlert() && pair.b->requestAlert()->message().find(slowed) != std::string::npos;
    }));
    alert = pair.b->requestAlert();
    EXPECT_EQ(alert->firstOtherButtonIndex(), -1) << "only Decline while the code waits";
    ASSERT_TRUE(waitFor([&] { return !pair.a->invitationCode().empty(); }));
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != alert; }));
    EXPECT_NE(pair.b->requestAlert()->message().find("Code " + pair.a->invitationCode()), std::string::npos);
}

// The invited device says its code waits: the inviting screen says that it is that device's word,
// and how long, and a tap on another device withdraws the invitation and invites that one.
TEST(PeerPickerController, AWaitTheInvitedDeviceAnnouncesIsSaidAsItsWordAndAnotherCanBeTapped) {
    Screen screen{"Alpha"};
    auto picker = PeerPickerController::create();
    picker->setDelegate(&screen);
    picker->show();
    RawPeer first{RawPeer::Listening{}};
    RawPeer second{RawPeer::Listening{}};
    picker->session()->addPeer({"127.0.0.1", first.port()});
    ASSERT_TRUE(first.accept());
    ASSERT_FALSE(first.answer(kSessionID, "961", "First").empty());
    picker->session()->addPeer({"127.0.0.1", second.port()});
    ASSERT_TRUE(second.accept());
    ASSERT_FALSE(second.answer(kSessionID, "962", "Second").empty());
    ASSERT_TRUE(waitFor([&] { return picker->rows().size() == 2; }));
    const auto row = [&](const std::string& name) {
        const auto& rows = picker->rows();
        return static_cast<std::size_t>(
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.displayName == name; }) -
            rows.begin());
    };

    picker->tapRowAtIndex(row("First"));
    const auto invitation = first.readFrame();
    ASSERT_TRUE(invitation && invitation->kind == FrameKind::Invite);
    PairingMessage hold{PairingMessage::Kind::Hold,
                        PairingMessage::parse(PairingMessage::Kind::Invite, invitation->payload)->invitation};
    hold.seconds = 600;
    first.write(PeerWire::encode(FrameKind::Hold, hold.payload()));
    const std::string held = PeerPickerController::codeAskedText("First") + " " +
                             PeerPickerController::heldText("First", std::chrono::seconds(600));
    EXPECT_TRUE(waitFor([&] { return picker->statusText() == held; })) << picker->statusText();
    EXPECT_NE(held.find("First says its code comes in 600 s"), std::string::npos) << held;

    picker->tapRowAtIndex(row("Second"));
    const auto withdrawn = first.readFrame();
    EXPECT_TRUE(withdrawn && withdrawn->kind == FrameKind::Decline)
        << "the held invitation was not withdrawn";
    const auto invited = second.readFrame();
    EXPECT_TRUE(invited && invited->kind == FrameKind::Invite) << "the device tapped was not invited";
    EXPECT_EQ(picker->statusText(), PeerPickerController::invitingText("Second"));
    picker->dismiss();
}

TEST(PeerPickerController, ADeclinedInvitationLeavesBothPickersOpen) {
    vx::tests::TestClock clock;
    Pair pair;
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    auto alert = pair.b->requestAlert();
    alert->tapButton(alert->cancelButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.a->statusText().find("declined") != std::string::npos; }));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(pair.a->isVisible());
    EXPECT_TRUE(pair.b->isVisible());
    EXPECT_FALSE(pair.screenA.connected);
    EXPECT_FALSE(pair.screenB.connected);
    // The peer can be invited again, once the time to answer passed: until then Bravo's user is
    // not asked again, and Alpha's is told Bravo pauses till then (nobody is busy), the time
    // counting down.
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] {
        return pair.a->statusText() == "Bravo is pausing between requests; try again in 30 s.";
    })) << pair.a->statusText();
    EXPECT_EQ(pair.b->requestAlert(), nullptr);
    clock.advance(std::chrono::seconds(12));
    ASSERT_TRUE(waitFor([&] {
        return pair.a->statusText() == "Bravo is pausing between requests; try again in 18 s.";
    })) << pair.a->statusText();
    clock.advance(std::chrono::seconds(18));
    ASSERT_TRUE(waitFor([&] { return pair.a->statusText() == "Bravo can be invited again now."; }))
        << pair.a->statusText();
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
}

// Bravo's user accepted Alpha's code and Alpha's user never answered: once Bravo's time ran out its
// user is told, and Bravo is free again: the next device to invite it is asked about, not told that
// Bravo is busy.
TEST(PeerPickerController, AnInvitationThatRanOutLeavesTheDeviceFreeForOthers) {
    vx::tests::TestClock clock;
    // Bravo's time runs out first: its word of it reaches Alpha after its yes.
    auto bravo = loopbackOptions();
    bravo.answerTime = PeerPickerController::inviteTimeout / 2;
    Pair pair(loopbackOptions(), bravo);
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.a->confirmAlert() != nullptr && pair.b->requestAlert() &&
                                     pair.b->requestAlert()->firstOtherButtonIndex() >= 0; }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.b->statusText() == PeerPickerController::awaitingText("Alpha"); }))
        << pair.b->statusText();
    clock.advance(bravo.answerTime);
    EXPECT_TRUE(waitFor([&] { return pair.b->statusText() == "Alpha did not answer in time."; }))
        << pair.b->statusText();
    // Alpha's screen, which never answered, does not blame Bravo.
    EXPECT_TRUE(waitFor([&] { return pair.a->statusText() == "You did not answer Bravo in time."; }))
        << pair.a->statusText();

    Recorder rc;
    auto charlie = openSession(rc, "Charlie");
    charlie->addPeer({"127.0.0.1", pair.b->session()->port()});
    const std::string bID = pair.b->session()->peerID();
    ASSERT_TRUE(waitFor([&] { return rc.saw(bID, PeerConnectionState::Available); }));
    charlie->connectToPeer(bID, std::chrono::seconds(30));
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr || !rc.failures.empty(); }));
    EXPECT_TRUE(rc.failures.empty()) << "Charlie was told: " << rc.failures.front().second;
    ASSERT_NE(pair.b->requestAlert(), nullptr);
    EXPECT_NE(pair.b->requestAlert()->message().find("Charlie"), std::string::npos);
}

// Bravo's user leaves Alpha's invitation unanswered, before or after Show Code (Alpha's user accepted
// the code): once the time ran out, Bravo's alert says so in words rather than vanishing, and
// Alpha's screen says that Bravo did not answer.
TEST(PeerPickerController, AnInvitationLeftUnansweredIsSaidOnTheInvitedScreen) {
    for (const bool codeShown : {false, true}) {
        SCOPED_TRACE(codeShown ? "after Show Code" : "before Show Code");
        vx::tests::TestClock clock;
        Pair pair;
        ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
        pair.a->tapRowAtIndex(0);
        ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
        if (codeShown) {
            pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
            ASSERT_TRUE(waitFor([&] { return pair.a->confirmAlert() != nullptr; }));
            pair.a->confirmAlert()->tapButton(pair.a->confirmAlert()->firstOtherButtonIndex());
            ASSERT_TRUE(waitFor([&] {
                return pair.a->statusLead() == PeerPickerController::awaitingText("Bravo");
            })) << pair.a->statusText();
        }
        clock.advance(loopbackOptions().answerTime);
        ASSERT_TRUE(waitFor([&] {
            return pair.b->requestAlert() &&
                   pair.b->requestAlert()->message() == "You did not answer Alpha in time.";
        })) << (pair.b->requestAlert() ? pair.b->requestAlert()->message() : "no alert");
        EXPECT_EQ(pair.b->requestAlert()->firstOtherButtonIndex(), -1) << "nothing left to answer";
        EXPECT_TRUE(waitFor([&] { return pair.a->statusText() == "Bravo did not answer in time."; }))
            << pair.a->statusText();
        EXPECT_FALSE(pair.screenA.connected || pair.screenB.connected);
    }
}

// Bravo's device holds its code back after its user tapped Show Code: Alpha's screen says that Bravo
// did tap it, not that it waits for the tap.
TEST(PeerPickerController, WhileTheInvitedDeviceHoldsItsCodeTheInviterIsToldShowCodeWasTapped) {
    auto held = loopbackOptions();
    held.pairingLimits.allowed = 0;
    Pair pair(loopbackOptions(), held);
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    pair.a->tapRowAtIndex(0);
    EXPECT_EQ(pair.a->statusLead(), PeerPickerController::invitingText("Bravo"));
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.a->statusLead() == "Bravo tapped Show Code."; }))
        << pair.a->statusText();
    EXPECT_EQ(pair.a->statusText().find("Waiting for Bravo to tap Show Code"), std::string::npos)
        << pair.a->statusText();
    EXPECT_TRUE(pair.a->invitationCode().empty()) << "the code is not known yet";
}

// The inviting user declines at the code Bravo's user sees: Bravo's alert says so, and goes when
// its user closes it.
TEST(PeerPickerController, TheInvitingUsersNoAtTheCodeIsSaidInTheInvitedAlert) {
    Pair pair;
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    pair.b->requestAlert()->tapButton(pair.b->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.a->confirmAlert() != nullptr; }));
    pair.a->confirmAlert()->tapButton(pair.a->confirmAlert()->cancelButtonIndex());
    ASSERT_TRUE(waitFor([&] {
        return pair.b->requestAlert() && pair.b->requestAlert()->message() == "Alpha declined the connection.";
    }));
    const auto told = pair.b->requestAlert();
    EXPECT_EQ(told->firstOtherButtonIndex(), -1) << "nothing left to accept";
    told->tapButton(told->cancelButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() == nullptr; }));
    EXPECT_FALSE(pair.screenA.connected || pair.screenB.connected);
}

TEST(PeerPickerController, AnInvitationLeftOpenWhenThePickerGoesIsRefused) {
    Pair pair;
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    auto session = pair.b->session();
    pair.b->dismiss();
    ASSERT_TRUE(waitFor([&] { return pair.a->statusText().find("declined") != std::string::npos; }));
    EXPECT_FALSE(session->acceptConnectionFromPeer(pair.a->session()->peerID()));
}

TEST(PeerPickerController, CancelDropsThePickersSessionAndTellsTheDelegate) {
    Pair pair;
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1; }));
    auto session = pair.b->session();
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    auto alert = pair.b->requestAlert();
    pair.b->tapCancel();
    EXPECT_EQ(pair.screenB.cancels, 1);
    EXPECT_FALSE(pair.b->isVisible());
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(session->isAvailable());
    // The inviter hears the refusal.
    ASSERT_TRUE(waitFor([&] { return pair.a->statusText().find("declined") != std::string::npos; }));
    EXPECT_FALSE(pair.screenA.connected);
}

// The picker in a key window, found and tapped as a person (or automation) would: by what it shows.
struct WindowedPicker {
    std::shared_ptr<Window> window;
    Screen screen{"Alpha"};
    std::shared_ptr<PeerPickerController> picker = PeerPickerController::create();

    WindowedPicker() {
        auto& app = vx::platform::ui::Application::sharedApplication();
        app.reset();
        window = std::make_shared<Window>(app.orientedScreenBounds());
        window->makeKeyAndVisible();
        picker->setDelegate(&screen);
        picker->show();
    }
    ~WindowedPicker() {
        AlertView::dismissAll();
        picker.reset();
        vx::platform::ui::Application::sharedApplication().reset();
    }
    View* find(const std::string& label) const { return find(*window, label); }
    static View* find(View& view, const std::string& label) {
        if (view.isHidden())
            return nullptr;
        if (view.accessibilityLabel() == label)
            return &view;
        for (const auto& sub : view.subviews())
            if (View* found = find(*sub, label))
                return found;
        return nullptr;
    }
    void tap(const View& view) {
        const auto r = view.convertRect(view.bounds(), nullptr);
        window->sendTap({r.midX(), r.midY()});
    }
    std::string status() const {
        const auto* view = picker->view();
        return view && view->statusLabel() ? view->statusLabel()->text() : std::string();
    }
};

TEST(PeerPickerView, RowsAppearAsPeersAreFoundAndATappedRowInvitesWithTheCodeShown) {
    WindowedPicker w;
    ASSERT_NE(w.find(std::string(PeerPickerView::titleText)), nullptr);
    EXPECT_EQ(w.status(), PeerPickerController::searchingText);
    Recorder bravoSeen, charlieSeen;
    auto bravo = openSession(bravoSeen, "Bravo");
    auto charlie = openSession(charlieSeen, "Charlie");

    w.picker->session()->addPeer({"127.0.0.1", bravo->port()});
    ASSERT_TRUE(waitFor([&] { return w.find("Bravo") != nullptr; }));
    EXPECT_EQ(w.find("Charlie"), nullptr);
    w.picker->session()->addPeer({"127.0.0.1", charlie->port()});
    ASSERT_TRUE(waitFor([&] { return w.find("Charlie") != nullptr; }));
    ASSERT_NE(w.find("Bravo"), nullptr);

    // The row of the peer's name is the one invited, whatever its place in the table.
    w.tap(*w.find("Charlie"));
    ASSERT_TRUE(waitFor([&] { return !charlieSeen.requests.empty(); }));
    EXPECT_TRUE(bravoSeen.requests.empty());
    const std::string alpha = w.picker->session()->peerID();
    EXPECT_EQ(charlieSeen.requests.front(), alpha);
    EXPECT_EQ(w.status(), PeerPickerController::invitingText("Charlie"));
    EXPECT_TRUE(w.picker->view()->codeLabel()->isHidden());
    ASSERT_TRUE(charlie->revealCodeToPeer(alpha));
    ASSERT_TRUE(waitFor([&] { return !w.picker->invitationCode().empty(); }));
    const std::string code = charlie->verificationCodeForPeer(alpha);
    ASSERT_FALSE(code.empty());
    EXPECT_NE(w.picker->statusText().find("Code " + code), std::string::npos) << w.picker->statusText();
    const std::string lead = PeerPickerController::comparingText("Charlie");
    // On the panel the code has a line of its own, at least as large as the invited side's alert
    // shows it; the status line says whom the invitation waits for.
    const auto* codeLabel = w.picker->view()->codeLabel();
    ASSERT_NE(codeLabel, nullptr);
    EXPECT_FALSE(codeLabel->isHidden());
    EXPECT_EQ(codeLabel->text(), "Code " + code);
    EXPECT_EQ(w.status(), lead);
    auto asked = AlertView::create("Alpha", PeerPickerController::requestMessage("Alpha", code), nullptr,
                                   "Decline", {"Accept"});
    asked->show();
    const vx::platform::ui::Label* message = nullptr;
    const std::function<void(const View&)> findMessage = [&](const View& view) {
        if (const auto* label = dynamic_cast<const vx::platform::ui::Label*>(&view);
            label && label->text().find("Code " + code) != std::string::npos)
            message = label;
        for (const auto& sub : view.subviews())
            findMessage(*sub);
    };
    ASSERT_NE(asked->panelView(), nullptr);
    findMessage(*asked->panelView());
    ASSERT_NE(message, nullptr);
    EXPECT_GE(codeLabel->font().pointSize, message->font().pointSize);
    asked->dismissWithClickedButtonIndex(asked->cancelButtonIndex(), false);

    // Accepted on both sides: the delegate takes the session and dismisses the picker, whose panel
    // goes.
    ASSERT_TRUE(charlie->acceptConnectionFromPeer(alpha));
    ASSERT_NE(w.picker->confirmAlert(), nullptr);
    w.picker->confirmAlert()->tapButton(w.picker->confirmAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return w.screen.connected != nullptr; }));
    EXPECT_EQ(w.screen.connectedPeer, charlie->peerID());
    EXPECT_EQ(w.find(std::string(PeerPickerView::titleText)), nullptr);
    EXPECT_EQ(w.picker->view()->panelView(), nullptr);
}

// Nobody found for a while: the picker says in words, where the rows would be, what the user can
// do, and searches on. The words go once a peer is listed, and come back only after another while
// without one.
TEST(PeerPickerView, AfterAWhileWithNobodyFoundThePickerSaysWhatToDo) {
    auto& loop = MainLoop::main();
    loop.useTestClock(true);
    struct RealClock {
        ~RealClock() { MainLoop::main().useTestClock(false); }
    } restore;
    const std::string advice = vx::platform::foundation::localizedString("PeerSearchAdvice");
    ASSERT_NE(advice, "PeerSearchAdvice") << "not in the string table";
    WindowedPicker w;
    const auto* label = w.picker->view()->adviceLabel();
    ASSERT_NE(label, nullptr);
    loop.advance(PeerPickerController::adviceDelay - std::chrono::milliseconds(100));
    EXPECT_TRUE(w.picker->advice().empty());
    EXPECT_EQ(w.find(advice), nullptr);
    loop.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(w.picker->advice(), advice);
    EXPECT_EQ(w.find(advice), label);
    EXPECT_EQ(w.status(), PeerPickerController::searchingText);
    EXPECT_TRUE(w.picker->session()->isAvailable());

    Recorder bravoSeen;
    auto bravo = openSession(bravoSeen, "Bravo");
    w.picker->session()->addPeer({"127.0.0.1", bravo->port()});
    ASSERT_TRUE(waitFor([&] { return w.find("Bravo") != nullptr; }));
    EXPECT_EQ(w.find(advice), nullptr);
    EXPECT_TRUE(w.picker->advice().empty());
    loop.advance(PeerPickerController::adviceDelay);
    EXPECT_EQ(w.find(advice), nullptr) << "advice beside a listed peer";

    bravo.reset();
    ASSERT_TRUE(waitFor([&] { return w.picker->rows().empty(); }));
    EXPECT_EQ(w.find(advice), nullptr);
    loop.advance(PeerPickerController::adviceDelay);
    EXPECT_EQ(w.find(advice), label);
}

TEST(PeerPickerView, CancelInTheWindowCancelsTheInvitationAndTakesThePanelAway) {
    WindowedPicker w;
    Recorder bravoSeen;
    auto bravo = openSession(bravoSeen, "Bravo");
    w.picker->session()->addPeer({"127.0.0.1", bravo->port()});
    ASSERT_TRUE(waitFor([&] { return w.find("Bravo") != nullptr; }));
    w.tap(*w.find("Bravo"));
    ASSERT_TRUE(waitFor([&] { return !bravoSeen.requests.empty(); }));
    const auto session = w.picker->session();

    View* cancel = w.find(std::string(PeerPickerView::cancelTitle));
    ASSERT_NE(cancel, nullptr);
    w.tap(*cancel);
    EXPECT_EQ(w.screen.cancels, 1);
    EXPECT_FALSE(w.picker->isVisible());
    EXPECT_EQ(w.find(std::string(PeerPickerView::titleText)), nullptr);
    EXPECT_EQ(w.find("Bravo"), nullptr);
    // The invitation went with the picker's own session.
    EXPECT_FALSE(session->isAvailable());
    EXPECT_FALSE(w.screen.connected);
}

} // namespace
