#include "platform/peer/PeerTestSupport.hpp"

#include "platform/peer/picker/PeerPickerController.hpp"

#include <gtest/gtest.h>

namespace {

using namespace peertest;
using vx::platform::ui::AlertView;

// A screen that hands the picker a loopback session and takes the session over once connected.
struct Screen : PeerPickerControllerDelegate {
    std::string name;
    std::shared_ptr<PeerSession> connected;
    std::string connectedPeer;
    int cancels = 0;

    explicit Screen(std::string n) : name(std::move(n)) {}
    std::shared_ptr<PeerSession> peerPickerController(PeerPickerController&,
                                                      PeerPickerConnectionType) override {
        return PeerSession::create(kSessionID, name, PeerSessionMode::Peer, loopbackOptions());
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

    Pair() {
        a->setDelegate(&screenA);
        b->setDelegate(&screenB);
        a->show();
        b->show();
        a->session()->addPeer({"127.0.0.1", b->session()->port()});
    }
    ~Pair() { AlertView::dismissAll(); }
};

TEST(PeerPickerController, ListsFoundPeersAndConnectsOnlyWhenTheInvitedUserAccepts) {
    Pair pair;
    ASSERT_TRUE(waitFor([&] { return pair.a->rows().size() == 1 && pair.b->rows().size() == 1; }));
    EXPECT_EQ(pair.a->rows()[0].displayName, "Bravo");
    EXPECT_EQ(pair.b->rows()[0].displayName, "Alpha");
    const std::string aID = pair.a->session()->peerID();
    const std::string bID = pair.b->session()->peerID();

    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
    auto alert = pair.b->requestAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->title(), "Alpha");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Decline");
    EXPECT_TRUE(pair.screenA.connectedPeer.empty());

    alert->tapButton(alert->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pair.screenA.connected && pair.screenB.connected; }));
    EXPECT_EQ(pair.screenA.connectedPeer, bID);
    EXPECT_EQ(pair.screenB.connectedPeer, aID);
    EXPECT_FALSE(pair.a->isVisible());
    EXPECT_FALSE(pair.b->isVisible());
    EXPECT_TRUE(pair.screenA.connected->sendDataToAllPeers({1, 2}, SendDataMode::Reliable));
}

TEST(PeerPickerController, ADeclinedInvitationLeavesBothPickersOpen) {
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
    // The peer can be invited again.
    pair.a->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pair.b->requestAlert() != nullptr; }));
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

} // namespace
