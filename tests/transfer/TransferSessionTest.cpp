// The transfer protocol without a screen: packets in, the replies, the files and what the screen is told.
#include "TransferFiles.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PartialMark.hpp"
#include "common/StagingFile.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkUnderWay.hpp"
#include "support/FiledOutcomes.hpp"
#include "support/PeerPackets.hpp"
#include "support/TempHome.hpp"
#include "transfer/session/BluetoothPacket.hpp"
#include "transfer/session/BluetoothUtil.hpp"
#include "transfer/session/TransferSession.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace transfertest;
using vx::BluetoothData;
using vx::BluetoothPacket;
using vx::BluetoothUtil;
using vx::TransferSession;
using vx::platform::foundation::localizedString;
using Bytes = TransferSession::Bytes;

// A screen that writes down what its session tells it, one line per call (progress is only counted).
class ToldScreen : public vx::TransferSessionDelegate {
public:
    explicit ToldScreen(fs::path folder) : folder(std::move(folder)) {}
    std::string receiveFolder(std::int32_t kind) override {
        told.push_back("folder " + std::to_string(kind));
        return folder.string();
    }
    void transferStarted(bool receiving) override {
        told.push_back(receiving ? "started receiving" : "started sending");
    }
    void transferProgress() override { ++progress; }
    void sameFileQuestion(const vx::receive::SameFileQuestion& asked, std::int32_t kind) override {
        question = asked;
        told.push_back("asked " + asked.name + " " + std::to_string(kind));
    }
    void transferNotice(const std::string& words) override { told.push_back("notice " + words); }
    void transferFinished(const std::string& words) override { told.push_back("finished " + words); }

    fs::path folder;
    std::vector<std::string> told;
    // The question last put.
    vx::receive::SameFileQuestion question;
    int progress = 0;
};

// One side: a session, its screen, and the packets it put on the wire.
struct Side {
    Side(const fs::path& folder, std::string own, std::string peer) : screen(folder) {
        session.setOwnPeerID(std::move(own));
        session.setPeerName(std::move(peer));
    }
    ToldScreen screen;
    std::deque<Bytes> wire;
    TransferSession session{screen, [this](const Bytes& packet) { wire.push_back(packet); }};
};

BluetoothData::Ptr recordOf(const Bytes& packet) {
    auto parsed = BluetoothPacket::parserReceiveData(packet);
    return parsed ? parsed->record : nullptr;
}

// A reply in a few words: "stored /a.txt 4", "done /d", "failed /x name", "from /a.txt 4 as a 2.txt",
// "cancel".
std::string replyWords(const Bytes& packet) {
    const auto r = recordOf(packet);
    if (!r)
        return "unreadable";
    switch (r->transferResult) {
    case TransferSession::kStored:
        return "stored " + r->filepath + " " + std::to_string(r->end);
    case TransferSession::kItemDone:
        return "done " + r->filepath;
    case TransferSession::kNotSent:
        return "failed " + r->filepath + " " + r->otherName;
    case TransferSession::kSameFile:
        return "from " + r->filepath + " " + std::to_string(r->end) +
               (r->otherName.empty() ? std::string() : " as " + r->otherName);
    case TransferSession::kCancel:
        return "cancel";
    default:
        return "result " + std::to_string(r->transferResult);
    }
}

// Path -> "" for an item filed as a success, else its words, from every history filed about `peer`.
std::map<std::string, std::string> filed(const std::string& peer) {
    std::map<std::string, std::string> items;
    for (const auto& file : BluetoothUtil::getActionHistoryListByHost(peer)) {
        const auto history = BluetoothUtil::getActionHistoryByFullPath(file);
        if (!history)
            continue;
        for (const auto& item : history->at(std::string(BluetoothUtil::kHistoryList)).asArray())
            items[item.find("ItemName")->asString()] =
                item.find("IsSuccess")->asBool() ? std::string() : item.find("Error MSG")->asString();
    }
    return items;
}

// Path -> how the item ended and the name it got ("arrived-as one 2.txt"), from every history filed
// about `peer`.
std::map<std::string, std::string> outcomes(const std::string& peer) {
    return vx::tests::filedOutcomes(peer);
}

// Every entry below a folder but the history the sessions file (in the documents' System folder).
std::map<std::string, std::string> look(const fs::path& folder) {
    auto entries = tree(folder);
    std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with("System/Bluetooth/"); });
    return entries;
}

// Path -> "Action Result" of every item filed about `peer`.
std::map<std::string, std::int64_t> results(const std::string& peer) {
    std::map<std::string, std::int64_t> items;
    for (const auto& file : BluetoothUtil::getActionHistoryListByHost(peer))
        if (const auto history = BluetoothUtil::getActionHistoryByFullPath(file))
            for (const auto& item : history->at(std::string(BluetoothUtil::kHistoryList)).asArray())
                items[item.find("ItemName")->asString()] = item.find("Action Result")->asInteger();
    return items;
}

// What changed below a folder between two looks: new or changed entries, and "<gone>" for removed ones.
std::map<std::string, std::string> changes(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after) {
    std::map<std::string, std::string> changed;
    for (const auto& [path, contents] : after)
        if (const auto old = before.find(path); old == before.end() || old->second != contents)
            changed[path] = contents;
    for (const auto& entry : before)
        if (!after.contains(entry.first))
            changed[entry.first] = "<gone>";
    return changed;
}

std::string notResumed(const std::string& name) {
    return vx::fillPlaces(localizedString("PartialCopyNotResumed"), {name});
}

// The user's file of the name stays; the item came as `arrived`.
std::string arrivedBeside(const std::string& name, const std::string& arrived) {
    return "notice " + vx::fillPlaces(localizedString("DifferentFileHere"), {name, arrived});
}

const std::string kControlWords = "A name cannot contain control characters such as line breaks";
const std::string kBidiWords = "A name cannot contain characters that reverse the text direction";
const std::string kPrivateWords = "Items cannot be received into the app's own System folder";

class TransferSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dst);
        BluetoothUtil::ActionSystemDirectory();
    }
    vx::tests::TempHome home;
    fs::path src = home.documents() / "src";
    fs::path dst = home.documents() / "dst";
};

// ---- one session fed by a scripted peer ----

// A step of a scripted peer: a packet, or the user answering the same-file question, closing it
// unanswered, or cancelling.
// For the partial copies: another sender (its name in `bytes`) for the next transfer, or a file
// (record.filepath, `bytes`) put in the receive folder by someone else.
struct Step {
    enum Act { Packet, Answer, Close, Cancel, Sender, Put } act = Packet;
    BluetoothData record;
    std::string bytes;
    std::int32_t choice = 0;
};

Step chunk(const std::string& path, std::uint64_t start, const std::string& bytes, std::uint64_t total,
           std::int32_t result = TransferSession::kData, const std::string& otherName = {}) {
    Step step;
    step.record.transferType = BluetoothData::kTypeFile;
    step.record.transferResult = result;
    step.record.peerid = "peer";
    step.record.filepath = path;
    step.record.otherName = otherName;
    step.record.start = start;
    step.record.end = start + bytes.size();
    step.record.total = total;
    step.record.all = total;
    // A sender says when its file was last changed.
    step.record.modified = 1;
    step.bytes = bytes;
    return step;
}

// The chunk of another version of the sender's file (0: a sender that says no time).
Step changed(Step step, std::int64_t modified) {
    step.record.modified = modified;
    return step;
}

Step folder(const std::string& path, std::int32_t result = TransferSession::kData) {
    Step step = chunk(path, 0, {}, 0, result);
    step.record.isDir = true;
    return step;
}

Step status(std::int32_t result) {
    Step step;
    step.record.transferResult = result;
    return step;
}

Step answer(std::int32_t choice) {
    Step step;
    step.act = Step::Answer;
    step.choice = choice;
    return step;
}

Step closeQuestion() {
    Step step;
    step.act = Step::Close;
    return step;
}

Step cancelHere() {
    Step step;
    step.act = Step::Cancel;
    return step;
}

Step sender(const std::string& name) {
    Step step;
    step.act = Step::Sender;
    step.bytes = name;
    return step;
}

Step put(const std::string& path, const std::string& bytes) {
    Step step;
    step.act = Step::Put;
    step.record.filepath = path;
    step.bytes = bytes;
    return step;
}

TEST_F(TransferSessionTest, PacketsOfAPeerAndWhatTheyLeave) {
    const auto complete = "finished " + localizedString("Complete");
    const auto peerCancel = "finished Alpha " + localizedString("Cancel");
    // 255 bytes: 249 letters and a two-byte character.
    const std::string longName = std::string(249, 'n') + "\u00e9" + "nnnn";
    struct Case {
        const char* name;
        std::map<std::string, std::string> existing;
        std::vector<Step> steps;
        std::vector<std::string> replies;
        std::map<std::string, std::string> changed;
        std::vector<std::string> told;
        std::map<std::string, std::string> history;
        bool intoDocuments = false;
    } cases[] = {
        {"a file in two chunks",
         {},
         {chunk("/a.txt", 0, "abcd", 8, TransferSession::kStart), chunk("/a.txt", 4, "efgh", 8),
          status(TransferSession::kAllSent)},
         {"stored /a.txt 4", "done /a.txt"},
         {{"a.txt", "abcdefgh"}},
         {"folder 0", "started receiving", complete},
         {{"/a.txt", ""}}},
        {"a folder and a file in it",
         {},
         {folder("/d", TransferSession::kStart), chunk("/d/f.txt", 0, "xy", 2),
          status(TransferSession::kAllSent)},
         {"done /d", "done /d/f.txt"},
         {{"d", "<dir>"}, {"d/f.txt", "xy"}},
         {"folder 0", "started receiving", complete},
         {{"/d/f.txt", ""}}},
        {"the reserved System folder at the documents' top is refused item by item",
         {},
         {folder("/System", TransferSession::kStart), chunk("/System/rename.journal", 0, "2", 1),
          chunk("/ok.txt", 0, "ok", 2), status(TransferSession::kAllSent)},
         {"failed /System private", "failed /System/rename.journal private", "done /ok.txt"},
         {{"ok.txt", "ok"}},
         {"folder 0", "started receiving", complete + "\n1 arrived, 1 failed"},
         {{"/System", kPrivateWords}, {"/System/rename.journal", kPrivateWords}, {"/ok.txt", ""}},
         true},
        {"a line break in a name",
         {},
         {chunk("/new\nline.txt", 0, "x", 1, TransferSession::kStart), chunk("/ok.txt", 0, "ok", 2),
          status(TransferSession::kAllSent)},
         {"failed /new\nline.txt name", "done /ok.txt"},
         {{"ok.txt", "ok"}},
         {"folder 0", "started receiving", complete + "\n1 arrived, 1 failed"},
         {{"/new\nline.txt", kControlWords}, {"/ok.txt", ""}}},
        {"a direction override in a name",
         {},
         {chunk("/abc\u202Etxt.exe", 0, "x", 1, TransferSession::kStart)},
         {"failed /abc\u202Etxt.exe name"},
         {},
         {"folder 0", "started receiving"},
         {{"/abc\u202Etxt.exe", kBidiWords}}},
        // Its record does not parse; the failure is still answered, or the sender would wait for ever.
        {"a control character the record cannot carry",
         {},
         {chunk("/bell\x07.txt", 0, "x", 1, TransferSession::kStart), chunk("/ok.txt", 0, "ok", 2)},
         {"failed /bell\uFFFD.txt name", "done /ok.txt"},
         {{"ok.txt", "ok"}},
         {"folder 0", "started receiving"},
         {{"/bell\uFFFD.txt", kControlWords}, {"/ok.txt", ""}}},
        {"a path out of the folder ends the transfer on both sides",
         {},
         {chunk("/../escape.txt", 0, "evil", 4, TransferSession::kStart)},
         {"cancel"},
         {},
         {"folder 0", "started receiving", peerCancel},
         {{"/../escape.txt", "Failure"}}},
        {"data without an open transfer is dropped", {}, {chunk("/late.txt", 0, "late", 4)}, {}, {}, {}, {}},
        {"an existing file is asked about, and Override starts it again",
         {{"a.txt", "old!"}},
         {chunk("/a.txt", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kOverride),
          chunk("/a.txt", 0, "abcd", 8), chunk("/a.txt", 4, "efgh", 8)},
         {"from /a.txt 0", "stored /a.txt 4", "done /a.txt"},
         {{"a.txt", "abcdefgh"}},
         {"folder 0", "started receiving", "asked /a.txt 0"},
         {{"/a.txt", ""}}},
        // Only a partial copy of the item is resumed: the file may start with anything, and is the user's.
        {"Resume over a shorter file of the name keeps it, and the item arrives whole beside it",
         {{"a.txt", "abcd"}},
         {chunk("/a.txt", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kResume),
          chunk("/a.txt", 0, "abcd", 8, TransferSession::kData, "a 2.txt"),
          chunk("/a.txt", 4, "efgh", 8, TransferSession::kData, "a 2.txt")},
         {"from /a.txt 0 as a 2.txt", "stored /a.txt 4", "done /a.txt"},
         {{"a 2.txt", "abcdefgh"}},
         {"folder 0", "started receiving", "asked /a.txt 0", arrivedBeside("a.txt", "a 2.txt")},
         {{"/a.txt", ""}}},
        {"a chunk past the stored end is answered with where to go on, unasked",
         {},
         {chunk("/a.txt", 0, "abcd", 12, TransferSession::kStart), chunk("/a.txt", 8, "ijkl", 12),
          chunk("/a.txt", 4, "efgh", 12), chunk("/a.txt", 8, "ijkl", 12)},
         {"stored /a.txt 4", "from /a.txt 4", "stored /a.txt 8", "done /a.txt"},
         {{"a.txt", "abcdefghijkl"}},
         {"folder 0", "started receiving"},
         {{"/a.txt", ""}}},
        {"Rename gives a free name, and only that name is taken back",
         {{"a.txt", "old!"}},
         {chunk("/a.txt", 0, "abcd", 4, TransferSession::kStart), answer(TransferSession::kRename),
          chunk("/a.txt", 0, "abcd", 4, TransferSession::kData, "a 2.txt")},
         {"from /a.txt 0 as a 2.txt", "done /a.txt"},
         {{"a 2.txt", "abcd"}},
         {"folder 0", "started receiving", "asked /a.txt 0"},
         {{"/a.txt", ""}}},
        {"Skip leaves the file as it was",
         {{"a.txt", "old!"}},
         {chunk("/a.txt", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kSkip)},
         {"done /a.txt"},
         {},
         {"folder 0", "started receiving", "asked /a.txt 0"},
         {{"/a.txt", "skipped"}}},
        {"a question closed unanswered skips that item only, overwriting nothing",
         {{"a.txt", "old!"}, {"b.txt", "old!"}},
         {chunk("/a.txt", 0, "abcd", 4, TransferSession::kStart), closeQuestion(),
          chunk("/b.txt", 0, "efgh", 4)},
         {"done /a.txt"},
         {},
         {"folder 0", "started receiving", "asked /a.txt 0", "asked /b.txt 0"},
         {{"/a.txt", "skipped"}}},
        {"a peer's cancel keeps the partial item, under its partial name, for Resume",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), status(TransferSession::kCancel)},
         {"stored /a.bin 4"},
         {{"a.bin.part", "abcd"}},
         {"folder 0", "started receiving", peerCancel + "\n" + TransferSession::cancelledWords(4, 8)},
         {{"/a.bin", TransferSession::cancelledWords(4, 8)}}},
        {"a cancel here tells the peer and keeps the partial item",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere()},
         {"stored /a.bin 4", "cancel"},
         {{"a.bin.part", "abcd"}},
         {"folder 0", "started receiving", "finished " + TransferSession::cancelledWords(4, 8)},
         {{"/a.bin", TransferSession::cancelledWords(4, 8)}}},
        // The partial name of a name at the file system's limit is cut to fit, between characters.
        {"a name of 255 bytes arrives whole, its part under a shorter name meanwhile",
         {},
         {chunk("/" + longName, 0, "ab", 4, TransferSession::kStart), cancelHere()},
         {"stored /" + longName + " 2", "cancel"},
         {{std::string(249, 'n') + ".part", "ab"}},
         {"folder 0", "started receiving", "finished " + TransferSession::cancelledWords(2, 4)},
         {{"/" + longName, TransferSession::cancelledWords(2, 4)}}},
        {"Override keeps the file it replaces until the new one is whole",
         {{"a.bin", "old!"}},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kOverride),
          chunk("/a.bin", 0, "abcd", 8), cancelHere()},
         {"from /a.bin 0", "stored /a.bin 4", "cancel"},
         {{"a.bin.part", "abcd"}},
         {"folder 0", "started receiving", "asked /a.bin 0",
          "finished " + TransferSession::cancelledWords(4, 8)},
         {{"/a.bin", TransferSession::cancelledWords(4, 8)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path into = c.intoDocuments ? home.documents() : dst;
        fs::remove_all(dst);
        fs::create_directories(dst);
        BluetoothUtil::removeActionHistoryAll();
        for (const auto& [path, contents] : c.existing)
            writeFile(into / path, contents);
        const auto before = look(into);
        Side side(into, "me", "Alpha");
        for (const auto& step : c.steps) {
            if (step.act == Step::Answer)
                side.session.answerSameFile(step.choice, false);
            else if (step.act == Step::Close)
                side.session.skipSameFile();
            else if (step.act == Step::Cancel)
                side.session.cancel();
            else
                side.session.parserReceiveData(peerPacket(step.record, step.bytes));
        }
        std::vector<std::string> replies;
        for (const auto& packet : side.wire)
            replies.push_back(replyWords(packet));
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(side.screen.told, c.told);
        side.session.stop();
        EXPECT_EQ(changes(before, look(into)), c.changed);
        EXPECT_EQ(filed("Alpha"), c.history);
        EXPECT_FALSE(side.session.isBusy());
    }
}

// A partial copy is the program's own and belongs to one item of one sender: whatever the names, no
// other item takes it, it takes nothing of the user's, and only the same version of the same file
// goes on with it. Transfers follow each other on one side, each cancelled item leaving its copy.
TEST_F(TransferSessionTest, APartialCopyBelongsToOneItemOfOneSender) {
    const auto cancelled = [](std::uint64_t stored, std::uint64_t total) {
        return "finished " + TransferSession::cancelledWords(stored, total);
    };
    const std::vector<std::string> begins{"folder 0", "started receiving"};
    const auto told = [&](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> lines;
        for (const auto& part : parts)
            lines.insert(lines.end(), part.begin(), part.end());
        return lines;
    };
    const std::string users = "the user's own 27 bytes....";
    // 255 bytes each; cut to fit ".part" they are one name.
    const std::string longA = std::string(250, 'n') + "AAAAA", longB = std::string(250, 'n') + "BBBBB";
    const std::string cutPart = std::string(250, 'n') + ".part";
    const std::string here = vx::fillPlaces(localizedString("PartialCopyHere"), {"4B", "8B"});
    const std::string otherVersion = localizedString("PartialCopyOfAnotherVersion");
    const std::string keepsFile = localizedString("ResumeKeepsDifferentFile");
    const std::string beside = vx::fillPlaces(localizedString("PartialCopyBesideFile"), {"4B", "8B"});
    const std::string replaces = vx::fillPlaces(localizedString("PartialCopyReplacesFile"), {"4B", "8B"});
    struct Case {
        const char* name;
        std::map<std::string, std::string> existing;
        std::vector<Step> steps;
        std::vector<std::string> replies;
        std::map<std::string, std::string> changed;
        std::vector<std::string> told;
        // What the same-file question said about a partial copy, at each time it was asked.
        std::vector<std::string> notes;
    } cases[] = {
        {"an item whole in one chunk leaves the user's file of its name and .part alone",
         {{"a.bin.part", users}},
         {chunk("/a.bin", 0, "xy", 2, TransferSession::kStart)},
         {"done /a.bin"},
         {{"a.bin", "xy"}},
         begins,
         {}},
        {"an item of several chunks does not take the user's file of its name and .part for its copy",
         {{"a.bin.part", users}},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), chunk("/a.bin", 4, "efgh", 8)},
         {"stored /a.bin 4", "done /a.bin"},
         {{"a.bin", "abcdefgh"}},
         begins,
         {}},
        {"Override of a file of the name leaves the user's file of its name and .part alone",
         {{"a.bin", "old!"}, {"a.bin.part", users}},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kOverride),
          chunk("/a.bin", 0, "abcd", 8), chunk("/a.bin", 4, "efgh", 8)},
         {"from /a.bin 0", "stored /a.bin 4", "done /a.bin"},
         {{"a.bin", "abcdefgh"}},
         told({begins, {"asked /a.bin 0"}}),
         {keepsFile}},
        {"Resume never appends to the user's file of the name and .part, nor replaces them",
         {{"a.bin", "old!"}, {"a.bin.part", users}},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kResume),
          chunk("/a.bin", 0, "abcd", 8, TransferSession::kData, "a 2.bin"),
          chunk("/a.bin", 4, "efgh", 8, TransferSession::kData, "a 2.bin")},
         {"from /a.bin 0 as a 2.bin", "stored /a.bin 4", "done /a.bin"},
         {{"a 2.bin", "abcdefgh"}},
         told({begins, {"asked /a.bin 0", arrivedBeside("a.bin", "a 2.bin")}}),
         {keepsFile}},
        {"Resume goes on with its copy, and a file of the name that came since stays",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(), put("a.bin", users),
          chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kResume),
          chunk("/a.bin", 4, "efgh", 8)},
         {"stored /a.bin 4", "cancel", "from /a.bin 4", "done /a.bin"},
         {{"a.bin", users}, {"a 2.bin", "abcdefgh"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /a.bin 0", arrivedBeside("a.bin", "a 2.bin")}}),
         {beside}},
        {"Resume of a copy begun as an Override replaces the file, as its question says",
         {{"a.bin", "old!"}},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kOverride),
          chunk("/a.bin", 0, "abcd", 8), cancelHere(), chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart),
          answer(TransferSession::kResume), chunk("/a.bin", 4, "efgh", 8)},
         {"from /a.bin 0", "stored /a.bin 4", "cancel", "from /a.bin 4", "done /a.bin"},
         {{"a.bin", "abcdefgh"}},
         told({begins, {"asked /a.bin 0", cancelled(4, 8)}, begins, {"asked /a.bin 0"}}),
         {keepsFile, replaces}},
        // The sender is not where the item's copy ends: it goes on from there, and that takes
        // nothing of the user's either.
        {"a forced resume goes on with the item's copy, and a file of the name put there stays",
         {},
         {chunk("/a.bin", 0, "abcd", 12, TransferSession::kStart), put("a.bin", users),
          chunk("/a.bin", 8, "ijkl", 12), chunk("/a.bin", 4, "efgh", 12), chunk("/a.bin", 8, "ijkl", 12)},
         {"stored /a.bin 4", "from /a.bin 4", "stored /a.bin 8", "done /a.bin"},
         {{"a.bin", users}, {"a 2.bin", "abcdefghijkl"}},
         told({begins,
               {"notice " +
                vx::fillPlaces(localizedString("ArrivedUnderAnotherName"), {"a.bin", "a 2.bin"})}}),
         {}},
        {"a 255-byte name ending in .part stays once it has arrived",
         {},
         {chunk("/" + cutPart, 0, "xy", 2, TransferSession::kStart)},
         {"done /" + cutPart},
         {{cutPart, "xy"}},
         begins,
         {}},
        {"two long names cut to one keep a copy each",
         {},
         {chunk("/" + longA, 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          chunk("/" + longB, 0, "wxyz", 8, TransferSession::kStart), chunk("/" + longB, 4, "WXYZ", 8)},
         {"stored /" + longA + " 4", "cancel", "stored /" + longB + " 4", "done /" + longB},
         {{cutPart, "abcd"}, {longB, "wxyzWXYZ"}},
         told({begins, {cancelled(4, 8)}, begins}),
         {}},
        {"a long name goes on with its own copy",
         {},
         {chunk("/" + longA, 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          chunk("/" + longA, 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kResume),
          chunk("/" + longA, 4, "efgh", 8)},
         {"stored /" + longA + " 4", "cancel", "from /" + longA + " 4", "done /" + longA},
         {{longA, "abcdefgh"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /" + longA + " 0"}}),
         {here}},
        {"the same file sent again is asked about, with its copy, and Resume sends only the rest",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kResume),
          chunk("/a.bin", 4, "efgh", 8)},
         {"stored /a.bin 4", "cancel", "from /a.bin 4", "done /a.bin"},
         {{"a.bin", "abcdefgh"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /a.bin 0"}}),
         {here}},
        {"Resume with a copy of another version starts again and says so",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          changed(chunk("/a.bin", 0, "WXYZ", 8, TransferSession::kStart), 2),
          answer(TransferSession::kResume), changed(chunk("/a.bin", 0, "WXYZ", 8), 2),
          changed(chunk("/a.bin", 4, "wxyz", 8), 2)},
         {"stored /a.bin 4", "cancel", "from /a.bin 0", "stored /a.bin 4", "done /a.bin"},
         {{"a.bin", "WXYZwxyz"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /a.bin 0", "notice " + notResumed("a.bin")}}),
         {otherVersion}},
        // A peer of an earlier version says no time: its file cannot be told from another version.
        {"Resume for a sender that says no modification time starts again",
         {},
         {changed(chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), 0), cancelHere(),
          changed(chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), 0),
          answer(TransferSession::kResume), changed(chunk("/a.bin", 0, "abcd", 8), 0),
          changed(chunk("/a.bin", 4, "efgh", 8), 0)},
         {"stored /a.bin 4", "cancel", "from /a.bin 0", "stored /a.bin 4", "done /a.bin"},
         {{"a.bin", "abcdefgh"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /a.bin 0", "notice " + notResumed("a.bin")}}),
         {otherVersion}},
        // The item's copy goes: under its new name the item is whole, and a later resume of the old
        // name would bring it again.
        {"Rename after a cancel, the file changed: a name no copy holds, from the start",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          changed(chunk("/a.bin", 0, "WXYZ", 8, TransferSession::kStart), 2),
          answer(TransferSession::kRename),
          changed(chunk("/a.bin", 0, "WXYZ", 8, TransferSession::kData, "a 2.bin"), 2),
          changed(chunk("/a.bin", 4, "wxyz", 8, TransferSession::kData, "a 2.bin"), 2)},
         {"stored /a.bin 4", "cancel", "from /a.bin 0 as a 2.bin", "stored /a.bin 4", "done /a.bin"},
         {{"a 2.bin", "WXYZwxyz"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /a.bin 0"}}),
         {otherVersion}},
        {"Rename after a cancel, the file unchanged: a new name, not a resume",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), answer(TransferSession::kRename),
          chunk("/a.bin", 0, "abcd", 8, TransferSession::kData, "a 2.bin"),
          chunk("/a.bin", 4, "efgh", 8, TransferSession::kData, "a 2.bin")},
         {"stored /a.bin 4", "cancel", "from /a.bin 0 as a 2.bin", "stored /a.bin 4", "done /a.bin"},
         {{"a 2.bin", "abcdefgh"}},
         told({begins, {cancelled(4, 8)}, begins, {"asked /a.bin 0"}}),
         {here}},
        {"another sender's copy of the name is none of this item's",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(), sender("Charlie"),
          chunk("/a.bin", 0, "WXYZ", 8, TransferSession::kStart), chunk("/a.bin", 4, "wxyz", 8)},
         {"stored /a.bin 4", "cancel", "stored /a.bin 4", "done /a.bin"},
         {{"a.bin.part", "abcd"}, {"a.bin", "WXYZwxyz"}},
         told({begins, {cancelled(4, 8)}, begins}),
         {}},
        // Asked, the user could only choose to replace another item's copy, or to lose the item.
        {"an item whose name a partial copy holds is received beside it under a free name",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          chunk("/a.bin.part", 0, "xy", 2, TransferSession::kStart),
          chunk("/a.bin.part", 0, "xy", 2, TransferSession::kData, "a.bin 2.part")},
         {"stored /a.bin 4", "cancel", "from /a.bin.part 0 as a.bin 2.part", "done /a.bin.part"},
         {{"a.bin.part", "abcd"}, {"a.bin 2.part", "xy"}},
         told({begins,
               {cancelled(4, 8)},
               begins,
               {"notice " +
                vx::fillPlaces(localizedString("PartialCopyHoldsName"), {"a.bin.part", "a.bin 2.part"})}}),
         {}},
        {"an item whole in one chunk drops its own earlier copy",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), cancelHere(),
          changed(chunk("/a.bin", 0, "xy", 2, TransferSession::kStart), 2)},
         {"stored /a.bin 4", "cancel", "done /a.bin"},
         {{"a.bin", "xy"}},
         told({begins, {cancelled(4, 8)}, begins}),
         {}},
        {"a file of the item's name put there while it arrives stays, the item beside it",
         {},
         {chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), put("a.bin", users),
          chunk("/a.bin", 4, "efgh", 8)},
         {"stored /a.bin 4", "done /a.bin"},
         {{"a.bin", users}, {"a 2.bin", "abcdefgh"}},
         told({begins,
               {"notice " +
                vx::fillPlaces(localizedString("ArrivedUnderAnotherName"), {"a.bin", "a 2.bin"})}}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        fs::create_directories(dst);
        for (const auto& [path, contents] : c.existing)
            writeFile(dst / path, contents);
        const auto before = look(dst);
        Side side(dst, "me", "Alpha");
        std::vector<std::string> notes;
        for (const auto& step : c.steps) {
            if (step.act == Step::Answer)
                side.session.answerSameFile(step.choice, false);
            else if (step.act == Step::Cancel)
                side.session.cancel();
            else if (step.act == Step::Sender)
                side.session.setPeerName(step.bytes);
            else if (step.act == Step::Put)
                writeFile(dst / step.record.filepath, step.bytes);
            else
                side.session.parserReceiveData(peerPacket(step.record, step.bytes));
            const auto asked =
                std::count_if(side.screen.told.begin(), side.screen.told.end(),
                              [](const std::string& line) { return line.starts_with("asked"); });
            if (static_cast<std::size_t>(asked) > notes.size())
                notes.push_back(TransferSession::sameFileNote(side.screen.question));
        }
        std::vector<std::string> replies;
        for (const auto& packet : side.wire)
            replies.push_back(replyWords(packet));
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(side.screen.told, c.told);
        EXPECT_EQ(notes, c.notes);
        side.session.stop();
        EXPECT_EQ(changes(before, look(dst)), c.changed);
    }
}

// How much of how much, in the words of a partial copy, a cancel and a disconnect: in the browser's
// units, so that a few bytes read as bytes and not as "0.00 MB".
TEST_F(TransferSessionTest, SizesInWordsReadInUnitsThatShowThem) {
    struct Case {
        std::uint64_t done, total;
        const char* said; // "<done> of <total>"
    };
    const Case cases[] = {
        {4, 8, "4B of 8B"},
        {0, 512, "0B of 512B"},
        {0, 300u << 20, "0B of 300.00M"},
        {1536, 3u << 20, "1.5K of 3.00M"},
        {24537088, 51200000, "23.40M of 48.83M"},
        {3u << 30, 5ull << 30, "3.000G of 5.000G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_NE(vx::partialWords({c.done, c.total}).find(std::string(c.said) + " arrived"),
                  std::string::npos)
            << vx::partialWords({c.done, c.total});
        EXPECT_EQ(TransferSession::cancelledWords(c.done, c.total),
                  localizedString("Cancelled after") + " " + c.said);
        EXPECT_EQ(TransferSession::disconnectedWords(c.done, c.total),
                  localizedString("Disconnected after") + " " + c.said);
    }
}

// Paths a hostile peer names: each ends the transfer, and nothing is written outside the folder.
TEST_F(TransferSessionTest, HostilePeerPathsChangeNothingOutsideTheReceiveFolder) {
    const fs::path outside = home.root() / "outside";
    fs::create_directories(outside);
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
        Side side(dst, "me", "Mallory");
        BluetoothData start;
        start.transferType = c.kind;
        start.transferResult = TransferSession::kStart;
        start.peerid = "1";
        start.filepath = c.path;
        start.otherName = c.otherName;
        start.end = c.claimedEnd;
        start.total = c.claimedEnd;
        start.all = 4;
        side.session.parserReceiveData(peerPacket(start, "evil"));
        EXPECT_FALSE(side.session.isReceiving());
        ASSERT_EQ(side.wire.size(), 1u);
        EXPECT_EQ(replyWords(side.wire.front()), "cancel");
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(home.root() / "escape.txt"));
        EXPECT_FALSE(fs::exists(home.documents() / "escape.txt"));
        EXPECT_FALSE(fs::exists(dst / "escape.txt"));
    }
}

// Whatever folder the browser shows, nothing is received inside the app's System folder.
TEST_F(TransferSessionTest, NothingIsReceivedIntoAFolderInsideSystem) {
    const fs::path inbox = home.documents() / "System/Inbox";
    fs::create_directories(inbox);
    Side side(inbox, "me", "Alpha");
    side.session.parserReceiveData(
        peerPacket(chunk("/ok.txt", 0, "ok", 2, TransferSession::kStart).record, "ok"));
    EXPECT_TRUE(fs::is_empty(inbox));
    EXPECT_FALSE(side.session.isReceiving());
    ASSERT_EQ(side.wire.size(), 1u);
    EXPECT_EQ(replyWords(side.wire.front()), "cancel");
    EXPECT_EQ(side.screen.told, (std::vector<std::string>{"folder 0", "finished "}));
}

// ---- two sessions on one wire ----

// Delivers what each side put on the wire to the other until both are quiet (a question waits).
void pump(Side& a, Side& b) {
    for (int delivered = 0; (!a.wire.empty() || !b.wire.empty()) && delivered < 100000; ++delivered) {
        for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            if (from->wire.empty())
                continue;
            const Bytes packet = std::move(from->wire.front());
            from->wire.pop_front();
            to->session.parserReceiveData(packet);
        }
    }
}

struct Pair {
    Pair(const fs::path& src, const fs::path& dst) : a(src, "A", "Bravo"), b(dst, "B", "Alpha") {}
    void send(const std::vector<fs::path>& paths, const fs::path& parent) {
        std::vector<std::string> queue;
        for (const auto& path : paths)
            queue.push_back(path.string());
        const auto below = vx::FileUtil::subpathsFullPathAtPaths(queue);
        queue.insert(queue.end(), below.begin(), below.end());
        a.session.startUpload(queue, BluetoothData::kTypeFile, parent.string(), 0);
        pump(a, b);
    }
    Side a;
    Side b;
};

// A folder tree arrives whole; the receiver files each file it stored, the sender every item the
// receiver confirmed, folders included.
TEST_F(TransferSessionTest, AFolderTreeArrivesWholeAndBothSidesFileEachItem) {
    writeFile(src / "tree/empty.txt", "");
    writeFile(src / "tree/big.bin", pattern(100000));
    writeFile(src / "tree/é文.txt", "名前");
    writeFile(src / "tree/sub/over.bin", pattern(40961, 2));
    fs::create_directories(src / "tree/sub/deeper");
    Pair pair(src, dst);
    pair.send({src / "tree"}, src);
    EXPECT_FALSE(pair.a.session.isBusy());
    EXPECT_FALSE(pair.b.session.isBusy());
    EXPECT_TRUE(tree(dst / "tree") == tree(src / "tree"));
    EXPECT_EQ(pair.a.screen.told,
              (std::vector<std::string>{"started sending", "finished " + localizedString("Complete")}));
    EXPECT_EQ(pair.b.screen.told, (std::vector<std::string>{"folder 0", "started receiving",
                                                            "finished " + localizedString("Complete")}));
    std::map<std::string, std::int64_t> files{
        {"/tree/empty.txt", 0}, {"/tree/big.bin", 0}, {"/tree/é文.txt", 0}, {"/tree/sub/over.bin", 0}};
    EXPECT_EQ(results("Alpha"), files);
    std::map<std::string, std::int64_t> everything;
    for (const auto& file : files)
        everything[file.first] = TransferSession::kItemDone;
    for (const char* folder : {"/tree", "/tree/sub", "/tree/sub/deeper"})
        everything[folder] = TransferSession::kItemDone;
    EXPECT_EQ(results("Bravo"), everything);
    for (const auto& peer : {"Alpha", "Bravo"})
        for (const auto& [path, words] : filed(peer))
            EXPECT_EQ(words, "") << peer << " " << path;
    // Each item is filed with the sender's folder it came from.
    const auto history =
        BluetoothUtil::getActionHistoryByFullPath(BluetoothUtil::getActionHistoryListByHost("Alpha").at(0));
    ASSERT_TRUE(history);
    for (const auto& item : history->at(std::string(BluetoothUtil::kHistoryList)).asArray())
        EXPECT_EQ(item.find("Action Path")->asString(), "/src");
}

// The sender sends plain files (a link to one as the file) and folders; a link to a folder, a FIFO
// and an item gone since the tree was listed are left out, and the rest still arrives.
TEST_F(TransferSessionTest, OnlyFilesAndFoldersAreSent) {
    writeFile(src / "tree/a.txt", "a");
    writeFile(src / "elsewhere/b.txt", "bb");
    writeFile(src / "tree/gone.txt", "gone");
    fs::create_directories(src / "tree/sub");
    fs::create_symlink(src / "elsewhere/b.txt", src / "tree/sub/link.txt");
    fs::create_directory_symlink(src / "elsewhere", src / "tree/folder-link");
    ASSERT_EQ(::mkfifo((src / "tree/fifo").c_str(), 0600), 0);
    std::vector<std::string> queue{(src / "tree").string()};
    const auto below = vx::FileUtil::subpathsFullPathAtPaths(queue);
    queue.insert(queue.end(), below.begin(), below.end());
    fs::remove(src / "tree/gone.txt");
    Pair pair(src, dst);
    pair.a.session.startUpload(queue, BluetoothData::kTypeFile, src.string(), 0);
    pump(pair.a, pair.b);
    EXPECT_EQ(tree(dst / "tree"),
              (std::map<std::string, std::string>{{"a.txt", "a"}, {"sub", "<dir>"}, {"sub/link.txt", "bb"}}));
    EXPECT_EQ(pair.b.screen.told.back(), "finished " + localizedString("Complete"));
}

// A peer's items named like a copy's unfinished part are stored under those names without their
// leading dot, shown like any other item: never hidden, never taken for leftovers. A folder sent
// leaves out the sender's own unfinished copies in it, and sends the user's items of such names.
TEST_F(TransferSessionTest, ItemsNamedLikeUnfinishedCopiesArriveVisibleAndOwnOnesStayHome) {
    const std::string file = ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";
    const std::string folder = ".0123ABCD-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";
    writeFile(src / "tree/a.txt", "a");
    writeFile(src / "tree" / file, pattern(100000)); // of several chunks
    writeFile(src / "tree" / folder / "inner.txt", "inner");
    writeFile(src / file, "top");
    const vx::StagedEntry underWay((src / "tree/b.bin").string(), vx::StagedEntry::Kind::File);
    ASSERT_TRUE(underWay.made());
    Pair pair(src, dst);
    pair.send({src / "tree", src / file}, src);
    EXPECT_FALSE(pair.b.session.isBusy());
    EXPECT_EQ(tree(dst),
              (std::map<std::string, std::string>{{"tree", "<dir>"},
                                                  {"tree/a.txt", "a"},
                                                  {"tree/" + file.substr(1), pattern(100000)},
                                                  {"tree/" + folder.substr(1), "<dir>"},
                                                  {"tree/" + folder.substr(1) + "/inner.txt", "inner"},
                                                  {file.substr(1), "top"}}));
    EXPECT_EQ(pair.b.screen.told.back(), "finished " + localizedString("Complete"));
    for (const auto& [path, words] : filed("Bravo"))
        EXPECT_EQ(words, "") << path;
}

// Contacts are imported once stored, with the duplicate check; a duplicate is asked about, and the
// answer decides: "import anyway" imports again without the check, "skip" imports nothing more. Both
// sides file how it went: a skipped person is said skipped.
TEST_F(TransferSessionTest, AContactIsImportedWithTheDuplicateCheck) {
    writeFile(src / "Ann Lee.vcf", "BEGIN:VCARD\nFN:Ann Lee\nEND:VCARD\n");
    struct Import {
        std::string path;
        bool checked;
    };
    struct Case {
        const char* name;
        bool duplicate;
        std::optional<std::int32_t> choice;
        std::vector<bool> checks;
        std::string outcome;
    } cases[] = {
        {"new", false, std::nullopt, {true}, "arrived Ann Lee.vcf"},
        {"duplicate, skip", true, TransferSession::kSkip, {true}, "skipped "},
        {"duplicate, import anyway", true, TransferSession::kResume, {true, false}, "arrived Ann Lee.vcf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BluetoothUtil::removeActionHistoryAll();
        fs::remove(dst / "Ann Lee.vcf");
        Pair pair(src, dst);
        std::vector<Import> imports;
        pair.b.session.setContactImporter([&](const std::string& path, bool check, bool* exists) {
            imports.push_back({path, check});
            *exists = check && c.duplicate;
            return !*exists;
        });
        pair.a.session.startUpload({(src / "Ann Lee.vcf").string()}, BluetoothData::kTypeContact,
                                   src.string(), 0);
        pump(pair.a, pair.b);
        if (c.choice) {
            ASSERT_EQ(pair.b.screen.told.back(), "asked Ann Lee.vcf 3");
            pair.b.session.answerSameFile(*c.choice, false);
            pump(pair.a, pair.b);
        }
        EXPECT_FALSE(pair.a.session.isBusy());
        EXPECT_EQ(pair.b.screen.told.front(), "folder 3");
        EXPECT_EQ(readFile(dst / "Ann Lee.vcf"), readFile(src / "Ann Lee.vcf"));
        std::vector<bool> checks;
        for (const auto& import : imports) {
            EXPECT_EQ(import.path, (dst / "Ann Lee.vcf").string());
            checks.push_back(import.checked);
        }
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"Ann Lee.vcf", c.outcome}}));
        EXPECT_EQ(outcomes("Bravo"), outcomes("Alpha"));
    }
}

// Each same-file choice on a file that exists on the receiving side, and what it costs on the wire.
TEST_F(TransferSessionTest, SameFileChoicesDecideWhatTheExistingFileBecomes) {
    const std::string source = pattern(100000);
    writeFile(src / "a.txt", source);
    const std::string sameSize = pattern(100000, 9);
    struct Case {
        const char* name;
        std::int32_t choice;
        std::string existing;
        std::map<std::string, std::string> expected;
        // File bytes sent besides the first chunk, which always goes before the receiver can ask.
        std::uint64_t resent;
    } cases[] = {
        {"override", TransferSession::kOverride, "old", {{"a.txt", source}}, source.size()},
        {"size differs: same size stays", TransferSession::kSizeDiffers, sameSize, {{"a.txt", sameSize}}, 0},
        {"size differs: other size replaced",
         TransferSession::kSizeDiffers,
         "short",
         {{"a.txt", source}},
         source.size()},
        // A file that is no partial copy of the item is the user's, whatever its length.
        {"resume beside a shorter file that is no partial copy sends it all under a free name",
         TransferSession::kResume,
         source.substr(0, 50000),
         {{"a.txt", source.substr(0, 50000)}, {"a 2.txt", source}},
         source.size()},
        {"resume beside a longer file sends it all under a free name",
         TransferSession::kResume,
         source + "more",
         {{"a.txt", source + "more"}, {"a 2.txt", source}},
         source.size()},
        {"resume beside a file of the same length sends it all under a free name",
         TransferSession::kResume,
         sameSize,
         {{"a.txt", sameSize}, {"a 2.txt", source}},
         source.size()},
        {"skip", TransferSession::kSkip, "keep me", {{"a.txt", "keep me"}}, 0},
        {"rename",
         TransferSession::kRename,
         "keep me",
         {{"a.txt", "keep me"}, {"a 2.txt", source}},
         source.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        writeFile(dst / "a.txt", c.existing);
        Pair pair(src, dst);
        pair.send({src / "a.txt"}, src);
        ASSERT_EQ(pair.b.screen.told.back(), "asked /a.txt 0");
        pair.b.session.answerSameFile(c.choice, false);
        pump(pair.a, pair.b);
        EXPECT_FALSE(pair.a.session.isBusy());
        EXPECT_FALSE(pair.b.session.isBusy());
        EXPECT_TRUE(tree(dst) == c.expected);
        EXPECT_EQ(pair.a.session.bytesSent(), TransferSession::kChunkSize + c.resent);
    }
}

// A packet in a few words: "data L=0 s0 e0 t0 rs5", "reply e0 t0 rs7".
std::string wireWords(const Bytes& packet) {
    const auto parsed = BluetoothPacket::parserReceiveData(packet);
    if (!parsed)
        return "unreadable";
    const auto& r = *parsed->record;
    const std::string range = " e" + std::to_string(r.end) + " t" + std::to_string(r.total) + " rs" +
                              std::to_string(r.transferResult);
    if (r.transferType == BluetoothData::kTypeReply)
        return "reply" + range + (r.otherName.empty() ? std::string() : " as " + r.otherName);
    if (r.filepath.empty())
        return "status rs" + std::to_string(r.transferResult);
    return "data L=" + std::to_string(parsed->fileBytes.size()) + " s" + std::to_string(r.start) + range;
}

// An empty file answered with Override or Rename is asked for again from its end, which is its
// start: it is sent again, arrives as an empty file, and both sides file it.
TEST_F(TransferSessionTest, AnEmptyFileAskedForAgainIsSentAgain) {
    writeFile(src / "empty.txt", "");
    struct Case {
        const char* name;
        std::int32_t choice;
        std::map<std::string, std::string> expected;
        std::vector<std::string> wire;
    } cases[] = {
        {"override",
         TransferSession::kOverride,
         {{"empty.txt", ""}},
         {"data L=0 s0 e0 t0 rs5", "reply e0 t0 rs7", "data L=0 s0 e0 t0 rs0", "reply e0 t0 rs3",
          "status rs6"}},
        {"rename",
         TransferSession::kRename,
         {{"empty.txt", "fourteen bytes"}, {"empty 2.txt", ""}},
         {"data L=0 s0 e0 t0 rs5", "reply e0 t0 rs7 as empty 2.txt", "data L=0 s0 e0 t0 rs0",
          "reply e0 t0 rs3 as empty 2.txt", "status rs6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        writeFile(dst / "empty.txt", "fourteen bytes");
        BluetoothUtil::removeActionHistoryAll();
        Pair pair(src, dst);
        std::vector<std::string> wire;
        // Delivers one packet at a time, in the order they were sent.
        const auto deliver = [&] {
            while (!pair.a.wire.empty() || !pair.b.wire.empty()) {
                auto& from = pair.a.wire.empty() ? pair.b : pair.a;
                auto& to = &from == &pair.a ? pair.b : pair.a;
                const Bytes packet = std::move(from.wire.front());
                from.wire.pop_front();
                wire.push_back(wireWords(packet));
                to.session.parserReceiveData(packet);
            }
        };
        pair.a.session.startUpload({(src / "empty.txt").string()}, BluetoothData::kTypeFile, src.string(), 0);
        deliver();
        ASSERT_EQ(pair.b.screen.told.back(), "asked /empty.txt 0");
        pair.b.session.answerSameFile(c.choice, false);
        deliver();
        EXPECT_EQ(wire, c.wire);
        EXPECT_FALSE(pair.a.session.isBusy());
        EXPECT_FALSE(pair.b.session.isBusy());
        EXPECT_TRUE(tree(dst) == c.expected);
        EXPECT_EQ(results("Alpha"),
                  (std::map<std::string, std::int64_t>{{"/empty.txt", TransferSession::kData}}));
        EXPECT_EQ(results("Bravo"),
                  (std::map<std::string, std::int64_t>{{"/empty.txt", TransferSession::kItemDone}}));
    }
}

// The question shows the file here and the one that comes: sizes, and the dates known (a peer of an
// earlier version says no time for its file).
TEST_F(TransferSessionTest, TheQuestionShowsBothFilesWithTheDatesThatAreKnown) {
    const auto in = [](int year) {
        return std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{year} / 6 / 15}};
    };
    writeFile(dst / "a.bin", "old!");
    fs::last_write_time(dst / "a.bin", std::chrono::file_clock::from_sys(in(2019)));
    const std::int64_t sent = std::chrono::nanoseconds(in(2022).time_since_epoch()).count();
    for (const std::int64_t modified : {sent, std::int64_t{0}}) {
        SCOPED_TRACE(modified ? "the sender says its time" : "no time said");
        Side side(dst, "me", "Alpha");
        const auto first = changed(chunk("/a.bin", 0, "abcd", 8, TransferSession::kStart), modified);
        side.session.parserReceiveData(peerPacket(first.record, first.bytes));
        ASSERT_EQ(side.screen.told.back(), "asked /a.bin 0");
        const auto sides = TransferSession::sameFileSides(side.screen.question);
        const auto comingAt = sides.find("\n");
        ASSERT_NE(comingAt, std::string::npos) << sides;
        const auto here = sides.substr(0, comingAt), coming = sides.substr(comingAt + 1);
        EXPECT_EQ(here.rfind(vx::fillPlaces(localizedString("SameFileHere"), {"4B, "}), 0), 0u) << here;
        EXPECT_NE(here.find("2019"), std::string::npos) << here;
        if (modified)
            EXPECT_NE(coming.find("2022"), std::string::npos) << coming;
        else
            EXPECT_EQ(coming, vx::fillPlaces(localizedString("SameFileComing"), {"8B"}));
        side.session.stop();
    }
}

// Resume for all: every later file of the user's of a taken name stays as it was, shorter, longer
// or of the same length, and each item arrives whole beside it.
TEST_F(TransferSessionTest, ResumeForAllKeepsEveryFileOfTheUsers) {
    const std::string item = pattern(100000);
    const std::map<std::string, std::string> users{{"set/equal.bin", pattern(100000, 4)},
                                                   {"set/longer.bin", item + "and more"},
                                                   {"set/shorter.bin", "31 bytes of the user's notes.."}};
    for (const auto& [path, bytes] : users) {
        writeFile(src / path, item);
        writeFile(dst / path, bytes);
    }
    Pair pair(src, dst);
    pair.send({src / "set"}, src);
    pair.b.session.answerSameFile(TransferSession::kResume, true);
    pump(pair.a, pair.b);
    EXPECT_EQ(std::count_if(pair.b.screen.told.begin(), pair.b.screen.told.end(),
                            [](const std::string& line) { return line.starts_with("asked"); }),
              1);
    auto expected = users;
    for (const auto& name : {"equal", "longer", "shorter"})
        expected["set/" + std::string(name) + " 2.bin"] = item;
    expected["set"] = "<dir>";
    EXPECT_TRUE(tree(dst) == expected);
    for (const auto& name : {"equal", "longer", "shorter"})
        EXPECT_NE(std::find(pair.b.screen.told.begin(), pair.b.screen.told.end(),
                            arrivedBeside(std::string(name) + ".bin", std::string(name) + " 2.bin")),
                  pair.b.screen.told.end());
}

TEST_F(TransferSessionTest, ApplyToAllAnswersEveryLaterFileOfTheTransfer) {
    writeFile(src / "set/one.txt", "ONE");
    writeFile(src / "set/two.txt", "TWO");
    writeFile(dst / "set/one.txt", "old one");
    writeFile(dst / "set/two.txt", "old two");
    Pair pair(src, dst);
    pair.send({src / "set"}, src);
    pair.b.session.answerSameFile(TransferSession::kOverride, true);
    pump(pair.a, pair.b);
    EXPECT_EQ(std::count_if(pair.b.screen.told.begin(), pair.b.screen.told.end(),
                            [](const std::string& line) { return line.starts_with("asked"); }),
              1);
    EXPECT_EQ(readFile(dst / "set/one.txt"), "ONE");
    EXPECT_EQ(readFile(dst / "set/two.txt"), "TWO");
    EXPECT_FALSE(pair.b.session.isApplyAll()); // the next transfer asks again
}

// A file never makes room for a folder of its name, nor a folder for a file: the items fail on both
// sides and the rest arrives.
TEST_F(TransferSessionTest, NothingIsDeletedToMakeRoom) {
    writeFile(src / "x/f.txt", "inside");
    writeFile(src / "y.txt", "file");
    writeFile(src / "z.txt", "z");
    writeFile(dst / "x", "keep");
    fs::create_directories(dst / "y.txt");
    Pair pair(src, dst);
    pair.send({src / "x", src / "y.txt", src / "z.txt"}, src);
    EXPECT_FALSE(pair.a.session.isBusy());
    EXPECT_EQ(readFile(dst / "x"), "keep");
    EXPECT_TRUE(fs::is_directory(dst / "y.txt"));
    EXPECT_EQ(readFile(dst / "z.txt"), "z");
    const std::string here = "This item could not be written on this device";
    const std::string there = "The receiving device could not write this item";
    EXPECT_EQ(filed("Alpha"), (std::map<std::string, std::string>{
                                  {"/x", here}, {"/x/f.txt", here}, {"/y.txt", here}, {"/z.txt", ""}}));
    EXPECT_EQ(filed("Bravo"), (std::map<std::string, std::string>{
                                  {"/x", there}, {"/x/f.txt", there}, {"/y.txt", there}, {"/z.txt", ""}}));
}

// The reserved folder and names the share refuses fail on both sides in words; the rest arrives.
TEST_F(TransferSessionTest, RefusedItemsFailOnBothSidesAndTheRestArrives) {
    const std::string names[] = {"new\nline.txt", "abc\u202Etxt.exe", "bell\x07.txt", "ok.txt"};
    std::vector<fs::path> paths{src / "System"};
    writeFile(src / "System/rename.journal", "2");
    for (const auto& name : names) {
        writeFile(src / name, "x");
        paths.push_back(src / name);
    }
    const auto before = look(home.documents());
    Pair pair(src, home.documents());
    pair.send(paths, src);
    EXPECT_FALSE(pair.a.session.isBusy());
    EXPECT_EQ(changes(before, look(home.documents())), (std::map<std::string, std::string>{{"ok.txt", "x"}}));
    EXPECT_EQ(filed("Alpha"), (std::map<std::string, std::string>{{"/System", kPrivateWords},
                                                                  {"/System/rename.journal", kPrivateWords},
                                                                  {"/new\nline.txt", kControlWords},
                                                                  {"/abc\u202Etxt.exe", kBidiWords},
                                                                  {"/bell\uFFFD.txt", kControlWords},
                                                                  {"/ok.txt", ""}}));
    const std::string name = "The receiving device cannot use this item's name";
    const std::string reserved = "The receiving device keeps this folder for its own use";
    EXPECT_EQ(filed("Bravo"), (std::map<std::string, std::string>{{"/System", reserved},
                                                                  {"/System/rename.journal", reserved},
                                                                  {"/new\nline.txt", name},
                                                                  {"/abc\u202Etxt.exe", name},
                                                                  {"/bell\x07.txt", name},
                                                                  {"/ok.txt", ""}}));
}

// A cancel on either side ends both; the partial item stays where it was written, each side files
// it as cancelled with how far it got, and the next send of the same file resumes from there.
TEST_F(TransferSessionTest, ACancelOnEitherSideKeepsThePartialForAResume) {
    const std::string source = pattern(400000);
    writeFile(src / "a.bin", source);
    for (bool receiverCancels : {false, true}) {
        SCOPED_TRACE(receiverCancels ? "receiver cancels" : "sender cancels");
        fs::remove_all(dst);
        fs::create_directories(dst);
        BluetoothUtil::removeActionHistoryAll();
        const fs::path leftover = vx::platform::foundation::ApplicationHome::tmp() / "leftover";
        writeFile(leftover, "temporary");
        Pair pair(src, dst);
        pair.a.session.startUpload({(src / "a.bin").string()}, BluetoothData::kTypeFile, src.string(),
                                   source.size());
        // Three chunks arrive and are confirmed; the fourth is on the wire.
        for (int i = 0; i < 3; ++i) {
            pair.b.session.parserReceiveData(pair.a.wire.front());
            pair.a.wire.pop_front();
            pair.a.session.parserReceiveData(pair.b.wire.front());
            pair.b.wire.pop_front();
        }
        EXPECT_TRUE(vx::platform::foundation::WorkUnderWay::any()) << "what can wait waits for the transfer";
        // The sender files what the receiver confirmed; the chunk in flight still lands when the
        // sender cancels, and is dropped when the receiver has ended.
        const std::uint64_t confirmed = 3 * TransferSession::kChunkSize;
        const std::uint64_t stored = receiverCancels ? confirmed : confirmed + TransferSession::kChunkSize;
        (receiverCancels ? pair.b : pair.a).session.cancel();
        pump(pair.a, pair.b);
        EXPECT_FALSE(pair.a.session.isBusy());
        EXPECT_FALSE(pair.b.session.isBusy());
        EXPECT_FALSE(vx::platform::foundation::WorkUnderWay::any()) << "neither side holds it after a cancel";
        EXPECT_FALSE(fs::exists(dst / "a.bin"));
        EXPECT_TRUE(readFile(dst / "a.bin.part") == source.substr(0, stored));
        EXPECT_EQ(filed("Alpha"), (std::map<std::string, std::string>{
                                      {"/a.bin", TransferSession::cancelledWords(stored, source.size())}}));
        EXPECT_EQ(filed("Bravo"),
                  (std::map<std::string, std::string>{
                      {"/a.bin", TransferSession::cancelledWords(confirmed, source.size())}}));
        const std::map<std::string, std::int64_t> cancelled{{"/a.bin", TransferSession::kCancel}};
        EXPECT_EQ(results("Alpha"), cancelled);
        EXPECT_EQ(results("Bravo"), cancelled);
        // A peer's cancel empties the system temporary folder; one's own cancel leaves it.
        EXPECT_EQ(fs::exists(leftover), receiverCancels);
        // Each screen says the transfer was cancelled, by whom when by the peer, and how far it got.
        const std::string farA = TransferSession::cancelledWords(confirmed, source.size());
        const std::string farB = TransferSession::cancelledWords(stored, source.size());
        EXPECT_EQ(pair.a.screen.told.back(), receiverCancels
                                                 ? "finished Bravo " + localizedString("Cancel") + "\n" + farA
                                                 : "finished " + farA);
        EXPECT_EQ(pair.b.screen.told.back(),
                  receiverCancels ? "finished " + farB
                                  : "finished Alpha " + localizedString("Cancel") + "\n" + farB);

        // Sent again: the receiver is asked, and Resume takes only the rest.
        const auto sentBefore = pair.a.session.bytesSent();
        pair.send({src / "a.bin"}, src);
        ASSERT_EQ(pair.b.screen.told.back(), "asked /a.bin 0");
        pair.b.session.answerSameFile(TransferSession::kResume, false);
        pump(pair.a, pair.b);
        EXPECT_TRUE(readFile(dst / "a.bin") == source);
        EXPECT_FALSE(fs::exists(dst / "a.bin.part"));
        EXPECT_FALSE(vx::platform::foundation::WorkUnderWay::any()) << "nor after a transfer's end";
        EXPECT_EQ(pair.a.session.bytesSent() - sentBefore,
                  TransferSession::kChunkSize + source.size() - stored);
    }
}

// A folder of five cancelled in its third file and sent again, answered Resume for all: the two
// files that had arrived whole are found here as they arrived (nothing written, no copy beside
// them, only their first chunk sent), the third goes on, and both sides say and file so.
TEST_F(TransferSessionTest, AResumedFolderFindsTheItemsThatArrivedWholeAndSendsOnlyTheRest) {
    const std::size_t size = 100000;
    for (int i = 1; i <= 5; ++i)
        writeFile(src / "set" / ("f" + std::to_string(i) + ".bin"), pattern(size, static_cast<unsigned>(i)));
    fs::create_directories(dst / "set");
    Pair pair(src, dst);
    std::vector<std::string> queue{(src / "set").string()};
    for (const auto& below : vx::FileUtil::subpathsFullPathAtPaths(queue))
        queue.push_back(below);
    pair.a.session.startUpload(queue, BluetoothData::kTypeFile, src.string(), 5 * size);
    const auto whole = [&] {
        int count = 0;
        for (const auto& [path, bytes] : tree(dst / "set"))
            count += !path.ends_with(".part") && bytes.size() == size;
        return count;
    };
    for (std::string part; whole() < 2 || part.empty();) {
        ASSERT_FALSE(pair.a.wire.empty() && pair.b.wire.empty());
        for (auto [from, to] : {std::pair{&pair.a, &pair.b}, std::pair{&pair.b, &pair.a}})
            if (!from->wire.empty()) {
                const Bytes packet = std::move(from->wire.front());
                from->wire.pop_front();
                to->session.parserReceiveData(packet);
            }
        part.clear();
        for (const auto& [path, bytes] : tree(dst / "set"))
            if (path.ends_with(".part") && !bytes.empty())
                part = path;
    }
    pair.a.session.cancel();
    pump(pair.a, pair.b);
    std::uint64_t partial = 0;
    for (const auto& [path, bytes] : tree(dst / "set"))
        if (path.ends_with(".part"))
            partial = bytes.size();
    ASSERT_GT(partial, 0u);
    BluetoothUtil::removeActionHistoryAll();

    const auto sentBefore = pair.a.session.bytesSent();
    pair.send({src / "set"}, src);
    ASSERT_TRUE(pair.b.screen.told.back().starts_with("asked "));
    pair.b.session.answerSameFile(TransferSession::kResume, true);
    pump(pair.a, pair.b);
    EXPECT_TRUE(tree(dst / "set") == tree(src / "set"));
    EXPECT_EQ(pair.a.session.bytesSent() - sentBefore,
              2 * TransferSession::kChunkSize + (TransferSession::kChunkSize + size - partial) + 2 * size);
    const std::string words = "finished " + localizedString("Complete") + "\n3 arrived, 2 already here";
    EXPECT_EQ(pair.a.screen.told.back(), words);
    EXPECT_EQ(pair.b.screen.told.back(), words);
    for (const auto& peer : {"Alpha", "Bravo"}) {
        SCOPED_TRACE(peer);
        const auto filed = outcomes(peer);
        int already = 0, arrived = 0;
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            ASSERT_TRUE(filed.contains("/set/" + name));
            already += filed.at("/set/" + name) == "already-here " + name;
            arrived += filed.at("/set/" + name) == "arrived " + name;
        }
        EXPECT_EQ(already, 2);
        EXPECT_EQ(arrived, 3);
    }
}

// Renamed, skipped (the question closed unanswered) and plain items: each screen ends saying how
// they ended, and each history lists every item with its outcome and the name it got.
TEST_F(TransferSessionTest, EveryItemEndsSaidOnBothSidesWithTheNameItGot) {
    writeFile(src / "set/one.txt", "ONE");
    writeFile(src / "set/two.txt", "TWO");
    writeFile(src / "set/three.txt", "THREE");
    writeFile(dst / "set/one.txt", "the user's one");
    writeFile(dst / "set/two.txt", "the user's two");
    Pair pair(src, dst);
    pair.send({src / "set"}, src);
    for (int answered = 0; pair.b.screen.told.back().starts_with("asked ") && answered < 2; ++answered) {
        if (pair.b.screen.told.back().starts_with("asked /set/one.txt"))
            pair.b.session.answerSameFile(TransferSession::kRename, false);
        else
            pair.b.session.skipSameFile();
        pump(pair.a, pair.b);
    }
    EXPECT_EQ(tree(dst / "set"), (std::map<std::string, std::string>{{"one.txt", "the user's one"},
                                                                     {"one 2.txt", "ONE"},
                                                                     {"two.txt", "the user's two"},
                                                                     {"three.txt", "THREE"}}));
    const std::string words =
        "finished " + localizedString("Complete") + "\n1 arrived, 1 arrived as one 2.txt, 1 skipped";
    EXPECT_EQ(pair.a.screen.told.back(), words);
    EXPECT_EQ(pair.b.screen.told.back(), words);
    const std::map<std::string, std::string> expected{{"/set/one.txt", "arrived-as one 2.txt"},
                                                      {"/set/two.txt", "skipped "},
                                                      {"/set/three.txt", "arrived three.txt"}};
    EXPECT_EQ(outcomes("Alpha"), expected);
    auto sender = expected;
    sender["/set"] = "<none>";
    EXPECT_EQ(outcomes("Bravo"), sender);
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
// both sides in words, both screens are told, and no empty file poses as an item.
TEST_F(TransferSessionTest, AFailedWriteFailsTheItemOnBothSidesInWords) {
    const std::string big = pattern(3 * 1024 * 1024);
    writeFile(src / "big.bin", big);
    writeFile(src / "small.txt", "small");
    SmallDisk disk(dst);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs to fill: " << disk.why();
    Pair pair(src, dst);
    pair.send({src / "big.bin", src / "small.txt"}, src);
    EXPECT_FALSE(pair.a.session.isBusy());
    // What arrived of the big file stays under its partial name, for a resume once there is room.
    const fs::path part = dst / "big.bin.part";
    EXPECT_FALSE(fs::exists(dst / "big.bin"));
    ASSERT_TRUE(fs::exists(part));
    EXPECT_GT(fs::file_size(part), 0u);
    EXPECT_LT(fs::file_size(part), big.size());
    EXPECT_EQ(readFile(part), big.substr(0, fs::file_size(part)));
    EXPECT_FALSE(fs::exists(dst / "small.txt"));
    const std::string here = "There is not enough free space on this device";
    EXPECT_EQ(filed("Alpha"), (std::map<std::string, std::string>{{"/big.bin", here}, {"/small.txt", here}}));
    const std::string there = "There is not enough free space on the receiving device";
    EXPECT_EQ(filed("Bravo"),
              (std::map<std::string, std::string>{{"/big.bin", there}, {"/small.txt", there}}));
    EXPECT_EQ(std::count(pair.b.screen.told.begin(), pair.b.screen.told.end(), "notice " + here), 2);
    EXPECT_EQ(std::count(pair.a.screen.told.begin(), pair.a.screen.told.end(), "notice Bravo: " + there), 2);
}

// A file that changes while it is sent: the item is as long as the file was when its first chunk was
// read; one that shrank ends early with what was there. Either way both sides agree on what arrived
// and file it as done, and the transfer goes on.
TEST_F(TransferSessionTest, AFileThatChangesWhileSentArrivesAsTheSenderReadIt) {
    const std::string original = pattern(100000);
    struct Case {
        const char* name;
        std::size_t keep; // bytes of the original left in the file after the first chunk
        std::string added;
        std::string arrives;
    } cases[] = {
        {"shrinks inside the second chunk", 60000, {}, original.substr(0, 60000)},
        {"shrinks before the second chunk", 30000, {}, original.substr(0, TransferSession::kChunkSize)},
        {"shrinks to the end of the first chunk",
         TransferSession::kChunkSize,
         {},
         original.substr(0, TransferSession::kChunkSize)},
        {"grows", original.size(), pattern(50000, 3), original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(src);
        fs::remove_all(dst);
        fs::create_directories(dst);
        writeFile(src / "a.bin", original);
        writeFile(src / "b.txt", "next");
        Pair pair(src, dst);
        pair.a.session.startUpload({(src / "a.bin").string(), (src / "b.txt").string()},
                                   BluetoothData::kTypeFile, src.string(), 0);
        ASSERT_EQ(pair.a.wire.size(), 1u);
        pair.b.session.parserReceiveData(pair.a.wire.front());
        pair.a.wire.pop_front();
        fs::resize_file(src / "a.bin", c.keep);
        if (!c.added.empty())
            std::ofstream(src / "a.bin", std::ios::app | std::ios::binary) << c.added;
        pump(pair.a, pair.b);
        EXPECT_FALSE(pair.a.session.isBusy());
        EXPECT_FALSE(pair.b.session.isBusy());
        EXPECT_TRUE(readFile(dst / "a.bin") == c.arrives) << fs::file_size(dst / "a.bin");
        EXPECT_EQ(readFile(dst / "b.txt"), "next");
        EXPECT_EQ(pair.b.screen.told.back(), "finished " + localizedString("Complete"));
        EXPECT_EQ(results("Bravo"),
                  (std::map<std::string, std::int64_t>{{"/a.bin", TransferSession::kItemDone},
                                                       {"/b.txt", TransferSession::kItemDone}}));
        for (const auto& file : BluetoothUtil::getActionHistoryListByHost("Bravo"))
            fs::remove(file);
        for (const auto& file : BluetoothUtil::getActionHistoryListByHost("Alpha"))
            fs::remove(file);
    }
}

// The item after the one in transit is opened, its first chunk read, while the peer stores the one
// before. Changed, replaced or removed by the time its turn comes, it goes as it is then.
TEST_F(TransferSessionTest, AnItemChangedWhileTheOneBeforeIsStoredGoesAsItIsWhenItsTurnComes) {
    const auto rewrite = [](const fs::path& file, const std::string& bytes) {
        const auto before = fs::last_write_time(file);
        writeFile(file, bytes);
        // As a later edit would leave it: the clock may not have moved since the first write.
        fs::last_write_time(file, before + std::chrono::seconds(2));
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::optional<std::string> arrives; // nothing: the item is not sent
    } cases[] = {
        {"unchanged", [](const fs::path&) {}, "second"},
        {"grown", [&](const fs::path& file) { rewrite(file, "second, grown"); }, "second, grown"},
        {"rewritten at its size", [&](const fs::path& file) { rewrite(file, "SECOND"); }, "SECOND"},
        {"replaced by a file moved to its name",
         [](const fs::path& file) {
             writeFile(file.string() + ".new", "other");
             fs::rename(file.string() + ".new", file);
         },
         "other"},
        {"removed", [](const fs::path& file) { fs::remove(file); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(src);
        fs::remove_all(dst);
        fs::create_directories(dst);
        writeFile(src / "a.txt", "first");
        writeFile(src / "b.txt", "second");
        Pair pair(src, dst);
        pair.a.session.startUpload({(src / "a.txt").string(), (src / "b.txt").string()},
                                   BluetoothData::kTypeFile, src.string(), 0);
        ASSERT_EQ(pair.a.wire.size(), 1u);
        c.change(src / "b.txt");
        pump(pair.a, pair.b);
        EXPECT_FALSE(pair.a.session.isBusy());
        EXPECT_EQ(pair.b.screen.told.back(), "finished " + localizedString("Complete"));
        auto expected = std::map<std::string, std::string>{{"a.txt", "first"}};
        if (c.arrives)
            expected["b.txt"] = *c.arrives;
        EXPECT_EQ(tree(dst), expected);
    }
}

// The receiver counts what it appended rather than asking the file system at every chunk. A file
// someone else changed while it arrived is found at the item's end: it goes, and the item comes
// again from its start, so that what stays is the sender's bytes.
TEST_F(TransferSessionTest, AReceivedFileChangedByOthersMeanwhileIsReceivedAgain) {
    for (const bool grown : {true, false}) {
        SCOPED_TRACE(grown ? "grown" : "cut");
        fs::remove_all(dst);
        fs::create_directories(dst);
        Side side(dst, "B", "Alpha");
        auto feed = [&](const Step& step) {
            side.session.parserReceiveData(peerPacket(step.record, step.bytes));
            const auto words = replyWords(side.wire.back());
            side.wire.clear();
            return words;
        };
        EXPECT_EQ(feed(chunk("/a.txt", 0, "abcd", 12, TransferSession::kStart)), "stored /a.txt 4");
        EXPECT_EQ(feed(chunk("/a.txt", 4, "efgh", 12)), "stored /a.txt 8");
        if (grown)
            std::ofstream(dst / "a.txt.part", std::ios::app | std::ios::binary) << "zz";
        else
            fs::resize_file(dst / "a.txt.part", 2);
        EXPECT_EQ(feed(chunk("/a.txt", 8, "ijkl", 12)), "from /a.txt 0");
        EXPECT_FALSE(fs::exists(dst / "a.txt.part"));
        EXPECT_EQ(feed(chunk("/a.txt", 0, "abcd", 12)), "stored /a.txt 4");
        EXPECT_EQ(feed(chunk("/a.txt", 4, "efgh", 12)), "stored /a.txt 8");
        EXPECT_EQ(feed(chunk("/a.txt", 8, "ijkl", 12)), "done /a.txt");
        EXPECT_EQ(readFile(dst / "a.txt"), "abcdefghijkl");
        EXPECT_LE(side.session.currentOffset(), 12u);
        side.session.stop();
    }
}

// A reply counts only for the message just sent: a late or foreign one moves nothing.
TEST_F(TransferSessionTest, OnlyTheReplyToTheLastMessageMovesTheSenderOn) {
    writeFile(src / "a.bin", pattern(100000));
    Side side(src, "A", "Bravo");
    side.session.startUpload({(src / "a.bin").string()}, BluetoothData::kTypeFile, src.string(), 100000);
    ASSERT_EQ(side.wire.size(), 1u);
    const auto first = recordOf(side.wire.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->transferResult, TransferSession::kStart);
    EXPECT_EQ(first->end, TransferSession::kChunkSize);
    EXPECT_EQ(side.screen.told, (std::vector<std::string>{"started sending"}));
    auto reply = *first;
    reply.transferType = BluetoothData::kTypeReply;
    reply.transferResult = TransferSession::kStored;
    reply.num = static_cast<std::int32_t>(TransferSession::kChunkSize);
    auto stale = reply;
    stale.uniqueid = "0";
    side.session.parserReceiveData(peerPacket(stale));
    EXPECT_EQ(side.wire.size(), 1u);
    EXPECT_EQ(side.session.currentOffset(), 0u);
    side.session.parserReceiveData(peerPacket(reply));
    ASSERT_EQ(side.wire.size(), 2u);
    EXPECT_EQ(recordOf(side.wire.back())->start, TransferSession::kChunkSize);
    EXPECT_EQ(side.session.currentOffset(), TransferSession::kChunkSize);
    // The same reply once more is for a message no longer the last.
    side.session.parserReceiveData(peerPacket(reply));
    EXPECT_EQ(side.wire.size(), 2u);
}

} // namespace

namespace {

// Packets go one at a time, each way in turn, until `done` holds (or nothing is on the wire).
bool pumpUntil(Pair& pair, const std::function<bool()>& done) {
    for (int delivered = 0; delivered < 100000; ++delivered) {
        if (done())
            return true;
        if (pair.a.wire.empty() && pair.b.wire.empty())
            return false;
        for (auto [from, to] : {std::pair{&pair.a, &pair.b}, std::pair{&pair.b, &pair.a}})
            if (!from->wire.empty()) {
                const Bytes packet = std::move(from->wire.front());
                from->wire.pop_front();
                to->session.parserReceiveData(packet);
            }
    }
    return false;
}

std::uint64_t sizeOr0(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace

// An empty file of the item's name asks nothing, and the item takes its place only while it is still
// that empty file: written to while the item arrives, it is the user's, and stays word for word.
TEST_F(TransferSessionTest, AnEmptyFileWrittenToMeanwhileIsTheUsersAndStays) {
    const std::string source = pattern(100000);
    writeFile(src / "e.txt", source);
    for (const bool userWrites : {false, true}) {
        SCOPED_TRACE(userWrites ? "the user writes into it" : "it stays empty");
        fs::remove_all(dst);
        writeFile(dst / "e.txt", "");
        BluetoothUtil::removeActionHistoryAll();
        Pair pair(src, dst);
        pair.a.session.startUpload({(src / "e.txt").string()}, BluetoothData::kTypeFile, src.string(), 0);
        ASSERT_TRUE(pumpUntil(pair, [&] { return sizeOr0(dst / "e.txt.part") > 0; }));
        if (userWrites)
            writeFile(dst / "e.txt", "the user's words");
        pump(pair.a, pair.b);
        EXPECT_EQ(pair.b.screen.question.name, "");
        if (userWrites) {
            EXPECT_EQ(readFile(dst / "e.txt"), "the user's words");
            EXPECT_TRUE(readFile(dst / "e 2.txt") == source);
            EXPECT_EQ(outcomes("Alpha"),
                      (std::map<std::string, std::string>{{"/e.txt", "arrived-as e 2.txt"}}));
        } else {
            EXPECT_TRUE(readFile(dst / "e.txt") == source);
            EXPECT_FALSE(fs::exists(dst / "e 2.txt"));
            EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/e.txt", "arrived e.txt"}}));
        }
        EXPECT_EQ(outcomes("Alpha"), outcomes("Bravo"));
    }
}

// "Override if the size differs" keeps a file of the same size, and both sides say just that: not that
// the item is here, which that file need not be. A file that is the item as it arrived is "already
// here"; a file Override replaced reads "replaced".
TEST_F(TransferSessionTest, WhatTheSizeChoiceKeepsAndOverrideReplacesIsSaidAsItIs) {
    const std::string source = pattern(50000);
    writeFile(src / "s.bin", source);
    struct Case {
        const char* name;
        std::string here;
        std::int32_t choice;
        std::string outcome;
        std::string words;
        std::string after;
    } const cases[] = {
        {"same size, other bytes", pattern(50000, 9), TransferSession::kSizeDiffers, "kept-same-size s.bin",
         "1 " + localizedString("OutcomeKeptSameSize"), pattern(50000, 9)},
        {"other size", "short", TransferSession::kSizeDiffers, "replaced s.bin",
         "1 " + localizedString("OutcomeReplaced"), source},
        {"override", "short", TransferSession::kOverride, "replaced s.bin",
         "1 " + localizedString("OutcomeReplaced"), source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        writeFile(dst / "s.bin", c.here);
        BluetoothUtil::removeActionHistoryAll();
        Pair pair(src, dst);
        pair.send({src / "s.bin"}, src);
        ASSERT_EQ(pair.b.screen.told.back(), "asked /s.bin 0");
        pair.b.session.answerSameFile(c.choice, false);
        pump(pair.a, pair.b);
        EXPECT_TRUE(readFile(dst / "s.bin") == c.after);
        EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/s.bin", c.outcome}}));
        EXPECT_EQ(outcomes("Bravo"), (std::map<std::string, std::string>{{"/s.bin", c.outcome}}));
        const std::string words = "finished " + localizedString("Complete") + "\n" + c.words;
        EXPECT_EQ(pair.a.screen.told.back(), words);
        EXPECT_EQ(pair.b.screen.told.back(), words);
    }
}

// An item that arrived under a free name beside the user's file is found there by Resume even when a
// numbered name before it is gone: nothing comes again but its first chunk.
TEST_F(TransferSessionTest, ResumeFindsAnItemUnderAnyNumberedNameGapsAndAll) {
    const std::string source = pattern(100000);
    writeFile(src / "g.bin", source);
    writeFile(dst / "g.bin", "the user's g");
    writeFile(dst / "g 2.bin", "the user's g 2");
    Pair pair(src, dst);
    pair.send({src / "g.bin"}, src);
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    pump(pair.a, pair.b);
    ASSERT_TRUE(readFile(dst / "g 3.bin") == source);
    fs::remove(dst / "g 2.bin");
    BluetoothUtil::removeActionHistoryAll();

    const auto sentBefore = pair.a.session.bytesSent();
    pair.send({src / "g.bin"}, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /g.bin 0");
    // The question says what Resume does: the item stays where it is, and nothing comes.
    EXPECT_EQ(TransferSession::sameFileNote(pair.b.screen.question),
              vx::fillPlaces(localizedString("ResumeFindsItAs"), {"g 3.bin"}));
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    pump(pair.a, pair.b);
    EXPECT_FALSE(fs::exists(dst / "g 2.bin"));
    EXPECT_EQ(pair.a.session.bytesSent() - sentBefore, TransferSession::kChunkSize);
    EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/g.bin", "already-here g 3.bin"}}));
    EXPECT_EQ(outcomes("Bravo"), outcomes("Alpha"));
}

// Resume beside the user's different file puts the item's copy under a free name; cancelled and sent
// again, Resume goes on with that copy, and it takes that name: no copy is left behind.
TEST_F(TransferSessionTest, ResumeGoesOnWithTheCopyBegunUnderAFreeName) {
    const std::string source = pattern(400000);
    writeFile(src / "big.bin", source);
    writeFile(dst / "big.bin", "the user's big");
    Pair pair(src, dst);
    pair.a.session.startUpload({(src / "big.bin").string()}, BluetoothData::kTypeFile, src.string(), 0);
    ASSERT_TRUE(pumpUntil(pair, [&] { return pair.b.screen.question.name == "/big.bin"; }));
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    ASSERT_TRUE(
        pumpUntil(pair, [&] { return sizeOr0(dst / "big 2.bin.part") >= 3 * TransferSession::kChunkSize; }));
    pair.a.session.cancel();
    pump(pair.a, pair.b);
    const std::uint64_t stored = sizeOr0(dst / "big 2.bin.part");
    ASSERT_GT(stored, 0u);

    const auto sentBefore = pair.a.session.bytesSent();
    pair.send({src / "big.bin"}, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /big.bin 0");
    ASSERT_TRUE(pair.b.screen.question.copy);
    EXPECT_EQ(pair.b.screen.question.copy->size, stored);
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    pump(pair.a, pair.b);
    EXPECT_EQ(readFile(dst / "big.bin"), "the user's big");
    EXPECT_TRUE(readFile(dst / "big 2.bin") == source);
    EXPECT_EQ(tree(dst).size(), 2u);
    EXPECT_EQ(pair.a.session.bytesSent() - sentBefore, TransferSession::kChunkSize + source.size() - stored);
}

// The program stopped after a whole copy took the item's name but before its mark changed (as a
// program that renamed first left it): the file is whole and marked as the item's copy, and Resume
// counts it as the item that arrived, bringing no second one.
// A whole file of several packets still marked as the item's copy (its received mark could not be
// kept) tells nothing of what it holds now: edited since to the same size, it is the user's, and
// Resume keeps it and receives the item beside it.
TEST_F(TransferSessionTest, AWholeFileMarkedOnlyAsTheItemsCopyIsNotTakenForIt) {
    const std::string source = pattern(200000);
    writeFile(src / "pl.bin", source);
    Pair pair(src, dst);
    pair.a.session.startUpload({(src / "pl.bin").string()}, BluetoothData::kTypeFile, src.string(), 0);
    ASSERT_TRUE(
        pumpUntil(pair, [&] { return sizeOr0(dst / "pl.bin.part") >= 2 * TransferSession::kChunkSize; }));
    pair.a.session.cancel();
    pump(pair.a, pair.b);
    // Completed and renamed as the program would have, its mark left as it was.
    const std::uint64_t stored = sizeOr0(dst / "pl.bin.part");
    {
        std::ofstream out(dst / "pl.bin.part", std::ios::binary | std::ios::app);
        out << source.substr(stored);
    }
    fs::rename(dst / "pl.bin.part", dst / "pl.bin");
    // Written over in place, as some editors do: the mark stays with the file.
    const std::string edited = pattern(source.size(), 9);
    {
        std::ofstream out(dst / "pl.bin", std::ios::binary | std::ios::in | std::ios::out);
        out << edited;
    }
    BluetoothUtil::removeActionHistoryAll();

    pair.send({src / "pl.bin"}, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /pl.bin 0");
    EXPECT_FALSE(pair.b.screen.question.received);
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    pump(pair.a, pair.b);
    EXPECT_TRUE(tree(dst) == (std::map<std::string, std::string>{{"pl.bin", edited}, {"pl 2.bin", source}}));
    EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/pl.bin", "arrived-as pl 2.bin"}}));
}

// A stop between making an item's copy and marking it leaves it empty and unmarked: under the item's
// own ".part" name, or under that of the free name it was given beside a file of the user's. The item,
// sent again, takes it up, and nothing is left beside what arrived.
TEST_F(TransferSessionTest, ACopyLeftEmptyAndUnmarkedIsTakenUpWhenItsItemComes) {
    const std::string source = pattern(200000);
    writeFile(src / "pl.bin", source);
    const std::string users = "the user's pl";
    struct Case {
        const char* name;
        std::map<std::string, std::string> here;
        std::map<std::string, std::string> after;
    } const cases[] = {
        {"under its own name", {{"pl.bin.part", ""}}, {{"pl.bin", source}}},
        {"under a free name beside the user's file",
         {{"pl.bin", users}, {"pl 2.bin.part", ""}},
         {{"pl.bin", users}, {"pl 2.bin", source}}},
        // Under a numbered name the item would not take now: the user's, and it stays.
        {"the user's empty file under another numbered name",
         {{"pl.bin", users}, {"pl 3.bin.part", ""}},
         {{"pl.bin", users}, {"pl 2.bin", source}, {"pl 3.bin.part", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        for (const auto& [name, bytes] : c.here)
            writeFile(dst / name, bytes);
        Pair pair(src, dst);
        pair.send({src / "pl.bin"}, src);
        if (pair.b.session.isBusy())
            pair.b.session.answerSameFile(TransferSession::kResume, false);
        pump(pair.a, pair.b);
        EXPECT_TRUE(tree(dst) == c.after);
    }
}

// An item of one packet is made at its name and marked received once written: the program stopped
// between leaves it whole and still marked as the item's copy. It counts as the item while it holds
// the item's bytes; written since, though to the same size and whatever its time, it is the user's.
TEST_F(TransferSessionTest, AOneChunkItemStoppedBeforeItsMarkIsTheItemOnlyWhileItHoldsItsBytes) {
    const std::string source = "the sender's note", edited = "THE SENDER'S NOTE";
    writeFile(src / "n.txt", source);
    struct Case {
        const char* name;
        std::optional<std::string> writtenSince;
        bool received;
        std::map<std::string, std::string> after;
        const char* outcome;
    } const cases[] = {
        {"untouched", std::nullopt, true, {{"n.txt", source}}, "already-here n.txt"},
        {"written since to the same size", edited, false, {{"n.txt", edited}, {"n 2.txt", source}},
         "arrived-as n 2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst);
        fs::create_directories(dst);
        {
            Pair pair(src, dst);
            pair.send({src / "n.txt"}, src);
        }
        // As the program stopped before the received mark left it: marked as the item's copy alone.
        const std::string path = (dst / "n.txt").string();
        char text[1024];
        const auto size = ::getxattr(path.c_str(), "user.vantorilex.received", text, sizeof text);
        ASSERT_GT(size, 0);
        const auto mark = vx::receive::ReceivedMark::parse(std::string_view(text, static_cast<std::size_t>(size)));
        ASSERT_TRUE(mark);
        ASSERT_EQ(::removexattr(path.c_str(), "user.vantorilex.received"), 0);
        const std::string partial =
            vx::PartialMark{mark->item, mark->total, mark->senderModified, "n.txt", false}.text();
        ASSERT_EQ(::setxattr(path.c_str(), "user.vantorilex.partial", partial.data(), partial.size(), 0), 0);
        if (c.writtenSince) {
            const auto modified = fs::last_write_time(dst / "n.txt");
            std::ofstream(dst / "n.txt", std::ios::binary | std::ios::trunc) << *c.writtenSince;
            // Its time put back too: only its bytes tell.
            fs::last_write_time(dst / "n.txt", modified);
        }
        BluetoothUtil::removeActionHistoryAll();

        Pair pair(src, dst);
        pair.send({src / "n.txt"}, src);
        ASSERT_EQ(pair.b.screen.told.back(), "asked /n.txt 0");
        EXPECT_EQ(pair.b.screen.question.received, c.received);
        pair.b.session.answerSameFile(TransferSession::kResume, false);
        pump(pair.a, pair.b);
        EXPECT_TRUE(tree(dst) == c.after);
        EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/n.txt", c.outcome}}));
        EXPECT_EQ(outcomes("Bravo"), outcomes("Alpha"));
    }
}

// With Resume for all, an item is looked for where it arrived before also when its own name is free:
// items that arrived as "g 2.bin" and "s 2.txt" beside the user's files, which went since, are already
// here and none of them comes again. Answered for one item alone, nothing is looked for at a free name.
TEST_F(TransferSessionTest, ResumeForAllFindsAnItemUnderTheNameItGotWhenItsOwnIsFree) {
    const std::string h = pattern(100000, 1), g = pattern(100000, 2), small = "one packet";
    writeFile(src / "h.bin", h);
    writeFile(src / "g.bin", g);
    writeFile(src / "s.txt", small);
    writeFile(dst / "g.bin", "the user's g");
    writeFile(dst / "s.txt", "the user's s");
    const std::vector<fs::path> items{src / "h.bin", src / "g.bin", src / "s.txt"};
    Pair pair(src, dst);
    pair.send(items, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /g.bin 0");
    pair.b.session.answerSameFile(TransferSession::kResume, true);
    pump(pair.a, pair.b);
    ASSERT_TRUE(tree(dst) == (std::map<std::string, std::string>{{"h.bin", h},
                                                                 {"g.bin", "the user's g"},
                                                                 {"g 2.bin", g},
                                                                 {"s.txt", "the user's s"},
                                                                 {"s 2.txt", small}}));
    fs::remove(dst / "g.bin");
    fs::remove(dst / "s.txt");
    BluetoothUtil::removeActionHistoryAll();

    auto sentBefore = pair.a.session.bytesSent();
    pair.send(items, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /h.bin 0");
    pair.b.session.answerSameFile(TransferSession::kResume, true);
    pump(pair.a, pair.b);
    EXPECT_TRUE(tree(dst) ==
                (std::map<std::string, std::string>{{"h.bin", h}, {"g 2.bin", g}, {"s 2.txt", small}}));
    EXPECT_EQ(pair.a.session.bytesSent() - sentBefore, 2 * TransferSession::kChunkSize + small.size());
    EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/h.bin", "already-here h.bin"},
                                                                     {"/g.bin", "already-here g 2.bin"},
                                                                     {"/s.txt", "already-here s 2.txt"}}));
    EXPECT_EQ(outcomes("Bravo"), outcomes("Alpha"));
    BluetoothUtil::removeActionHistoryAll();

    sentBefore = pair.a.session.bytesSent();
    pair.send(items, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /h.bin 0");
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    pump(pair.a, pair.b);
    EXPECT_EQ(pair.a.session.bytesSent() - sentBefore, TransferSession::kChunkSize + g.size() + small.size());
    EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/h.bin", "already-here h.bin"},
                                                                     {"/g.bin", "arrived g.bin"},
                                                                     {"/s.txt", "arrived s.txt"}}));
}

// A history that cannot be written (a file of the user's stands where its folder goes) is said, on
// both sides: in the end's words, or in a notice for a transfer stopped without words (its link went);
// and in the log. The items arrive all the same.
TEST_F(TransferSessionTest, AHistoryThatCannotBeWrittenIsSaid) {
    const std::string big = pattern(100000);
    writeFile(src / "a.txt", "a");
    writeFile(src / "big.bin", big);
    const fs::path history = BluetoothUtil::ActionHistoryDirectory();
    fs::remove_all(history);
    writeFile(history, "the user's");
    Pair pair(src, dst);
    testing::internal::CaptureStderr();
    pair.send({src / "a.txt"}, src);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(dst / "a.txt"), "a");
    const std::string lost = localizedString("HistoryNotKept");
    for (const auto* side : {&pair.a, &pair.b})
        EXPECT_EQ(side->screen.told.back(), "finished " + localizedString("Complete") + "\n" + lost);
    EXPECT_NE(log.find("history: a record of 1 items was not kept"), std::string::npos) << log;

    // Stopped in the middle of its second item, the first filed.
    writeFile(src / "b.txt", "b");
    pair.a.session.startUpload({(src / "b.txt").string(), (src / "big.bin").string()},
                               BluetoothData::kTypeFile, src.string(), 0);
    ASSERT_TRUE(pumpUntil(pair, [&] { return sizeOr0(dst / "big.bin.part") > 0; }));
    pair.b.session.stop();
    EXPECT_EQ(pair.b.screen.told.back(), "notice " + lost);
    EXPECT_EQ(readFile(history), "the user's");
}

// A folder whose file system keeps no marks with its files: ramfs mounted at `folder` while it lives.
struct RamfsAt {
    fs::path folder;
    std::string error;
    explicit RamfsAt(fs::path at) : folder(std::move(at)) {
        fs::create_directories(folder);
        if (::mount("ramfs", folder.c_str(), "ramfs", MS_NOSUID | MS_NODEV, nullptr) != 0)
            error = std::strerror(errno);
    }
    ~RamfsAt() {
        if (error.empty())
            ::umount2(folder.c_str(), MNT_DETACH);
    }
};

// A folder whose file system keeps no marks with its files (ramfs): the marks are kept in the app's
// home instead, so a cancelled item's copy is found and completed by Resume, and an item that arrived
// whole is found as it arrived; nothing is left behind and nothing comes twice.
TEST_F(TransferSessionTest, AFolderWithoutMarksResumesAsAnyOther) {
    const RamfsAt ramfs(dst);
    if (!ramfs.error.empty())
        GTEST_SKIP() << "no ramfs: " << ramfs.error;
    const std::string big = pattern(300000), small = pattern(60000, 3);
    writeFile(src / "big.bin", big);
    writeFile(src / "small.bin", small);
    Pair pair(src, dst);
    pair.a.session.startUpload({(src / "small.bin").string(), (src / "big.bin").string()},
                               BluetoothData::kTypeFile, src.string(), 0);
    ASSERT_TRUE(
        pumpUntil(pair, [&] { return sizeOr0(dst / "big.bin.part") >= 2 * TransferSession::kChunkSize; }));
    pair.b.session.cancel();
    pump(pair.a, pair.b);
    const std::uint64_t stored = sizeOr0(dst / "big.bin.part");
    ASSERT_GT(stored, 0u);
    BluetoothUtil::removeActionHistoryAll();

    const auto sentBefore = pair.a.session.bytesSent();
    pair.send({src / "small.bin", src / "big.bin"}, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /small.bin 0");
    EXPECT_TRUE(pair.b.screen.question.received);
    pair.b.session.answerSameFile(TransferSession::kResume, true);
    pump(pair.a, pair.b);
    EXPECT_TRUE(tree(dst) == tree(src));
    EXPECT_EQ(pair.a.session.bytesSent() - sentBefore, 2 * TransferSession::kChunkSize + big.size() - stored);
    EXPECT_EQ(outcomes("Alpha"), (std::map<std::string, std::string>{{"/small.bin", "already-here small.bin"},
                                                                     {"/big.bin", "arrived big.bin"}}));
}

// One line of the marks kept beside a folder damaged in the middle of the store (a byte changed, cut
// short before its end, a stray line put in): only the mark it held is lost. The marks written before
// and after it are read as they were, and the store holds them whole again at once.
TEST_F(TransferSessionTest, ADamagedLineInTheMiddleOfTheMarksKeptBesideAFolderLosesOnlyItsOwn) {
    const RamfsAt ramfs(dst);
    if (!ramfs.error.empty())
        GTEST_SKIP() << "no ramfs: " << ramfs.error;
    const vx::PartialMark first{"item-a", 100, 7, "a.bin", false}, second{"item-b", 200, 8, "b.bin", false},
        third{"item-c", 300, 9, "c.bin", false};
    const fs::path store = vx::platform::foundation::ApplicationHome::applicationSupport() / "ReceiveMarks" /
                           vx::PartialMark::identity("receive marks", dst.string(), {}, {});
    const struct Case {
        const char* name;
        // The store's text with the line that holds the second mark (at `at`, `length` bytes with its
        // line break) damaged.
        std::function<std::string(std::string text, std::size_t at, std::size_t length)> damage;
        // The second mark is lost.
        bool lost;
    } cases[] = {
        {"a byte changed",
         [](std::string text, std::size_t at, std::size_t) {
             text[at + 2] ^= 0x20;
             return text;
         },
         true},
        {"cut short before its end",
         [](std::string text, std::size_t at, std::size_t length) {
             return text.erase(at + length / 2, length / 2 - 1);
         },
         true},
        {"a stray line put before it",
         [](std::string text, std::size_t at, std::size_t) { return text.insert(at, "S\tstray\t\n"); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& each : fs::directory_iterator(dst))
            fs::remove(each.path());
        fs::remove(store);
        {
            const auto folder = vx::ReceiveFolder::open(dst.string());
            ASSERT_TRUE(folder->createPartial("a.bin.part", first));
            ASSERT_TRUE(folder->createPartial("b.bin.part", second));
            ASSERT_TRUE(folder->createPartial("c.bin.part", third));
        }
        const std::string text = readFile(store);
        const auto at = text.find("S\tb.bin.part\t");
        ASSERT_NE(at, std::string::npos);
        const auto length = text.find('\n', at) + 1 - at;
        writeFile(store, c.damage(text, at, length));
        const auto folder = vx::ReceiveFolder::open(dst.string());
        EXPECT_EQ(folder->markOf("a.bin.part"), first);
        EXPECT_EQ(folder->markOf("b.bin.part"), c.lost ? std::nullopt : std::optional(second));
        EXPECT_EQ(folder->markOf("c.bin.part"), third);
        EXPECT_TRUE(folder->marksKept());
        const std::string after = readFile(store);
        EXPECT_EQ(after.find("stray"), std::string::npos);
        EXPECT_EQ(after.find("b.bin.part") != std::string::npos, !c.lost);
    }
}

// A file mounted over itself read-only while it lives.
struct ReadOnlyAt {
    fs::path path;
    std::string error;
    explicit ReadOnlyAt(fs::path at) : path(std::move(at)) {
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error = std::strerror(errno);
            return;
        }
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error = std::strerror(errno);
    }
    ~ReadOnlyAt() { ::umount2(path.c_str(), MNT_DETACH); }
};

// The store of the marks of a folder that keeps none with its files goes wrong after a first transfer:
// a folder at its path, the store on a read-only mount, a link at its path (never followed). Every
// item of the next transfer arrives whole all the same, a file of the user's under a copy's name stays
// as it is, and the receiving user reads once, in words, that the folder's marks cannot be kept (the
// log says why). Resume then finds what arrived before only where the store could still be read.
TEST_F(TransferSessionTest, AFolderWhoseMarksCannotBeKeptReceivesEveryItemAndSaysSoOnce) {
    const std::string small = pattern(1000, 2), big = pattern(100000, 3), fresh = pattern(60000, 4);
    writeFile(src / "small.bin", small);
    writeFile(src / "big.bin", big);
    writeFile(src / "new.bin", fresh);
    writeFile(src / "one.bin", "one");
    const fs::path stores = vx::platform::foundation::ApplicationHome::applicationSupport() / "ReceiveMarks";
    enum class Spoil { Folder, ReadOnly, Link };
    const struct Case {
        const char* name;
        Spoil spoil;
        // The marks of the first transfer can still be read.
        bool earlierMarksRead;
    } cases[] = {{"a folder at the store's path", Spoil::Folder, false},
                 {"a store that cannot be written", Spoil::ReadOnly, true},
                 {"a link at the store's path", Spoil::Link, false}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path into = home.documents() / ("into" + std::to_string(++number));
        const RamfsAt ramfs(into);
        if (!ramfs.error.empty())
            GTEST_SKIP() << "no ramfs: " << ramfs.error;
        BluetoothUtil::removeActionHistoryAll();
        Pair pair(src, into);
        pair.send({src / "small.bin", src / "big.bin"}, src);
        ASSERT_TRUE(tree(into) ==
                    (std::map<std::string, std::string>{{"small.bin", small}, {"big.bin", big}}));

        const fs::path store = stores / vx::PartialMark::identity("receive marks", into.string(), {}, {});
        ASSERT_TRUE(fs::is_regular_file(store));
        std::optional<ReadOnlyAt> readOnly;
        if (c.spoil == Spoil::Folder) {
            fs::remove(store);
            fs::create_directory(store);
        } else if (c.spoil == Spoil::ReadOnly) {
            readOnly.emplace(store);
            if (!readOnly->error.empty())
                GTEST_SKIP() << "no read-only mount: " << readOnly->error;
        } else {
            const fs::path elsewhere = home.root() / ("elsewhere" + std::to_string(number));
            fs::copy_file(store, elsewhere);
            fs::remove(store);
            fs::create_symlink(elsewhere, store);
        }
        writeFile(into / "new.bin.part", "the user's");
        BluetoothUtil::removeActionHistoryAll();
        pair.b.screen.told.clear();
        testing::internal::CaptureStderr();
        pair.send({src / "small.bin", src / "big.bin", src / "new.bin", src / "one.bin"}, src);
        ASSERT_EQ(pair.b.screen.told.back(), "asked /small.bin 0");
        pair.b.session.answerSameFile(TransferSession::kResume, true);
        pump(pair.a, pair.b);
        const std::string log = testing::internal::GetCapturedStderr();

        std::map<std::string, std::string> expected{{"small.bin", small},
                                                    {"big.bin", big},
                                                    {"new.bin", fresh},
                                                    {"one.bin", "one"},
                                                    {"new.bin.part", "the user's"}};
        std::map<std::string, std::string> ended{{"/small.bin", "already-here small.bin"},
                                                 {"/big.bin", "already-here big.bin"},
                                                 {"/new.bin", "arrived new.bin"},
                                                 {"/one.bin", "arrived one.bin"}};
        if (!c.earlierMarksRead) {
            // Nothing tells the items that arrived before: they arrive again beside themselves.
            expected.insert({{"small 2.bin", small}, {"big 2.bin", big}});
            ended["/small.bin"] = "arrived-as small 2.bin";
            ended["/big.bin"] = "arrived-as big 2.bin";
        }
        EXPECT_TRUE(tree(into) == expected);
        EXPECT_EQ(outcomes("Alpha"), ended);
        const std::string said =
            vx::fillPlaces(localizedString("ReceiveMarksNotKept"), {into.filename().string()});
        const auto& told = pair.b.screen.told;
        EXPECT_EQ(std::count(told.begin(), told.end(), "notice " + said), 1) << told.back();
        EXPECT_TRUE(told.back().starts_with("finished " + localizedString("Complete")) &&
                    told.back().ends_with("\n" + said))
            << told.back();
        // Said for the folder, not item by item.
        const std::string perItem = vx::fillPlaces(localizedString("ReceivedMarkNotKept"), {""});
        EXPECT_TRUE(std::none_of(told.begin(), told.end(), [&](const std::string& line) {
            return line.find(perItem.substr(0, perItem.find(':'))) != std::string::npos;
        }));
        EXPECT_NE(log.find("keeps no marks"), std::string::npos) << log;
        EXPECT_NE(log.find("the marks kept for " + into.string()), std::string::npos) << log;
    }
}

// The marks of a folder without extended attributes are kept in a store of its own in the app's home:
// it holds through a cut write and a damaged or foreign first line (what can be read is kept, and the
// store works again at once), forgets the files that went, is never written through a link at its
// path, and a mark changes it by a line, not by writing it whole.
TEST_F(TransferSessionTest, TheMarksKeptBesideAFolderHoldThroughCutsAndForgetWhatWent) {
    const RamfsAt ramfs(dst);
    if (!ramfs.error.empty())
        GTEST_SKIP() << "no ramfs: " << ramfs.error;
    const vx::PartialMark mark{"item-a", 100, 7, "a.bin", false};
    const vx::PartialMark other{"item-b", 200, 8, "b.bin", false};
    {
        const auto folder = vx::ReceiveFolder::open(dst.string());
        ASSERT_TRUE(folder && !folder->keepsMarksWithFiles());
        ASSERT_TRUE(folder->createPartial("a.bin.part", mark));
        ASSERT_TRUE(folder->createPartial("b.bin.part", other));
    }
    const fs::path stores = vx::platform::foundation::ApplicationHome::applicationSupport() / "ReceiveMarks";
    ASSERT_EQ(std::distance(fs::directory_iterator(stores), fs::directory_iterator()), 1);
    const fs::path store = fs::directory_iterator(stores)->path();
    const auto markOf = [&](const std::string& name) {
        return vx::ReceiveFolder::open(dst.string())->markOf(name);
    };
    EXPECT_EQ(markOf("a.bin.part"), mark);

    // A line cut short as it was written.
    std::ofstream(store, std::ios::app) << "S\tc.bin.part\t12\tuser.vantorilex.partial\t1 item-c";
    EXPECT_EQ(markOf("a.bin.part"), mark);
    EXPECT_EQ(readFile(store).back(), '\n');

    // The file went: its marks go with it.
    fs::remove(dst / "b.bin.part");
    EXPECT_FALSE(markOf("b.bin.part"));
    EXPECT_EQ(readFile(store).find("b.bin.part"), std::string::npos);

    // A first line damaged, or another folder's: nothing of it is taken, and the store serves again.
    const std::string text = readFile(store);
    std::ofstream(store, std::ios::trunc) << "garbage" << text.substr(text.find('\n'));
    EXPECT_FALSE(markOf("a.bin.part"));
    {
        const auto folder = vx::ReceiveFolder::open(dst.string());
        ASSERT_TRUE(folder->createPartial("b.bin.part", other));
    }
    EXPECT_EQ(markOf("b.bin.part"), other);

    // A link at the store's path is replaced, never written through.
    const fs::path elsewhere = home.root() / "elsewhere";
    writeFile(elsewhere, "someone's");
    fs::remove(store);
    fs::create_symlink(elsewhere, store);
    {
        const auto folder = vx::ReceiveFolder::open(dst.string());
        ASSERT_TRUE(folder->createPartial("c.bin.part", mark));
    }
    EXPECT_EQ(readFile(elsewhere), "someone's");
    EXPECT_FALSE(fs::is_symlink(store));
    EXPECT_EQ(markOf("c.bin.part"), mark);

    // Marks of many items: each adds to the store, which is not written anew for each.
    const auto folder = vx::ReceiveFolder::open(dst.string());
    struct stat before {};
    ASSERT_EQ(::stat(store.c_str(), &before), 0);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(folder->createPartial("n" + std::to_string(i) + ".part", mark));
    struct stat after {};
    ASSERT_EQ(::stat(store.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(folder->markOf("n49.part"), mark);
}

// A copy opened again that says it holds `by` bytes more than it does (written to meanwhile, say).
class GrownCopy final : public vx::ReceiveFolder::AppendFile {
public:
    GrownCopy(std::unique_ptr<AppendFile> file, std::uint64_t by)
        : AppendFile(file->relative(), file->size() + by), file_(std::move(file)), by_(by) {}
    std::uint64_t sizeOnDisk() const override { return file_->sizeOnDisk() + by_; }
    bool append(std::span<const std::uint8_t> bytes) override { return file_->append(bytes); }
    void unmark() const override { file_->unmark(); }
    bool markReceived(const std::string& item, std::uint64_t total, std::int64_t modified) const override {
        return file_->markReceived(item, total, modified);
    }

private:
    std::unique_ptr<AppendFile> file_;
    std::uint64_t by_;
};

// The folder on disk, counting how often it is listed and how often anything in it is looked at; a
// copy opened again grows by `grownBy`.
class CountedFolder final : public vx::ReceiveFolder {
public:
    explicit CountedFolder(std::unique_ptr<vx::ReceiveFolder> folder) : folder_(std::move(folder)) {}
    static inline std::size_t listed = 0, looks = 0;
    static inline std::uint64_t grownBy = 0;
    static std::unique_ptr<vx::ReceiveFolder> open(const std::string& path) {
        auto folder = vx::ReceiveFolder::open(path);
        return folder ? std::make_unique<CountedFolder>(std::move(folder)) : nullptr;
    }

    const std::string& path() const override { return folder_->path(); }
    bool keepsMarksWithFiles() const override { return folder_->keepsMarksWithFiles(); }
    Entry entry(const std::string& relative) const override { return ++looks, folder_->entry(relative); }
    std::int64_t now() const override { return folder_->now(); }
    std::vector<std::string> fileNames(const std::string& folder) const override {
        ++listed;
        return folder_->fileNames(folder);
    }
    bool makeFolders(const std::string& relative) const override { return folder_->makeFolders(relative); }
    std::unique_ptr<AppendFile> createAppend(const std::string& relative) const override {
        return folder_->createAppend(relative);
    }
    std::unique_ptr<AppendFile> createPartial(const std::string& relative,
                                              const vx::PartialMark& mark) const override {
        return folder_->createPartial(relative, mark);
    }
    std::unique_ptr<AppendFile> openPartial(const std::string& relative, const std::string& item) const override {
        ++looks;
        auto file = folder_->openPartial(relative, item);
        if (file && grownBy > 0)
            return std::make_unique<GrownCopy>(std::move(file), grownBy);
        return file;
    }
    std::optional<vx::PartialMark> markOf(const std::string& relative, std::uint64_t* size) const override {
        return ++looks, folder_->markOf(relative, size);
    }
    std::optional<vx::receive::ReceivedMark> receivedMarkOf(const std::string& relative) const override {
        return ++looks, folder_->receivedMarkOf(relative);
    }
    std::optional<std::string> contents(const std::string& relative, std::uint64_t limit) const override {
        return ++looks, folder_->contents(relative, limit);
    }
    bool removeFile(const std::string& relative) const override { return folder_->removeFile(relative); }
    bool moveFile(const std::string& from, const std::string& to, bool replace) const override {
        return folder_->moveFile(from, to, replace);
    }

private:
    std::unique_ptr<vx::ReceiveFolder> folder_;
};

// Each item of a large folder costs the receiver what the first did, whatever came before it and
// whatever the folder holds: it is never listed again per item, and the looks per item do not grow.
// So with nothing in the way, with a third of the names taken and one choice for all, and with
// leftovers of an earlier transfer (copies of other items) beside them.
TEST_F(TransferSessionTest, EveryItemOfAFolderCostsTheReceiverAsMuchAsTheFirst) {
    struct Case {
        const char* name;
        std::int32_t choice; // for all, at the first question; kAsk: none comes
        bool leftovers;
    };
    const std::size_t size = TransferSession::kChunkSize + 9000;
    for (const auto& each : {Case{"new", TransferSession::kAsk, false}, Case{"rename", TransferSession::kRename, true},
                             Case{"resume", TransferSession::kResume, false}, Case{"skip", TransferSession::kSkip, false},
                             Case{"override", TransferSession::kOverride, false}}) {
        SCOPED_TRACE(each.name);
        // The looks of sending `count` items, and how often the folder was listed for them.
        const auto cost = [&](std::size_t count) {
            fs::remove_all(src);
            fs::remove_all(dst);
            BluetoothUtil::removeActionHistoryAll();
            for (std::size_t i = 0; i < count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "set/f%05zu.bin", i);
                writeFile(src / name, pattern(size, static_cast<unsigned>(i)));
                if (each.choice != TransferSession::kAsk && i % 3 == 0)
                    writeFile(dst / name, "the user's " + std::to_string(i));
                if (each.leftovers && i % 5 == 0)
                    writeFile(dst / (std::string(name) + ".part"), "another's copy");
            }
            fs::create_directories(dst / "set");
            Pair pair(src, dst);
            pair.b.session.setFolderOpener(&CountedFolder::open);
            CountedFolder::listed = CountedFolder::looks = 0;
            pair.send({src / "set"}, src);
            if (each.choice != TransferSession::kAsk) {
                pair.b.session.answerSameFile(each.choice, true);
                pump(pair.a, pair.b);
            }
            EXPECT_FALSE(pair.b.session.isBusy());
            // Every item is where the choice puts it, with the sender's bytes.
            for (std::size_t i = 0; i < count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "set/f%05zu.bin", i);
                const bool taken = each.choice != TransferSession::kAsk && i % 3 == 0;
                const auto sent = pattern(size, static_cast<unsigned>(i));
                if (!taken || each.choice == TransferSession::kOverride) {
                    EXPECT_EQ(readFile(dst / name), sent) << name;
                } else if (each.choice != TransferSession::kSkip) {
                    char beside[32];
                    std::snprintf(beside, sizeof beside, "set/f%05zu 2.bin", i);
                    EXPECT_EQ(readFile(dst / beside), sent) << beside;
                }
            }
            return std::pair(CountedFolder::looks, CountedFolder::listed);
        };
        const auto [fewLooks, fewListed] = cost(60);
        const auto [manyLooks, manyListed] = cost(240);
        // Listed once per transfer, and once more for the answer.
        EXPECT_LE(manyListed, 3u);
        EXPECT_EQ(manyListed, fewListed);
        // Four times the items: at most four times the looks (and a few more for the start).
        EXPECT_LE(manyLooks, 4 * fewLooks + 50) << fewLooks << " looks for 60 items, " << manyLooks << " for 240";
    }
}

// An event the receiving decisions have no place for (here: the copy Resume goes on with holds more
// than the item by the time its next chunk comes) ends its item failed on both sides, in words,
// instead of leaving the sender waiting for good; the copy stays, and the rest of the transfer arrives.
TEST_F(TransferSessionTest, AnItemWhoseEventIsRefusedFailsOnBothSidesAndTheRestArrives) {
    const std::string big = pattern(200000), small = pattern(5000, 4);
    writeFile(src / "big.bin", big);
    writeFile(src / "small.bin", small);
    Pair pair(src, dst);
    pair.b.session.setFolderOpener(&CountedFolder::open);
    CountedFolder::grownBy = 0;
    pair.a.session.startUpload({(src / "big.bin").string()}, BluetoothData::kTypeFile, src.string(), 0);
    ASSERT_TRUE(
        pumpUntil(pair, [&] { return sizeOr0(dst / "big.bin.part") >= 2 * TransferSession::kChunkSize; }));
    pair.b.session.cancel();
    pump(pair.a, pair.b);
    const auto stored = sizeOr0(dst / "big.bin.part");
    ASSERT_GT(stored, 0u);
    BluetoothUtil::removeActionHistoryAll();

    CountedFolder::grownBy = big.size();
    pair.send({src / "big.bin", src / "small.bin"}, src);
    ASSERT_EQ(pair.b.screen.told.back(), "asked /big.bin 0");
    pair.b.session.answerSameFile(TransferSession::kResume, false);
    pump(pair.a, pair.b);
    CountedFolder::grownBy = 0;
    EXPECT_FALSE(pair.a.session.isBusy());
    EXPECT_FALSE(pair.b.session.isBusy());
    EXPECT_EQ(pair.b.session.refusals(), 1u);
    const auto failed = "notice " + localizedString("This item could not be stored");
    EXPECT_NE(std::find(pair.b.screen.told.begin(), pair.b.screen.told.end(), failed), pair.b.screen.told.end());
    EXPECT_EQ(readFile(dst / "small.bin"), small);
    EXPECT_EQ(sizeOr0(dst / "big.bin.part"), stored);
    EXPECT_FALSE(fs::exists(dst / "big.bin"));
    for (const auto* peer : {"Alpha", "Bravo"})
        EXPECT_EQ(outcomes(peer).at("/big.bin").substr(0, 6), "failed") << peer;
}
