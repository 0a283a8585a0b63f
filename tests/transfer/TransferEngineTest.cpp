#include "TransferScreens.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PartialMark.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Label.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController_ipad.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"
#include "transfer/session/BluetoothUtil.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace transfertest;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::Value;

// One device: the transfer screen and the browser folder it sends from and receives into.
struct Device {
    explicit Device(const fs::path& dir, bool tablet = false)
        : controller(tablet ? std::make_shared<BluetoothController_ipad>()
                            : std::make_shared<BluetoothController>()) {
        fs::create_directories(dir);
        controller->view();
        folder = std::make_shared<FolderScreen>(dir.string());
        browser = std::make_shared<ui::NavigationController>(folder);
        controller->setDelegate(browser.get());
    }
    std::shared_ptr<BluetoothController> controller;
    std::shared_ptr<ui::NavigationController> navigation =
        std::make_shared<ui::NavigationController>(controller);
    std::shared_ptr<FolderScreen> folder;
    std::shared_ptr<ui::NavigationController> browser;
};

// A invites B through its picker; both users compare the code and accept.
void connect(Device& a, Device& b) {
    peer::PeerSessionOptions::setDefaults(loopback("Alpha"));
    a.controller->connectBluetooth();
    peer::PeerSessionOptions::setDefaults(loopback("Bravo"));
    b.controller->connectBluetooth();
    auto pickerA = a.controller->picker();
    auto pickerB = b.controller->picker();
    ASSERT_TRUE(pickerA && pickerB);
    pickerA->session()->addPeer({"127.0.0.1", pickerB->session()->port()});
    ASSERT_TRUE(waitFor([&] { return pickerA->rows().size() == 1; }));
    pickerA->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return pickerB->requestAlert() != nullptr; }));
    const auto asked = pickerB->requestAlert();
    asked->tapButton(asked->firstOtherButtonIndex()); // Show Code
    ASSERT_TRUE(waitFor([&] { return pickerB->requestAlert() && pickerB->requestAlert() != asked; }));
    const std::string code = pickerA->session()->verificationCodeForPeer(pickerB->session()->peerID());
    ASSERT_TRUE(waitFor([&] { return pickerA->statusText().find(code) != std::string::npos; }));
    EXPECT_NE(pickerB->requestAlert()->message().find(code), std::string::npos);
    pickerB->requestAlert()->tapButton(pickerB->requestAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return pickerA->confirmAlert() != nullptr; }));
    pickerA->confirmAlert()->tapButton(pickerA->confirmAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return a.controller->isConnected() && b.controller->isConnected(); }));
}

bool idle(const Device& a, const Device& b) {
    return !a.controller->isBusy() && !b.controller->isBusy();
}

Value::Dictionary onlyHistory(const std::string& peer) {
    const auto files = BluetoothUtil::getActionHistoryListByHost(peer);
    EXPECT_EQ(files.size(), 1u) << peer;
    if (files.empty())
        return {};
    return BluetoothUtil::getActionHistoryByFullPath(files.front()).value_or(Value::Dictionary{});
}

class TransferEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::sharedApplication().reset();
        BluetoothPromptSameFileController::registerScreens();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        peer::PeerSessionOptions::setDefaults({});
        ui::Application::sharedApplication().reset();
    }
    vx::tests::TempHome home;
    fs::path src = home.documents() / "src";
    fs::path dst = home.documents() / "dst";
};

TEST_F(TransferEngineTest, AFolderTreeArrivesWholeAndBothSidesFileTheirHistory) {
    const std::string big = pattern(100000);
    const std::string overByOne = pattern(40961, 2);
    writeFile(src / "tree/empty.txt", "");
    writeFile(src / "tree/big.bin", big);
    writeFile(src / "tree/é文.txt", "名前");
    writeFile(src / "tree/sub/over.bin", overByOne);
    fs::create_directories(src / "tree/sub/deeper");
    Device a(src), b(dst);
    connect(a, b);
    // Both users compared the code: each side knows the other's key from now on, until forgotten.
    const auto session = a.controller->currentSession();
    const auto fingerprint = session->fingerprintForPeer(b.controller->currentSession()->peerID());
    EXPECT_TRUE(BluetoothController::isRememberedPeer(fingerprint));

    a.controller->startUploadFiles({(src / "tree").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    ASSERT_TRUE(fs::is_directory(dst / "tree"));
    EXPECT_TRUE(tree(dst / "tree") == tree(src / "tree"));
    EXPECT_EQ(a.controller->transferSession().bytesSent(),
              big.size() + overByOne.size() + std::string("名前").size());
    // The receiving browser paused its watcher and reloaded at the end.
    EXPECT_TRUE(b.folder->watching);
    EXPECT_GE(b.folder->reloads, 1);
    // Each progress line showed what its session told: how far, then the item sent, or that items
    // were being received.
    const auto shown = [](const Device& side) {
        return side.controller->activityView()->activityLabel()->text();
    };
    EXPECT_NE(shown(a).find("%..."), std::string::npos) << shown(a);
    EXPECT_TRUE(shown(b).ends_with("%..." + localizedString("Receiving"))) << shown(b);

    // Each side files the transfer under the other's name and the browser folders involved (each
    // item's record: TransferSessionTest).
    const auto received = onlyHistory("Alpha");
    EXPECT_EQ(received.at("Display Name").asString(), "Alpha");
    EXPECT_EQ(received.at("Action Type").asInteger(), BluetoothData::kTypeReply);
    EXPECT_EQ(received.at("Client Path").asString(), "/dst");
    EXPECT_EQ(received.at("History_List").asArray().size(), 4u);
    const auto sent = onlyHistory("Bravo");
    EXPECT_EQ(sent.at("Display Name").asString(), "Bravo");
    EXPECT_EQ(sent.at("Action Type").asInteger(), BluetoothData::kTypeFile);
    EXPECT_EQ(sent.at("Server Path").asString(), "/src");
    EXPECT_EQ(sent.at("History_List").asArray().size(), 7u);

    BluetoothController::forgetRememberedPeers();
    EXPECT_FALSE(BluetoothController::isRememberedPeer(fingerprint));
}

// The same-file question is the prompt, naming the item and offering the file choices; its answer,
// kept for the rest of the transfer, decides every later file too. (Each choice's outcome is the
// session's: TransferSessionTest.)
// The question also says what the file here is and what comes, so that Override says what it
// replaces: each one's size and date, on the phone and on the tablet.
TEST_F(TransferEngineTest, TheSameFileQuestionIsThePromptAndItsAnswerCanHoldForTheRest) {
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        ui::Application::sharedApplication().setUserInterfaceIdiom(tablet ? ui::UserInterfaceIdiom::Pad
                                                                          : ui::UserInterfaceIdiom::Phone);
        fs::remove_all(dst);
        writeFile(src / "set/one.txt", "ONE");
        writeFile(src / "set/two.txt", "TWO");
        // Years apart: each date shown is its own file's.
        const auto inYear = [](int year) {
            return std::chrono::file_clock::from_sys(
                std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{year} / 6 / 15}});
        };
        for (const auto* name : {"set/one.txt", "set/two.txt"}) {
            fs::last_write_time(src / name, inYear(2022));
            writeFile(dst / name, "old file");
            fs::last_write_time(dst / name, inYear(2019));
        }
        Device a(src), b(dst, tablet);
        connect(a, b);
        a.controller->startUploadFiles({(src / "set").string()});
        ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
        auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(b.controller->sameFilePrompt().get());
        ASSERT_TRUE(prompt);
        // The first of the two the folder's walk met.
        EXPECT_TRUE(prompt->filepath() == "/set/one.txt" || prompt->filepath() == "/set/two.txt")
            << prompt->filepath();
        const auto here = vx::fillPlaces(localizedString("SameFileHere"), {"8B, "});
        const auto coming = vx::fillPlaces(localizedString("SameFileComing"), {"3B, "});
        const auto& note = prompt->note();
        const auto comingAt = note.find("\n" + coming);
        EXPECT_EQ(note.rfind(here, 0), 0u) << note;
        ASSERT_NE(comingAt, std::string::npos) << note;
        EXPECT_NE(note.substr(0, comingAt).find("2019"), std::string::npos) << note;
        EXPECT_NE(note.substr(comingAt).find("2022"), std::string::npos) << note;
        prompt->view();
        EXPECT_EQ(prompt->valuesArray(), (std::vector<std::int32_t>{1, 3, 5, 6, 7}));
        b.controller->selectedIndex(0, 1, true);
        // Asked again, the transfer would wait for ever.
        ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
        EXPECT_FALSE(b.controller->sameFilePrompt());
        EXPECT_EQ(readFile(dst / "set/one.txt"), "ONE");
        EXPECT_EQ(readFile(dst / "set/two.txt"), "TWO");
        EXPECT_FALSE(b.controller->transferSession().isApplyAll()); // the next transfer asks again
    }
}

// Contacts travel as vCard files into the folder the application names and are imported through its
// hook with the duplicate check; a duplicate asks through the prompt, offering only "import anyway"
// (5) and "skip" (7). (What each answer does: TransferSessionTest.)
TEST_F(TransferEngineTest, ContactsAreImportedWithTheDuplicateCheckAndPhotosLandByName) {
    const std::string card = "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nORG:Qorvel\n"
                             "TEL;TYPE=CELL:+1 555 0100\nEMAIL;TYPE=INTERNET:ann@example.com\n"
                             "ADR;TYPE=HOME:;;1 Main St;Town;;12345;\nNOTE:friend\nEND:VCARD\n";
    writeFile(src / "Ann Lee.vcf", card);
    writeFile(src / "IMG_0001.JPG", pattern(50000, 3));
    Device a(src), b(dst);
    connect(a, b);
    struct Import {
        std::string path;
        bool checked;
    };
    std::vector<Import> imports;
    bool duplicate = false;
    b.controller->transferSession().setContactImporter(
        [&](const std::string& path, bool check, bool* exists) {
            imports.push_back({path, check});
            if (check && duplicate)
                *exists = true;
            return !(check && duplicate);
        });
    b.controller->setContactsFolder([&] {
        fs::create_directories(dst / "Received Contacts");
        return (dst / "Received Contacts").string();
    });
    const auto sendCard = [&] {
        a.controller->transferSession().startUpload({(src / "Ann Lee.vcf").string()},
                                                    BluetoothData::kTypeContact, src.string(), card.size());
    };
    sendCard();
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(readFile(dst / "Received Contacts/Ann Lee.vcf"), card);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_TRUE(imports[0].checked);

    duplicate = true;
    imports.clear();
    sendCard();
    ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
    auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(b.controller->sameFilePrompt().get());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->filepath(), "Ann Lee.vcf");
    prompt->view();
    EXPECT_EQ(prompt->valuesArray(), (std::vector<std::int32_t>{5, 7}));
    b.controller->selectedIndex(0, 5, false);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    // The checked import found the duplicate; "import anyway" imported once more without the check.
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_TRUE(imports[0].checked);
    EXPECT_FALSE(imports[1].checked);

    // Photos arrive by their bare name in the browser's folder, as sent.
    a.controller->transferSession().startUpload({(src / "IMG_0001.JPG").string()}, BluetoothData::kTypePhoto,
                                                src.string(), 50000);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_TRUE(readFile(dst / "IMG_0001.JPG") == readFile(src / "IMG_0001.JPG"));
}

// The Cancel button on either side ends the transfer on both: the boxes go, each screen gets its own
// button back, no figure of the cancelled transfer is still to come, and the partial item stays for
// the prompt's Resume. (What each side files, and the temporary folder: TransferSessionTest.)
TEST_F(TransferEngineTest, CancellingOnEitherSideEndsBothAndKeepsThePartialForAResume) {
    const std::string source = pattern(400000);
    writeFile(src / "a.bin", source);
    Device a(src), b(dst);
    connect(a, b);
    for (bool receiverCancels : {false, true}) {
        SCOPED_TRACE(receiverCancels ? "receiver cancels" : "sender cancels");
        fs::remove_all(dst);
        fs::create_directories(dst);
        a.controller->startUploadFiles({(src / "a.bin").string()});
        const fs::path part = dst / "a.bin.part";
        ASSERT_TRUE(waitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }));
        auto& canceller = receiverCancels ? *b.controller : *a.controller;
        ASSERT_TRUE(waitFor([&] {
            return canceller.navigationItem().rightBarButtonItem() == canceller.listOrCancelButton();
        }));
        std::string shownAtCancel;
        if (!receiverCancels) {
            // Two changes in a row: the second waits for the throttle's timer, so one is pending
            // at the cancel whatever the transfer had in flight.
            a.controller->displayAnimatingText(std::string(" late"));
            a.controller->displayAnimatingText(std::string(" late"));
            ASSERT_TRUE(a.controller->progressPending());
        }
        canceller.cancelAction();
        if (!receiverCancels)
            shownAtCancel = a.controller->activityView()->activityLabel()->text();
        ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
        // Both end as after any other end: box gone, their own button back, and no figure of the
        // cancelled transfer still to come.
        for (auto* side : {a.controller.get(), b.controller.get()}) {
            EXPECT_EQ(side->activityView()->alpha(), 0.0);
            EXPECT_NE(side->navigationItem().rightBarButtonItem(), side->listOrCancelButton());
            EXPECT_FALSE(side->progressPending());
        }
        if (!receiverCancels) {
            EXPECT_EQ(a.controller->activityView()->activityLabel()->text(), shownAtCancel);
        }
        // Until it is whole, the item keeps its partial name.
        EXPECT_FALSE(fs::exists(dst / "a.bin"));
        ASSERT_TRUE(fs::exists(part));
        const auto partial = fs::file_size(part);
        EXPECT_LT(partial, source.size());
        EXPECT_EQ(readFile(part), source.substr(0, partial));
        EXPECT_TRUE(a.controller->isConnected());
    }
    // Sent again: the receiver is asked, told under the choices that a partial copy is there to
    // resume, and Resume completes the file.
    const auto partial = fs::file_size(dst / "a.bin.part");
    a.controller->startUploadFiles({(src / "a.bin").string()});
    ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
    auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(b.controller->sameFilePrompt().get());
    ASSERT_TRUE(prompt);
    prompt->view();
    ASSERT_TRUE(prompt->tableView() && prompt->tableView()->tableHeaderView());
    const auto& shown = prompt->tableView()->tableHeaderView()->subviews();
    ASSERT_EQ(shown.size(), 1u);
    const auto* words = dynamic_cast<const vx::platform::ui::Label*>(shown.front().get());
    ASSERT_TRUE(words);
    // What comes (no file is here yet), then what Resume goes on with.
    const std::string coming = vx::fillPlaces(localizedString("SameFileComing"),
                                              {vx::CommonUtil::formattedFileSizeAll(source.size())});
    const std::string resumes = vx::fillPlaces(
        localizedString("PartialCopyHere"),
        {vx::CommonUtil::formattedFileSizeAll(partial), vx::CommonUtil::formattedFileSizeAll(source.size())});
    EXPECT_EQ(words->text().rfind(coming + ", ", 0), 0u) << words->text();
    EXPECT_TRUE(words->text().ends_with("\n" + resumes)) << words->text();
    b.controller->selectedIndex(0, 5, false);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_TRUE(readFile(dst / "a.bin") == source);
    EXPECT_FALSE(fs::exists(dst / "a.bin.part"));
}

// A file of the item's name that appears while the item arrives stays, and the item takes a free name:
// the receiving screen's notice says so, and the transfer's end, just after, leaves those words on
// show with "Complete" after them rather than in their place.
TEST_F(TransferEngineTest, ANameTakenOnArrivalStaysSaidAtTheEnd) {
    const std::string source = pattern(400000);
    writeFile(src / "a.bin", source);
    Device a(src), b(dst);
    connect(a, b);
    a.controller->startUploadFiles({(src / "a.bin").string()});
    const fs::path part = dst / "a.bin.part";
    // Written between two packets: the session runs on this loop, which waits while this runs.
    ASSERT_TRUE(waitFor([&] {
        if (!fs::exists(part) || fs::file_size(part) == 0)
            return false;
        writeFile(dst / "a.bin", "the user's own");
        return true;
    }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(readFile(dst / "a.bin"), "the user's own");
    EXPECT_TRUE(readFile(dst / "a 2.bin") == source);
    ASSERT_TRUE(b.controller->noticeLbl());
    // Both ends end with the summary alone, where the item went (the receiver said why as it came).
    const std::string outcome = localizedString("Complete") + "\n1 arrived as a 2.bin";
    EXPECT_EQ(b.controller->noticeLbl()->text(), outcome);
    ASSERT_TRUE(a.controller->noticeLbl());
    EXPECT_EQ(a.controller->noticeLbl()->text(), outcome);
}

// The Disconnect button in the middle of a file, on either side: each screen says that the transfer
// was disconnected and how far it got (the peer's also who left), neither blames the peer for going
// quiet, and both histories file the item in transit alike; the item not yet sent is a failure.
TEST_F(TransferEngineTest, AUsersOwnDisconnectIsSaidAndFiledAlikeOnBothSides) {
    const std::string source = pattern(4 * 1024 * 1024);
    writeFile(src / "a.bin", source);
    writeFile(src / "b.txt", "later");
    const std::string ofTotal = " " + localizedString("of") + " 4.00M";
    for (bool receiverLeaves : {false, true}) {
        SCOPED_TRACE(receiverLeaves ? "the receiver disconnects" : "the sender disconnects");
        fs::remove_all(dst);
        fs::create_directories(dst);
        BluetoothUtil::removeActionHistoryAll();
        BluetoothController::forgetRememberedPeers();
        Device a(src), b(dst);
        connect(a, b);
        a.controller->startUploadFiles({(src / "a.bin").string(), (src / "b.txt").string()});
        const fs::path part = dst / "a.bin.part";
        ASSERT_TRUE(waitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }));
        Device& leaver = receiverLeaves ? b : a;
        Device& stayer = receiverLeaves ? a : b;
        ASSERT_EQ(leaver.controller->navigationItem().leftBarButtonItem()->title(),
                  localizedString("Disconnect"));
        leaver.controller->navigationItem().leftBarButtonItem()->tap();
        ASSERT_TRUE(waitFor(
            [&] { return !a.controller->isConnected() && !b.controller->isConnected() && idle(a, b); }));
        const auto said = [](const Device& side) {
            return side.controller->noticeLbl() ? side.controller->noticeLbl()->text() : std::string();
        };
        const std::string far = localizedString("Disconnected after") + " ";
        EXPECT_TRUE(said(leaver).starts_with(far) && said(leaver).ends_with(ofTotal)) << said(leaver);
        const std::string who = std::string(receiverLeaves ? "Bravo" : "Alpha") + " " +
                                localizedString("Disconnect") + "\n" + far;
        EXPECT_TRUE(said(stayer).starts_with(who) && said(stayer).ends_with(ofTotal)) << said(stayer);

        // Each side's record of the item in transit: not whole, disconnected, how far of its size.
        const auto items = [](const Value::Dictionary& history) {
            std::map<std::string, std::pair<std::string, std::int64_t>> out;
            const auto list = history.find("History_List");
            if (list == history.end())
                return out;
            for (const auto& item : list->second.asArray()) {
                const auto& record = item.asDictionary();
                EXPECT_FALSE(record.at("IsSuccess").asBool());
                out[record.at("ItemName").asString()] = {record.at("Error MSG").asString(),
                                                         record.at("Action Result").asInteger()};
            }
            return out;
        };
        const auto sent = items(onlyHistory("Bravo"));
        const auto received = items(onlyHistory("Alpha"));
        ASSERT_EQ(sent.size(), 2u);
        ASSERT_EQ(received.size(), 1u);
        for (const auto* side : {&sent, &received}) {
            const auto& [words, result] = side->at("/a.bin");
            EXPECT_TRUE(words.starts_with(far) && words.ends_with(ofTotal)) << words;
            EXPECT_EQ(result, TransferSession::kCancel);
        }
        EXPECT_EQ(sent.at("/b.txt"),
                  std::make_pair(localizedString("Failure"), std::int64_t{TransferSession::kNotSent}));
        // What arrived stays, under its partial name, for a resume.
        ASSERT_TRUE(fs::exists(part));
        EXPECT_EQ(readFile(part), source.substr(0, fs::file_size(part)));
        EXPECT_FALSE(fs::exists(dst / "a.bin"));
    }
}

// A peer's name may hold line breaks, direction overrides and any length: the accept alert, the
// picker's rows and status, the screen and the history show it on one line.
// With nothing under way, either user's Disconnect is said on the other screen, naming who left; the
// leaving screen has nothing to say.
TEST_F(TransferEngineTest, AnIdleDisconnectIsSaidOnTheOtherScreen) {
    for (bool bravoLeaves : {false, true}) {
        SCOPED_TRACE(bravoLeaves ? "Bravo disconnects" : "Alpha disconnects");
        BluetoothController::forgetRememberedPeers();
        Device a(src), b(dst);
        connect(a, b);
        Device& leaver = bravoLeaves ? b : a;
        Device& stayer = bravoLeaves ? a : b;
        leaver.controller->navigationItem().leftBarButtonItem()->tap();
        ASSERT_TRUE(waitFor([&] { return !a.controller->isConnected() && !b.controller->isConnected(); }));
        const auto said = [](const Device& side) {
            return side.controller->noticeLbl() ? side.controller->noticeLbl()->text() : std::string();
        };
        EXPECT_TRUE(waitFor([&] { return !said(stayer).empty(); }));
        EXPECT_EQ(said(stayer), std::string(bravoLeaves ? "Bravo" : "Alpha") + " disconnected.");
        EXPECT_EQ(said(leaver), "");
    }
}

// The sending device goes away in the middle of a transfer whose history the receiver cannot write
// (a file of the user's stands where its folder goes): the receiving screen says that the peer stopped
// answering, and beneath it that no history of the transfer was kept.
TEST_F(TransferEngineTest, ALinkLostWithAHistoryThatCannotBeWrittenSaysSo) {
    writeFile(src / "first.txt", "first");
    writeFile(src / "big.bin", pattern(4 * 1024 * 1024));
    const fs::path history = BluetoothUtil::ActionHistoryDirectory();
    fs::remove_all(history);
    writeFile(history, "the user's");
    std::optional<Device> a(std::in_place, src);
    Device b(dst);
    connect(*a, b);
    a->controller->startUploadFiles({(src / "first.txt").string(), (src / "big.bin").string()});
    const fs::path part = dst / "big.bin.part";
    ASSERT_TRUE(waitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }));
    a.reset();
    const auto said = [&] {
        return b.controller->noticeLbl() ? b.controller->noticeLbl()->text() : std::string();
    };
    ASSERT_TRUE(waitFor([&] { return !b.controller->isBusy() && !said().empty(); }));
    EXPECT_EQ(said(),
              localizedString("The peer stopped answering") + "\n" + localizedString("HistoryNotKept"));
    EXPECT_EQ(readFile(dst / "first.txt"), "first");
    EXPECT_EQ(readFile(history), "the user's");
}

TEST_F(TransferEngineTest, PeerNamesAreShownOnOneLine) {
    writeFile(src / "a.txt", "a");
    Device a(src), b(dst);
    peer::PeerSessionOptions::setDefaults(loopback("Mallory\nCode 000 000\n\u202Egnp.exe"));
    a.controller->connectBluetooth();
    // B listens as the program does from its start.
    peer::PeerSessionOptions::setDefaults(loopback(std::string(100, 'B')));
    b.controller->startListening(peer::PeerIdentity::generate());
    auto picker = a.controller->picker();
    ASSERT_TRUE(picker && b.controller->listeningSession());
    picker->session()->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
    ASSERT_TRUE(waitFor([&] { return picker->rows().size() == 1; }));
    const std::string longName = std::string(63, 'B') + "\u2026";
    EXPECT_EQ(picker->rows()[0].displayName, longName);
    picker->tapRowAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() != nullptr; }));
    const std::string shown = "Mallory Code 000 000 gnp.exe";
    // First asked whether to show the code, which neither side knows yet.
    const auto asked = b.controller->requestAlert();
    EXPECT_EQ(asked->message(),
              "\"" + shown + "\" would like to connect.\nShow the code on both screens to compare them.");
    EXPECT_EQ(picker->statusText(), vx::platform::peer::PeerPickerController::invitingText(longName));
    asked->tapButton(asked->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return !picker->invitationCode().empty(); }));
    EXPECT_EQ(picker->statusText().find('\n'), std::string::npos);
    EXPECT_EQ(picker->statusText().rfind(
                  vx::platform::peer::PeerPickerController::comparingText(longName) + " Code ", 0),
              0u)
        << picker->statusText();

    ASSERT_TRUE(
        waitFor([&] { return b.controller->requestAlert() && b.controller->requestAlert() != asked; }));
    const auto alert = b.controller->requestAlert();
    // The title is the program's; the name, quoted, and the real code each keep a line of their own.
    EXPECT_EQ(alert->title(), "Connection Request");
    const std::string code = picker->statusText().substr(picker->statusText().rfind("Code "));
    EXPECT_EQ(alert->message(), "\"" + shown + "\" would like to connect.\n" + code +
                                    "\nAccept only when the other screen shows the same code.");
    alert->tapButton(alert->firstOtherButtonIndex());
    // The inviting user's alert: the long name cut on its first line, the code alone on the next.
    ASSERT_TRUE(waitFor([&] { return picker->confirmAlert() != nullptr; }));
    const std::string confirm = picker->confirmAlert()->message();
    EXPECT_EQ(confirm.rfind("Invited \"BBBB", 0), 0u) << confirm;
    EXPECT_NE(confirm.find("\u2026\".\n" + code + "\nAccept only when"), std::string::npos) << confirm;
    picker->confirmAlert()->tapButton(picker->confirmAlert()->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return a.controller->isConnected() && b.controller->isConnected(); }));
    EXPECT_EQ(b.controller->displayName(), shown);
    EXPECT_EQ(a.controller->displayName(), longName);

    a.controller->startUploadFiles({(src / "a.txt").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(onlyHistory(shown).at("Display Name").asString(), shown);
    EXPECT_EQ(onlyHistory(longName).at("Display Name").asString(), longName);
}

// The screen's user accepts an invitation's code and the inviting user then declines it: nothing
// connects, and the screen says so rather than leaving its user waiting.
TEST_F(TransferEngineTest, ACodeTheInvitingUserDeclinesAfterThisOneAcceptedIsSaid) {
    Device b(dst);
    peer::PeerSessionOptions::setDefaults(loopback("Bravo"));
    b.controller->startListening(peer::PeerIdentity::generate());
    ASSERT_TRUE(b.controller->listeningSession());
    struct Inviter : peer::PeerSessionDelegate {
        std::string found;
        void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
            if (state == peer::PeerConnectionState::Available)
                found = id;
        }
    } watch;
    auto c = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "Charlie",
                                       peer::PeerSessionMode::Peer, loopback("Charlie"));
    c->setDelegate(&watch);
    c->setAvailable(true);
    c->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
    ASSERT_TRUE(waitFor([&] { return !watch.found.empty(); }));
    c->connectToPeer(watch.found, std::chrono::seconds(60));
    ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() != nullptr; }));
    const auto asked = b.controller->requestAlert();
    asked->tapButton(asked->firstOtherButtonIndex()); // Show Code
    ASSERT_TRUE(
        waitFor([&] { return b.controller->requestAlert() && b.controller->requestAlert() != asked; }));
    b.controller->requestAlert()->tapButton(b.controller->requestAlert()->firstOtherButtonIndex()); // Accept
    c->denyConnectionFromPeer(watch.found);
    // Said in the alert that told whom this user waits for.
    ASSERT_TRUE(waitFor([&] {
        return b.controller->requestAlert() &&
               b.controller->requestAlert()->message() == "Charlie declined the connection.";
    }));
    EXPECT_FALSE(b.controller->isConnected());
}

// The transfer screen's question while the code is held back (many pairings ended unconfirmed): it
// says so, offers only Decline, and the code follows by itself.
TEST_F(TransferEngineTest, ACodeHeldBackIsSaidAndFollowsByItself) {
    Device b(dst);
    auto options = loopback("Bravo");
    options.pairingLimits.allowed = 1;
    options.pairingLimits.forgiven = std::chrono::seconds(1);
    peer::PeerSessionOptions::setDefaults(options);
    b.controller->startListening(peer::PeerIdentity::generate());
    ASSERT_TRUE(b.controller->listeningSession());
    struct Inviter : peer::PeerSessionDelegate {
        std::string found;
        void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
            if (state == peer::PeerConnectionState::Available)
                found = id;
        }
    };
    // Each a device of its own: a code shown on one link is not held back again on it.
    Inviter watch[2];
    std::shared_ptr<peer::PeerSession> inviters[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto& c = inviters[i];
        c = peer::PeerSession::create(std::string(BluetoothController::kSessionID), "Charlie",
                                      peer::PeerSessionMode::Peer, loopback("Charlie"));
        c->setDelegate(&watch[i]);
        c->setAvailable(true);
        c->addPeer({"127.0.0.1", b.controller->listeningSession()->port()});
        ASSERT_TRUE(waitFor([&] { return !watch[i].found.empty(); }));
        c->connectToPeer(watch[i].found, std::chrono::seconds(60));
        ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() != nullptr; }));
        const auto asked = b.controller->requestAlert();
        asked->tapButton(asked->firstOtherButtonIndex()); // Show Code
        if (i == 0) {
            // The first code shows at once; its pairing ends unconfirmed.
            ASSERT_TRUE(waitFor([&] { return !c->verificationCodeForPeer(watch[i].found).empty(); }));
            c->cancelConnectToPeer(watch[i].found);
            ASSERT_TRUE(waitFor([&] {
                return b.controller->requestAlert() &&
                       b.controller->requestAlert()->message() == "Charlie declined the connection.";
            }));
            EXPECT_TRUE(b.controller->requestingPeer().empty());
            b.controller->requestAlert()->tapButton(b.controller->requestAlert()->cancelButtonIndex());
            ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() == nullptr; }));
        }
    }
    const std::string slowed = "Many devices tried to pair and left; pairing is being slowed.";
    ASSERT_TRUE(waitFor([&] {
        return b.controller->requestAlert() &&
               b.controller->requestAlert()->message().find(slowed) != std::string::npos;
    }));
    const auto waiting = b.controller->requestAlert();
    EXPECT_EQ(waiting->firstOtherButtonIndex(), -1) << "only Decline while the code waits";
    ASSERT_TRUE(waitFor([&] { return !inviters[1]->verificationCodeForPeer(watch[1].found).empty(); }));
    const std::string code = inviters[1]->verificationCodeForPeer(watch[1].found);
    ASSERT_TRUE(
        waitFor([&] { return b.controller->requestAlert() && b.controller->requestAlert() != waiting; }));
    EXPECT_NE(b.controller->requestAlert()->message().find(code), std::string::npos);
    EXPECT_NE(b.controller->requestAlert()->firstOtherButtonIndex(), -1) << "Accept";
}

} // namespace
