#include "TransferScreens.hpp"

#include "common/FileOpertion.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothPacket.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"
#include "transfer/BluetoothUtil.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace {

using namespace transfertest;
using vx::platform::foundation::Value;

class EngineScreen : public BluetoothController {
public:
    using BluetoothController::BluetoothController;
    using BluetoothController::parserReceiveData;
};

// One device: the transfer screen and the browser folder it sends from and receives into.
struct Device {
    explicit Device(const fs::path& dir) {
        fs::create_directories(dir);
        controller->view();
        folder = std::make_shared<FolderScreen>(dir.string());
        browser = std::make_shared<ui::NavigationController>(folder);
        controller->setDelegate(browser.get());
    }
    std::shared_ptr<EngineScreen> controller = std::make_shared<EngineScreen>();
    std::shared_ptr<ui::NavigationController> navigation =
        std::make_shared<ui::NavigationController>(controller);
    std::shared_ptr<FolderScreen> folder;
    std::shared_ptr<ui::NavigationController> browser;
};

// A invites B through its picker; B's user compares the code and accepts.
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
    const std::string code = pickerA->session()->verificationCodeForPeer(pickerB->session()->peerID());
    EXPECT_NE(pickerA->statusText().find(code), std::string::npos);
    EXPECT_NE(pickerB->requestAlert()->message().find(code), std::string::npos);
    pickerB->requestAlert()->tapButton(pickerB->requestAlert()->firstOtherButtonIndex());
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
    EXPECT_EQ(a.controller->bytesSent(), big.size() + overByOne.size() + std::string("名前").size());
    // The receiving browser paused its watcher and reloaded at the end.
    EXPECT_TRUE(b.folder->watching);
    EXPECT_GE(b.folder->reloads, 1);

    const auto received = onlyHistory("Alpha");
    EXPECT_EQ(received.at("Display Name").asString(), "Alpha");
    EXPECT_EQ(received.at("Action Type").asInteger(), BluetoothData::kTypeReply);
    EXPECT_EQ(received.at("Client Path").asString(), "/dst");
    std::map<std::string, std::int64_t> receivedItems;
    for (const auto& item : received.at("History_List").asArray()) {
        EXPECT_TRUE(item.find("IsSuccess")->asBool());
        EXPECT_EQ(item.find("Action Path")->asString(), "/src");
        receivedItems[item.find("ItemName")->asString()] = item.find("Action Result")->asInteger();
    }
    const std::map<std::string, std::int64_t> files{
        {"/tree/empty.txt", 0}, {"/tree/big.bin", 0}, {"/tree/é文.txt", 0}, {"/tree/sub/over.bin", 0}};
    EXPECT_EQ(receivedItems, files);

    const auto sent = onlyHistory("Bravo");
    EXPECT_EQ(sent.at("Action Type").asInteger(), BluetoothData::kTypeFile);
    EXPECT_EQ(sent.at("Server Path").asString(), "/src");
    std::map<std::string, std::int64_t> sentItems;
    for (const auto& item : sent.at("History_List").asArray())
        sentItems[item.find("ItemName")->asString()] = item.find("Action Result")->asInteger();
    std::map<std::string, std::int64_t> everything(files);
    for (const char* folder : {"/tree", "/tree/sub", "/tree/sub/deeper"})
        everything[folder] = 0;
    for (auto& [name, result] : everything)
        result = 3;
    EXPECT_EQ(sentItems, everything);

    BluetoothController::forgetRememberedPeers();
    EXPECT_FALSE(BluetoothController::isRememberedPeer(fingerprint));
}

// Each same-file choice on a file that exists on the receiving side.
TEST_F(TransferEngineTest, SameFileChoicesDecideWhatTheExistingFileBecomes) {
    const std::string source = pattern(100000);
    writeFile(src / "a.txt", source);
    Device a(src), b(dst);
    connect(a, b);
    const std::string sameSize = pattern(100000, 9);
    struct Case {
        const char* name;
        std::int32_t choice;
        std::string existing;
        std::string expected;
        // File bytes sent besides the first chunk, which always goes before the receiver can ask.
        std::uint64_t resent;
    } cases[] = {
        {"override", 1, "old", source, source.size()},
        {"size differs: same size stays", 3, sameSize, sameSize, 0},
        {"size differs: other size replaced", 3, "short", source, source.size()},
        {"resume sends only the tail", 5, source.substr(0, 50000), source, 50000},
        {"resume of a complete file sends nothing", 5, source, source, 0},
        {"skip", 7, "keep me", "keep me", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        writeFile(dst / "a.txt", c.existing);
        const auto before = a.controller->bytesSent();
        a.controller->startUploadFiles({(src / "a.txt").string()});
        ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
        auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(b.controller->sameFilePrompt().get());
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->filepath(), "/a.txt");
        prompt->view();
        EXPECT_EQ(prompt->valuesArray(), (std::vector<std::int32_t>{1, 3, 5, 6, 7}));
        b.controller->selectedIndex(0, c.choice, false);
        ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
        EXPECT_TRUE(readFile(dst / "a.txt") == c.expected);
        EXPECT_EQ(a.controller->bytesSent() - before, BluetoothController::kChunkSize + c.resent);
        EXPECT_EQ(tree(dst).size(), 1u);
    }

    // Rename takes the first free "name N.ext" and leaves the others alone.
    fs::remove_all(dst);
    writeFile(dst / "a.txt", "first");
    writeFile(dst / "a 2.txt", "second");
    a.controller->startUploadFiles({(src / "a.txt").string()});
    ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
    b.controller->selectedIndex(0, 6, false);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(readFile(dst / "a.txt"), "first");
    EXPECT_EQ(readFile(dst / "a 2.txt"), "second");
    EXPECT_TRUE(readFile(dst / "a 3.txt") == source);
}

TEST_F(TransferEngineTest, ApplyToAllAnswersEveryLaterFileOfTheTransfer) {
    writeFile(src / "set/one.txt", "ONE");
    writeFile(src / "set/two.txt", "TWO");
    Device a(src), b(dst);
    connect(a, b);
    writeFile(dst / "set/one.txt", "old one");
    writeFile(dst / "set/two.txt", "old two");
    a.controller->startUploadFiles({(src / "set").string()});
    ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
    b.controller->selectedIndex(0, 1, true);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(readFile(dst / "set/one.txt"), "ONE");
    EXPECT_EQ(readFile(dst / "set/two.txt"), "TWO");
    EXPECT_FALSE(b.controller->isApplyAll()); // the next transfer asks again
}

// Contacts travel as vCard files into "Received Contacts" and are imported with the duplicate check;
// a duplicate asks, offering only "import anyway" (5) and "skip" (7).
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
    b.controller->setContactHooks(
        [&](const std::string& path, bool check, bool* exists) {
            imports.push_back({path, check});
            if (check && duplicate)
                *exists = true;
            return !(check && duplicate);
        },
        [&] {
            fs::create_directories(dst / "Received Contacts");
            return (dst / "Received Contacts").string();
        });
    const auto sendCard = [&] {
        a.controller->startUpload({(src / "Ann Lee.vcf").string()}, BluetoothData::kTypeContact, src.string(),
                                  card.size());
    };
    sendCard();
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(readFile(dst / "Received Contacts/Ann Lee.vcf"), card);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_TRUE(imports[0].checked);

    duplicate = true;
    for (std::int32_t choice : {7, 5}) {
        SCOPED_TRACE(choice);
        imports.clear();
        sendCard();
        ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
        auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(b.controller->sameFilePrompt().get());
        ASSERT_TRUE(prompt);
        prompt->view();
        EXPECT_EQ(prompt->valuesArray(), (std::vector<std::int32_t>{5, 7}));
        b.controller->selectedIndex(0, choice, false);
        ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
        // The checked import found the duplicate; "import anyway" imports once more without the check.
        ASSERT_EQ(imports.size(), choice == 5 ? 2u : 1u);
        EXPECT_TRUE(imports[0].checked);
        if (choice == 5) {
            EXPECT_FALSE(imports[1].checked);
        }
    }

    // Photos arrive by their bare name in the browser's folder, as sent.
    a.controller->startUpload({(src / "IMG_0001.JPG").string()}, BluetoothData::kTypePhoto, src.string(),
                              50000);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_TRUE(readFile(dst / "IMG_0001.JPG") == readFile(src / "IMG_0001.JPG"));
}

// A file never makes room for a folder of its name, nor a folder for a file: the items fail.
TEST_F(TransferEngineTest, NothingIsDeletedToMakeRoom) {
    writeFile(src / "x/f.txt", "inside");
    writeFile(src / "y.txt", "file");
    writeFile(src / "z.txt", "z");
    Device a(src), b(dst);
    connect(a, b);
    writeFile(dst / "x", "keep");
    fs::create_directories(dst / "y.txt");
    a.controller->startUploadFiles(
        {(src / "x").string(), (src / "y.txt").string(), (src / "z.txt").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(readFile(dst / "x"), "keep");
    EXPECT_TRUE(fs::is_directory(dst / "y.txt"));
    EXPECT_EQ(readFile(dst / "z.txt"), "z");
    std::map<std::string, bool> outcome;
    const auto received = onlyHistory("Alpha");
    for (const auto& item : received.at("History_List").asArray())
        outcome[item.find("ItemName")->asString()] = item.find("IsSuccess")->asBool();
    const std::map<std::string, bool> expected{
        {"/x", false}, {"/x/f.txt", false}, {"/y.txt", false}, {"/z.txt", true}};
    EXPECT_EQ(outcome, expected);
}

// A cancel on either side ends both; the partial item stays where it was written (only the system
// temporary folder is emptied on the sender's cancel), the receiver's history says how far it got,
// and the next send of the same file offers Resume and takes only the rest.
TEST_F(TransferEngineTest, CancellingOnEitherSideEndsBothAndKeepsThePartialForAResume) {
    const std::string source = pattern(400000);
    writeFile(src / "a.bin", source);
    Device a(src), b(dst);
    connect(a, b);
    std::set<std::string> cancelledWords;
    for (bool receiverCancels : {false, true}) {
        SCOPED_TRACE(receiverCancels ? "receiver cancels" : "sender cancels");
        fs::remove_all(dst);
        fs::create_directories(dst);
        const fs::path leftover = vx::platform::foundation::ApplicationHome::tmp() / "leftover";
        writeFile(leftover, "temporary");
        a.controller->startUploadFiles({(src / "a.bin").string()});
        ASSERT_TRUE(waitFor([&] { return fs::exists(dst / "a.bin") && fs::file_size(dst / "a.bin") > 0; }));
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
        // The sender ends as after any other end: box gone, its own button back, and no figure of
        // the cancelled transfer still to come.
        EXPECT_EQ(a.controller->activityView()->alpha(), 0.0);
        EXPECT_NE(a.controller->navigationItem().rightBarButtonItem(), a.controller->listOrCancelButton());
        EXPECT_FALSE(a.controller->progressPending());
        if (!receiverCancels)
            EXPECT_EQ(a.controller->activityView()->activityLabel()->text(), shownAtCancel);
        ASSERT_TRUE(fs::exists(dst / "a.bin"));
        const auto partial = fs::file_size(dst / "a.bin");
        EXPECT_LT(partial, source.size());
        EXPECT_EQ(readFile(dst / "a.bin"), source.substr(0, partial));
        EXPECT_EQ(fs::exists(leftover), receiverCancels);
        cancelledWords.insert(BluetoothController::cancelledWords(partial, source.size()));
        // The sender filed the item as cancelled too, with how much the receiver confirmed: what it
        // stored, or that less the chunk still on its way when the sender cancelled.
        bool senderFiled = false;
        for (const auto& file : BluetoothUtil::getActionHistoryListByHost("Bravo")) {
            const auto history = BluetoothUtil::getActionHistoryByFullPath(file);
            ASSERT_TRUE(history);
            for (const auto& item : history->at("History_List").asArray()) {
                EXPECT_FALSE(item.find("IsSuccess")->asBool());
                EXPECT_EQ(item.find("Action Result")->asInteger(), 4);
                EXPECT_EQ(item.find("ItemName")->asString(), "/a.bin");
                const auto words = item.find("Error MSG")->asString();
                senderFiled |= words == BluetoothController::cancelledWords(partial, source.size()) ||
                               words == BluetoothController::cancelledWords(
                                            partial - std::min<std::uint64_t>(partial, BluetoothController::kChunkSize),
                                            source.size());
            }
        }
        EXPECT_TRUE(senderFiled);
        EXPECT_TRUE(a.controller->isConnected());
    }
    // The receiver filed each cancelled item with how far it got.
    std::set<std::string> filed;
    for (const auto& file : BluetoothUtil::getActionHistoryListByHost("Alpha")) {
        const auto history = BluetoothUtil::getActionHistoryByFullPath(file);
        ASSERT_TRUE(history);
        for (const auto& item : history->at("History_List").asArray()) {
            EXPECT_FALSE(item.find("IsSuccess")->asBool());
            EXPECT_EQ(item.find("Action Result")->asInteger(), 4);
            EXPECT_EQ(item.find("ItemName")->asString(), "/a.bin");
            filed.insert(item.find("Error MSG")->asString());
        }
    }
    EXPECT_EQ(filed, cancelledWords);
    // Sent again: the receiver is asked, and Resume completes the file.
    a.controller->startUploadFiles({(src / "a.bin").string()});
    ASSERT_TRUE(waitFor([&] { return b.controller->sameFilePrompt() != nullptr; }));
    b.controller->selectedIndex(0, 5, false);
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_TRUE(readFile(dst / "a.bin") == source);
}

peer::Bytes packet(const BluetoothData& record, const std::string& bytes = {}) {
    peer::Bytes out;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
    const auto xml = record.xmlData();
    out.insert(out.end(), xml.begin(), xml.end());
    return out;
}

// Item name -> IsSuccess of the one history file filed about `peer`.
std::map<std::string, bool> outcomes(const std::string& peer) {
    std::map<std::string, bool> outcome;
    const auto history = onlyHistory(peer);
    if (const auto list = history.find("History_List"); list != history.end())
        for (const auto& item : list->second.asArray())
            outcome[item.find("ItemName")->asString()] = item.find("IsSuccess")->asBool();
    return outcome;
}

// The "Error MSG" of each failed item of the one history file filed about `peer`.
std::map<std::string, std::string> failureWords(const std::string& peer) {
    std::map<std::string, std::string> words;
    const auto history = onlyHistory(peer);
    if (const auto list = history.find("History_List"); list != history.end())
        for (const auto& item : list->second.asArray())
            if (!item.find("IsSuccess")->asBool())
                words[item.find("ItemName")->asString()] = item.find("Error MSG")->asString();
    return words;
}

// A peer's items never land in the app's own System folder (its rename journal, its history),
// whatever folder receives; both sides file them as failures and the rest arrives.
TEST_F(TransferEngineTest, NothingLandsInTheAppsOwnSystemFolder) {
    writeFile(src / "System/rename.journal", "2");
    writeFile(src / "ok.txt", "ok");
    const fs::path documents = home.documents();
    Device a(src), b(documents);
    connect(a, b);
    a.controller->startUploadFiles({(src / "System").string(), (src / "ok.txt").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_FALSE(fs::exists(documents / "System/rename.journal"));
    EXPECT_EQ(readFile(documents / "ok.txt"), "ok");
    const std::map<std::string, bool> expected{
        {"/System", false}, {"/System/rename.journal", false}, {"/ok.txt", true}};
    EXPECT_EQ(outcomes("Alpha"), expected);
    EXPECT_EQ(outcomes("Bravo"), expected);

    // The browser showing a folder inside System: nothing is received there.
    auto inside = std::make_shared<FolderScreen>((documents / "System/Inbox").string());
    fs::create_directories(documents / "System/Inbox");
    b.browser->pushViewController(inside, false);
    a.controller->startUploadFiles({(src / "ok.txt").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_TRUE(fs::is_empty(documents / "System/Inbox"));
}

// A peer's name may hold line breaks, direction overrides and any length: the accept alert, the
// picker's rows and status, the screen and the history show it on one line.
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
    EXPECT_EQ(picker->statusText().find('\n'), std::string::npos);
    EXPECT_EQ(picker->statusText().rfind("Waiting for " + longName + "... Code ", 0), 0u)
        << picker->statusText();

    ASSERT_TRUE(waitFor([&] { return b.controller->requestAlert() != nullptr; }));
    const auto alert = b.controller->requestAlert();
    const std::string shown = "Mallory Code 000 000 gnp.exe";
    EXPECT_EQ(alert->title(), shown);
    // The real code keeps its own line, right below the name.
    const std::string code = picker->statusText().substr(picker->statusText().rfind("Code "));
    EXPECT_EQ(alert->message(), "\"" + shown + "\" would like to connect.\n" + code +
                                    "\nAccept only when the other screen shows the same code.");
    alert->tapButton(alert->firstOtherButtonIndex());
    ASSERT_TRUE(waitFor([&] { return a.controller->isConnected() && b.controller->isConnected(); }));
    EXPECT_EQ(b.controller->displayName(), shown);
    EXPECT_EQ(a.controller->displayName(), longName);

    a.controller->startUploadFiles({(src / "a.txt").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(onlyHistory(shown).at("Display Name").asString(), shown);
    EXPECT_EQ(onlyHistory(longName).at("Display Name").asString(), longName);
}

// Names with line breaks or direction overrides are refused as the share refuses them, and one
// with a control character its record cannot carry is answered too: each such item fails on both
// sides and the rest of the transfer goes on.
TEST_F(TransferEngineTest, NamesWithControlsOrDirectionOverridesFailOnBothSides) {
    const std::string names[] = {"new\nline.txt", "abc\u202Etxt.exe", "bell\x07.txt", "ok.txt"};
    std::vector<std::string> paths;
    for (const auto& name : names) {
        writeFile(src / name, "x");
        paths.push_back((src / name).string());
    }
    Device a(src), b(dst);
    connect(a, b);
    a.controller->startUploadFiles(paths);
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    EXPECT_EQ(tree(dst), (std::map<std::string, std::string>{{"ok.txt", "x"}}));
    const std::string control = "A name cannot contain control characters such as line breaks";
    const std::map<std::string, std::string> here{
        {"/new\nline.txt", control},
        {"/abc\u202Etxt.exe", "A name cannot contain characters that reverse the text direction"},
        {"/bell\uFFFD.txt", control}};
    EXPECT_EQ(failureWords("Alpha"), here);
    const std::string there = "The receiving device cannot use this item's name";
    const std::map<std::string, std::string> sent{
        {"/new\nline.txt", there}, {"/abc\u202Etxt.exe", there}, {"/bell\x07.txt", there}};
    EXPECT_EQ(failureWords("Bravo"), sent);
    EXPECT_TRUE(outcomes("Bravo").at("/ok.txt"));
}

// A small file system of its own, mounted over a folder for one test (root only).
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
        if (!mounted_)
            why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// The receiving disk fills up: the item that meets the full disk and the one after it fail on
// both sides in words, the history says so, and no empty file poses as an item.
TEST_F(TransferEngineTest, AFullDiskFailsTheItemOnBothSidesInWords) {
    const std::string big = pattern(3 * 1024 * 1024);
    writeFile(src / "big.bin", big);
    writeFile(src / "small.txt", "small");
    SmallDisk disk(dst);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs to fill: " << disk.why();
    Device a(src), b(dst);
    connect(a, b);
    a.controller->startUploadFiles({(src / "big.bin").string(), (src / "small.txt").string()});
    ASSERT_TRUE(waitFor([&] { return a.controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return idle(a, b); }));
    // What arrived of the big file stays, for a resume once there is room.
    ASSERT_TRUE(fs::exists(dst / "big.bin"));
    EXPECT_GT(fs::file_size(dst / "big.bin"), 0u);
    EXPECT_LT(fs::file_size(dst / "big.bin"), big.size());
    EXPECT_EQ(readFile(dst / "big.bin"), big.substr(0, fs::file_size(dst / "big.bin")));
    EXPECT_FALSE(fs::exists(dst / "small.txt"));
    const std::string here = "There is not enough free space on this device";
    EXPECT_EQ(failureWords("Alpha"),
              (std::map<std::string, std::string>{{"/big.bin", here}, {"/small.txt", here}}));
    const std::string there = "There is not enough free space on the receiving device";
    EXPECT_EQ(failureWords("Bravo"),
              (std::map<std::string, std::string>{{"/big.bin", there}, {"/small.txt", there}}));
}

// Paths a hostile peer names: each ends the transfer, and nothing is written outside the folder.
TEST_F(TransferEngineTest, HostilePeerPathsChangeNothingOutsideTheReceiveFolder) {
    const fs::path outside = home.root() / "outside";
    fs::create_directories(outside);
    Device b(dst);
    fs::create_directory_symlink(outside, dst / "link");
    struct Case {
        const char* name;
        std::int32_t kind;
        std::string path;
        std::string otherName;
        std::uint64_t claimedEnd;
    } cases[] = {
        {"parent step", 0, "/../escape.txt", "", 4},
        {"parent step inside", 0, "/a/../../escape.txt", "", 4},
        {"empty segment", 0, "/a//escape.txt", "", 4},
        {"dot segment", 0, "/./escape.txt", "", 4},
        {"through a link", 0, "/link/escape.txt", "", 4},
        {"photo with a folder", 2, "sub/escape.jpg", "", 4},
        {"contact with a parent step", 3, "../escape.vcf", "", 4},
        {"new name never issued", 0, "/a.txt", "escape.txt", 4},
        {"new name with a folder", 0, "/a.txt", "../escape.txt", 4},
        {"range longer than the bytes", 0, "/escape.txt", "", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BluetoothData start;
        start.transferType = c.kind;
        start.transferResult = 5;
        start.peerid = "1";
        start.filepath = c.path;
        start.otherName = c.otherName;
        start.end = c.claimedEnd;
        start.total = c.claimedEnd;
        start.all = 4;
        b.controller->parserReceiveData(packet(start, "evil"));
        EXPECT_FALSE(b.controller->isReceiving());
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(home.root() / "escape.txt"));
        EXPECT_FALSE(fs::exists(home.documents() / "escape.txt"));
    }
    // Data without an open transfer is dropped.
    BluetoothData data;
    data.filepath = "/late.txt";
    data.end = data.total = 4;
    b.controller->parserReceiveData(packet(data, "late"));
    EXPECT_FALSE(fs::exists(dst / "late.txt"));
}

} // namespace
