// The transfer session on a real peer link, with no screen on the packet path: the bound peer's packets
// come in, this side's go out, and the delegate hears of progress once a turn.
#include "TransferFiles.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/peer/PeerTestSupport.hpp"
#include "support/PeerPackets.hpp"
#include "support/TempHome.hpp"
#include "transfer/session/BluetoothPacket.hpp"
#include "transfer/session/BluetoothUtil.hpp"
#include "transfer/session/TransferSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace linktest {

using namespace transfertest;
using vx::BluetoothData;
using vx::TransferSession;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::MainLoop;
using vx::platform::peer::PeerSession;

// What a session tells, one line per call, progress included, in the order told.
class Told : public vx::TransferSessionDelegate {
public:
    explicit Told(fs::path folder) : folder_(std::move(folder)) {}
    std::string receiveFolder(std::int32_t) override {
        lines.push_back("folder");
        return folder_.string();
    }
    void transferStarted(bool receiving) override {
        lines.push_back(receiving ? "started receiving" : "started sending");
    }
    void transferProgress() override { lines.push_back("progress"); }
    void sameFileQuestion(const vx::receive::SameFileQuestion& question, std::int32_t) override {
        lines.push_back("asked " + question.name);
    }
    void transferNotice(const std::string& words) override { lines.push_back("notice " + words); }
    void transferFinished(const std::string& words) override { lines.push_back("finished " + words); }

    // The lines but progress.
    std::vector<std::string> events() const {
        auto all = lines;
        std::erase(all, "progress");
        return all;
    }
    std::vector<std::string> lines;

private:
    fs::path folder_;
};

// Two devices' peer sessions connected on loopback, each with a transfer session bound to the other.
struct Linked {
    Linked(const fs::path& src, const fs::path& dst) : toldA(src), toldB(dst) {}
    void connect() {
        auto options = peertest::loopbackOptions();
        options.maxPacketLength =
            vx::BluetoothPacket::prefixSize() + TransferSession::kChunkSize + BluetoothData::kMaxXmlBytes;
        linkA = peertest::openSession(recordA, "Alpha", options);
        linkB = peertest::openSession(recordB, "Bravo", options);
        peertest::connectPair(*linkA, recordA, *linkB, recordB);
        a.bind(linkA, linkB->peerID());
        b.bind(linkB, linkA->peerID());
        a.setPeerName("Bravo");
        b.setPeerName("Alpha");
    }
    bool idle() const { return !a.isBusy() && !b.isBusy(); }

    peertest::Recorder recordA, recordB;
    std::shared_ptr<PeerSession> linkA, linkB;
    Told toldA, toldB;
    TransferSession a{toldA};
    TransferSession b{toldB};
};

bool waitFor(const std::function<bool()>& condition) {
    return MainLoop::main().runUntil(condition, std::chrono::seconds(60));
}

// A peer's first and only chunk of a small file.
std::vector<std::uint8_t> wholeFile(const std::string& path, const std::string& bytes) {
    BluetoothData record;
    record.transferType = BluetoothData::kTypeFile;
    record.transferResult = TransferSession::kStart;
    record.peerid = "peer";
    record.filepath = path;
    record.end = record.total = record.all = bytes.size();
    return peerPacket(record, bytes);
}

class TransferLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(dst);
        vx::BluetoothUtil::ActionSystemDirectory();
    }
    vx::tests::TempHome home;
    fs::path src = home.documents() / "src";
    fs::path dst = home.documents() / "dst";
};

// A tree of several chunks and items travels between two bound sessions; each side is told its
// start, progress and end, and nothing after its end.
TEST_F(TransferLinkTest, ATreeTravelsBetweenBoundSessionsOnTheLink) {
    writeFile(src / "tree/big.bin", pattern(3 * TransferSession::kChunkSize + 5));
    writeFile(src / "tree/small.txt", "small");
    Linked pair(src, dst);
    ASSERT_NO_FATAL_FAILURE(pair.connect());
    pair.a.startUpload(
        {(src / "tree").string(), (src / "tree/big.bin").string(), (src / "tree/small.txt").string()},
        BluetoothData::kTypeFile, src.string(), 3 * TransferSession::kChunkSize + 10);
    ASSERT_TRUE(waitFor([&] { return pair.idle(); }));
    EXPECT_TRUE(tree(dst / "tree") == tree(src / "tree"));
    const std::string complete = "finished " + localizedString("Complete");
    EXPECT_EQ(pair.toldA.events(), (std::vector<std::string>{"started sending", complete}));
    EXPECT_EQ(pair.toldB.events(), (std::vector<std::string>{"folder", "started receiving", complete}));
    for (const auto* told : {&pair.toldA, &pair.toldB}) {
        EXPECT_NE(std::find(told->lines.begin(), told->lines.end(), "progress"), told->lines.end());
        EXPECT_EQ(told->lines.back(), complete);
    }
    // Progress posted before the end is not told once the loop runs on.
    MainLoop::main().poll();
    EXPECT_EQ(pair.toldA.lines.back(), complete);
    EXPECT_EQ(pair.toldB.lines.back(), complete);
}

// Only the bound peer on the bound link reaches the session; once unbound, no one does.
TEST_F(TransferLinkTest, OnlyTheBoundPeerOnTheBoundLinkIsHeard) {
    Linked pair(src, dst);
    ASSERT_NO_FATAL_FAILURE(pair.connect());
    auto stranger =
        PeerSession::create(peertest::kSessionID, "Stranger", vx::platform::peer::PeerSessionMode::Peer,
                            peertest::loopbackOptions());
    const std::string peerA = pair.linkA->peerID();
    struct Case {
        const char* name;
        std::string from;
        PeerSession* link;
        bool unbindFirst;
        bool heard;
    } cases[] = {
        {"another peer on the bound link", "someone else", pair.linkB.get(), false, false},
        {"the bound peer on another link", peerA, stranger.get(), false, false},
        {"the bound peer on the bound link", peerA, pair.linkB.get(), false, true},
        {"the bound peer once unbound", peerA, pair.linkB.get(), true, false},
    };
    int item = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unbindFirst)
            pair.b.unbind();
        const auto before = pair.toldB.lines;
        const std::string name = "item" + std::to_string(++item) + ".txt";
        pair.b.receive(wholeFile("/" + name, "bytes"), c.from, *c.link);
        EXPECT_EQ(pair.toldB.lines != before, c.heard);
        EXPECT_EQ(fs::exists(dst / name), c.heard);
    }
}

// However many packets a turn brings, the delegate hears of progress once, on a later turn, and
// only when the figures moved by a step a progress line shows (a tenth of a percent of the total);
// a transfer that ends within the turn tells none after its end.
TEST_F(TransferLinkTest, ProgressIsToldOnceATurnPerShownStepAndNeverAfterTheEnd) {
    Told told(dst);
    std::vector<std::vector<std::uint8_t>> wire;
    TransferSession session(told, [&](const auto& packet) { wire.push_back(packet); });
    session.setOwnPeerID("me");
    session.setPeerName("Alpha");
    // One item of 100,000 bytes: a shown step is 100 of them.
    const std::string source = pattern(100000);
    std::uint64_t offset = 0;
    const auto chunkOf = [&](std::uint64_t length) {
        BluetoothData record;
        record.transferType = BluetoothData::kTypeFile;
        record.transferResult = offset == 0 ? TransferSession::kStart : TransferSession::kData;
        record.peerid = "peer";
        record.filepath = "/a.bin";
        record.total = record.all = source.size();
        record.start = offset;
        record.end = offset + length;
        offset += length;
        return peerPacket(record, source.substr(record.start, length));
    };
    BluetoothData end;
    end.transferType = BluetoothData::kTypeFile;
    end.transferResult = TransferSession::kAllSent;
    const std::string complete = "finished " + localizedString("Complete");
    struct Turn {
        const char* name;
        std::vector<std::uint64_t> chunks;
        bool end;
        std::vector<std::string> told; // what the turn told, once the loop ran
    } turns[] = {
        {"two chunks, the first figures", {10, 10}, false, {"folder", "started receiving", "progress"}},
        {"a chunk within the step", {10}, false, {}},
        {"a chunk to the next step", {40}, false, {"progress"}},
        {"a chunk and the end", {100}, true, {complete}},
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.name);
        const auto before = told.lines.size();
        for (const auto length : turn.chunks)
            session.parserReceiveData(chunkOf(length));
        if (turn.end)
            session.parserReceiveData(peerPacket(end));
        // Nothing of the progress while the turn's packets are taken.
        EXPECT_EQ(std::count(told.lines.begin() + static_cast<std::ptrdiff_t>(before), told.lines.end(),
                             "progress"),
                  0);
        MainLoop::main().poll();
        EXPECT_EQ(std::vector<std::string>(told.lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           told.lines.end()),
                  turn.told);
    }
}

} // namespace linktest
