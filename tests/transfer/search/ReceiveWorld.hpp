#pragma once

// A receive's world for searches over every order of its events, run through the real sessions of both
// sides: the receiver's folder is held in memory, so that each order starts from the same folder and
// the program can be stopped between any two changes it makes to it.
#include "common/FileOpertion.hpp"
#include "common/PartialMark.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Value.hpp"
#include "support/FiledOutcomes.hpp"
#include "support/SearchDepth.hpp"
#include "support/TempHome.hpp"
#include "transfer/session/BluetoothPacket.hpp"
#include "transfer/session/BluetoothUtil.hpp"
#include "transfer/search/MemoryReceiveFolder.hpp"
#include "transfer/session/TransferSession.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace receivesearch {

namespace fs = std::filesystem;
using vx::BluetoothData;
using vx::BluetoothUtil;
using vx::MemoryReceiveFolder;
using vx::TransferSession;
using vx::receive::Choice;
using Bytes = TransferSession::Bytes;

// The program stops here.
struct Killed {};

struct Screen : vx::TransferSessionDelegate {
    std::string receiveFolder(std::int32_t) override { return "/memory"; }
    // As the transfer screen does, a question left from before is void once another transfer comes.
    void transferStarted(bool receiving) override {
        if (receiving)
            asked.reset();
    }
    void transferProgress() override {}
    void sameFileQuestion(const vx::receive::SameFileQuestion& question, std::int32_t) override {
        asked = question;
        if (onAsk)
            onAsk(question);
    }
    void transferNotice(const std::string&) override {}
    void transferFinished(const std::string& words) override { finished = words; }
    std::optional<vx::receive::SameFileQuestion> asked;
    std::optional<std::string> finished;
    std::function<void(const vx::receive::SameFileQuestion&)> onAsk;
};

struct Side {
    Screen screen;
    std::deque<Bytes> wire;
    std::unique_ptr<TransferSession> session;
    void make(const std::string& own, const std::string& peer) {
        session = std::make_unique<TransferSession>(screen,
                                                    [this](const Bytes& packet) { wire.push_back(packet); });
        session->setOwnPeerID(own);
        session->setPeerName(peer);
    }
};

constexpr std::size_t kChunk = TransferSession::kChunkSize;

// What the sender's files on disk hold, by name, with their version: each order starts again from the
// same files, and a file that holds its bytes already is not written again.
using SourcesOnDisk = std::map<std::string, std::pair<std::string, int>>;

// One order of events from the start: a sender of three items (two of two chunks, one of one) and a
// receiver whose folder starts as a case says; the user answers, cancels, writes, deletes and renames;
// the disk fills or fails; the receiving program is stopped and started again; the marks kept beside
// the folder are damaged, or the folder is moved away and back; the sender's file changes; the items
// go again, up to three transfers.
class World {
public:
    struct Start {
        const char* name;
        std::map<std::string, std::string> files;
        bool marksWithFiles = true;
    };

    World(const fs::path& src, const Start& start, SourcesOnDisk* onDisk = nullptr)
        : src_(src), onDisk_(onDisk) {
        folder_ = std::make_shared<MemoryReceiveFolder::State>();
        folder_->marksWithFiles = start.marksWithFiles;
        for (const auto& [name, bytes] : start.files) {
            folder_->write(name, bytes);
            userFiles_[name] = bytes;
            userStamps_[name] = stampOf(name);
        }
        // The file a question shows is the one a choice to replace is for.
        receiver_.screen.onAsk = [this](const vx::receive::SameFileQuestion& question) {
            if (folder_->files.contains(question.name.substr(1)))
                shown_[question.name] = stampOf(question.name.substr(1));
            else
                shown_.erase(question.name);
        };
        folder_->changed = [this] {
            if (dieAfter_ > 0 && --dieAfter_ == 0)
                throw Killed{};
        };
        sources_ = {{"a.bin", pattern(kChunk + 100, 1)}, {"b.txt", "bee"}, {"c.bin", pattern(kChunk + 7, 3)}};
        for (const auto& [name, bytes] : sources_)
            writeSource(name, bytes, 1);
        BluetoothUtil::removeActionHistoryAll();
        sender_.make("A", "Bravo");
        makeReceiver();
        send();
    }

    // ---- events: false when it cannot happen now ----
    bool deliver() {
        for (auto [from, to] : {std::pair{&sender_, &receiver_}, std::pair{&receiver_, &sender_}}) {
            if (from->wire.empty())
                continue;
            const Bytes packet = std::move(from->wire.front());
            from->wire.pop_front();
            if (from == &receiver_)
                checkReply(packet);
            if (to == &receiver_) {
                try {
                    to->session->parserReceiveData(packet);
                } catch (const Killed&) {
                    kill();
                }
            } else {
                to->session->parserReceiveData(packet);
            }
            checkAnswerKept();
            over();
            return true;
        }
        return false;
    }
    bool answer(Choice choice, bool all) {
        if (!receiver_.screen.asked || !receiver_.session->isBusy())
            return false;
        const auto question = *std::exchange(receiver_.screen.asked, std::nullopt);
        const std::string item = question.name;
        chosen_[item] = choice;
        if (all) {
            forAll_ = choice;
            forAllFrom_ = item;
        }
        // A choice to replace covers the file the question showed, as it was then; so does Resume
        // where the question said the item's copy was begun to replace it. A copy begun so replaces
        // that file when a later Resume completes it, and no other.
        const auto shown = shown_.find(item);
        const bool replacing = choice == Choice::Override || choice == Choice::SizeDiffers ||
                               (choice == Choice::Resume && question.copy && question.copy->replaces &&
                                question.copy->sameVersion);
        if (replacing && shown != shown_.end())
            covered_.insert(shown->second);
        resumedWhole_ = choice == Choice::Resume && wholeHere(item);
        resumedCopy_ = choice == Choice::Resume && !resumedWhole_ ? copyOf(item.substr(1)) : 0;
        answered_ = item;
        try {
            receiver_.session->answerSameFile(valueOf(choice), all);
        } catch (const Killed&) {
            kill();
        }
        checkAnswerKept();
        over();
        return true;
    }
    bool cancel(bool here) {
        if (!receiver_.session->isBusy() || !sender_.session->isBusy() || !take(cancels_))
            return false;
        cancelled_ = true;
        (here ? receiver_ : sender_).session->cancel();
        over();
        return true;
    }
    bool failDisk(int error) {
        if (!receiver_.session->isBusy() || !take(disks_))
            return false;
        folder_->failNextAppend = error;
        return true;
    }
    // The next received mark cannot be written.
    bool failMark() {
        if (!receiver_.session->isBusy() || !take(disks_))
            return false;
        folder_->failNextMark = true;
        return true;
    }
    // The program stops after `changes` more changes to the folder, in the next packet it takes.
    bool stopAfter(int changes) {
        if (!receiver_.session->isBusy() || sender_.wire.empty() || !take(kills_))
            return false;
        dieAfter_ = changes;
        deliver();
        dieAfter_ = 0;
        return true;
    }
    // What is kept beside a folder that keeps no marks with its files is damaged (a cut, a foreign
    // first line, a line gone bad): the next transfer reads it without the marks of its `file`th
    // file, or, for 0, without any.
    bool storeDamaged(std::size_t file) {
        if (folder_->marksWithFiles || !between() || file > folder_->store.size() || folder_->store.empty() ||
            !take(stores_))
            return false;
        for (auto kept = folder_->store.begin(); kept != folder_->store.end();)
            if (file == 0 || --file == 0) {
                marksLost_.insert(kept->second.first);
                kept = folder_->store.erase(kept);
            } else {
                ++kept;
            }
        return true;
    }
    // The user moves the folder to another path, where a transfer finds none of the marks kept beside
    // it for the path it left, and then back, where those are found again and the ones kept
    // meanwhile are not.
    bool moveFolder(bool away) {
        if (folder_->marksWithFiles || !between() || folder_->away == away || (away && !take(moves_)))
            return false;
        for (const auto& [name, marks] : folder_->store)
            marksLost_.insert(marks.first);
        std::swap(folder_->store, folder_->storeElsewhere);
        folder_->away = away;
        return true;
    }
    bool userWrites(const std::string& name) {
        if (!take(users_))
            return false;
        folder_->write(name, "the user's " + name);
        userFiles_[name] = "the user's " + name;
        userStamps_[name] = stampOf(name);
        touched_.insert(name);
        return true;
    }
    // The user removes any file, their own too (it is then theirs no more).
    bool userRemoves(const std::string& name) {
        if (!folder_->files.contains(name) || !take(users_))
            return false;
        touched_.insert(name);
        userFiles_.erase(name);
        return folder_->remove(name);
    }
    bool userRenames(const std::string& name) {
        if (userFiles_.contains(name) || !folder_->files.contains(name) || !take(users_))
            return false;
        touched_.insert(name);
        touched_.insert("moved " + name);
        return folder_->rename(name, "moved " + name);
    }
    bool senderChanges(const std::string& name) {
        if (!between() || !take(changes_))
            return false;
        sources_[name] = pattern(sources_[name].size() + 1, 9);
        writeSource(name, sources_[name], 2);
        return true;
    }
    bool sendAgain() {
        if (transfers_ >= 3 || !between())
            return false;
        if (killed_) {
            killed_ = false;
            receiver_.screen.asked.reset();
            receiver_.screen.finished.reset();
            makeReceiver();
        }
        send();
        return true;
    }

    // ---- what holds ----
    const std::string& fault() const { return fault_; }
    bool done() const {
        return transfers_ >= 3 && !sender_.session->isBusy() && !receiver_.session->isBusy() &&
               sender_.wire.empty() && receiver_.wire.empty();
    }
    std::string key() const {
        std::string out;
        for (const auto& [name, file] : folder_->files) {
            out += name + "=" + std::to_string(std::hash<std::string>{}(file.bytes)) + "," +
                   std::to_string(file.modified) + "," + std::to_string(file.id);
            for (const auto& [attribute, text] : file.marks)
                out += "," + attribute + ":" + text;
            out += ";";
        }
        for (const auto* store : {&folder_->store, &folder_->storeElsewhere}) {
            for (const auto& [name, marks] : *store) {
                out += name + "#" + std::to_string(marks.first);
                for (const auto& [attribute, text] : marks.second)
                    out += "," + attribute + ":" + text;
            }
            out += "/";
        }
        for (const auto id : marksLost_)
            out += "l" + std::to_string(id);
        for (const auto* side : {&sender_, &receiver_})
            for (const auto& packet : side->wire)
                out +=
                    "|" + std::to_string(std::hash<std::string>()(std::string(packet.begin(), packet.end())));
        for (const int figure : {static_cast<int>(receiver_.session->receipt().state().index()), transfers_,
                                 int{killed_}, int{cancelled_}, cancels_, disks_, kills_, users_, changes_,
                                 stores_, moves_, int{folder_->away}, budget_, int{receiver_.session->isBusy()},
                                 int{sender_.session->isBusy()},
                                 int{receiver_.screen.asked.has_value()}, folder_->failNextAppend,
                                 int{folder_->failNextMark}, folder_->marksFailed,
                                 forAll_ ? static_cast<int>(*forAll_) : -1})
            out += "," + std::to_string(figure);
        // Where the sender is, and what the receiver asks about: with the wires empty, nothing else
        // tells one item's question from the next one's.
        out +=
            "|" + sender_.session->operationName() + "," + std::to_string(sender_.session->currentOffset());
        if (receiver_.screen.asked)
            out += "|asked " + receiver_.screen.asked->name;
        if (forAll_)
            out += "|all from " + forAllFrom_;
        out += history_;
        for (const auto& [item, name] : arrivedAt_)
            out += "|" + item + ">" + name;
        for (const auto& [name, bytes] : sources_)
            out += "|" + std::to_string(bytes.size());
        for (const auto& [id, modified] : covered_)
            out += "|c" + std::to_string(id) + "," + std::to_string(modified);
        // The choice for the item in transit still decides what may replace the user's file, and,
        // until its end is told, whether it may have come again.
        const auto* item = std::visit(
            [](const auto& state) -> const vx::receive::Item* {
                if constexpr (requires { state.item; })
                    return &state.item;
                return nullptr;
            },
            receiver_.session->receipt().state());
        if (item)
            if (const auto chose = chosen_.find("/" + item->name); chose != chosen_.end())
                out += "|" + std::to_string(static_cast<int>(chose->second));
        return out;
    }

private:
    // Made once: every order starts with the same files.
    static const std::string& pattern(std::size_t length, unsigned seed) {
        static std::map<std::pair<std::size_t, unsigned>, std::string> made;
        auto [at, fresh] = made.try_emplace({length, seed});
        if (fresh) {
            at->second.resize(length);
            for (std::size_t i = 0; i < length; ++i)
                at->second[i] = static_cast<char>((i * 131 + seed * 7 + i / 40960) & 0xff);
        }
        return at->second;
    }
    static std::int32_t valueOf(Choice choice) {
        switch (choice) {
        case Choice::Override:
            return TransferSession::kOverride;
        case Choice::SizeDiffers:
            return TransferSession::kSizeDiffers;
        case Choice::Resume:
            return TransferSession::kResume;
        case Choice::Rename:
            return TransferSession::kRename;
        case Choice::Skip:
            break;
        }
        return TransferSession::kSkip;
    }
    // No transfer under way, and nothing of one on the wire.
    bool between() const {
        return !sender_.session->isBusy() && !receiver_.session->isBusy() && sender_.wire.empty() &&
               receiver_.wire.empty();
    }
    bool take(int& used) {
        if (budget_ <= 0 || used > 0)
            return false;
        --budget_;
        ++used;
        return true;
    }
    void writeSource(const std::string& name, const std::string& bytes, int version) {
        if (onDisk_) {
            auto& held = (*onDisk_)[name];
            if (held.second == version && held.first == bytes)
                return;
            held = {bytes, version};
        }
        std::ofstream(src_ / name, std::ios::binary | std::ios::trunc) << bytes;
        fs::last_write_time(src_ / name, fs::file_time_type(std::chrono::hours(24 * 365 * 50 + version)));
    }
    void makeReceiver() {
        receiver_.make("B", "Alpha");
        receiver_.session->setFolderOpener([folder = folder_](const std::string& path) {
            return std::make_unique<MemoryReceiveFolder>(folder, path);
        });
    }
    void send() {
        ++transfers_;
        cancelled_ = false;
        touched_.clear();
        replaced_.clear();
        chosen_.clear();
        forAll_.reset();
        forAllFrom_.clear();
        std::vector<std::string> paths;
        for (const auto& [name, bytes] : sources_)
            paths.push_back((src_ / name).string());
        sender_.session->startUpload(paths, BluetoothData::kTypeFile, src_.string(), 0);
    }
    void kill() {
        // The link breaks: what the sender had not heard of ends there.
        killed_ = true;
        receiver_.session.reset();
        receiver_.session = std::make_unique<TransferSession>(receiver_.screen);
        receiver_.wire.clear();
        sender_.wire.clear();
        if (sender_.session->isBusy())
            sender_.session->stop();
        BluetoothUtil::removeActionHistoryAll();
        history_ += "k";
        // Stopped, the program says nothing more of a mark it could not write.
        marksSaid_ = folder_->marksFailed;
    }
    // Whether the item is here whole under its name or a numbered one, marked as it arrived.
    bool wholeHere(const std::string& item) const {
        const std::string name = item.substr(1);
        for (const auto& [relative, file] : folder_->files)
            if ((relative == name || isNumbered(relative, name)) && markedWhole(relative, name))
                return true;
        // Where it arrived before, still its bytes and no file of the user's, whatever marks say.
        const auto arrived = arrivedAt_.find(name);
        // Unmarked, as its user was told, it is not known for the item.
        if (arrived == arrivedAt_.end())
            return false;
        const auto file = folder_->files.find(arrived->second);
        if (file != folder_->files.end() &&
            (folder_->unmarked.contains(file->second.id) || marksLost_.contains(file->second.id)))
            return false;
        return file != folder_->files.end() && file->second.bytes == sources_.at(name) &&
               !userFiles_.contains(arrived->second);
    }
    // How much of the item a copy of it holds that began with the sender's bytes as they are now,
    // marked as the item's copy of its size; 0 for none.
    std::uint64_t copyOf(const std::string& item) const {
        MemoryReceiveFolder folder(folder_);
        std::uint64_t most = 0;
        const std::string& bytes = sources_.at(item);
        for (const auto& [relative, file] : folder_->files) {
            if (!relative.ends_with(".part") || userFiles_.contains(relative))
                continue;
            const auto mark = folder.markOf(relative, nullptr);
            if (mark && mark->total == bytes.size() && file.bytes.size() < bytes.size() &&
                bytes.starts_with(file.bytes) && (mark->target == item || isNumbered(mark->target, item)))
                most = std::max<std::uint64_t>(most, file.bytes.size());
        }
        return most;
    }
    // The file holds the item's bytes, and its marks say it is the item as it arrived.
    bool markedWhole(const std::string& relative, const std::string& item) const {
        const auto& file = folder_->files.at(relative);
        if (file.bytes != sources_.at(item) || userFiles_.contains(relative))
            return false;
        MemoryReceiveFolder folder(folder_);
        const auto mark = folder.receivedMarkOf(relative);
        const auto partial = folder.markOf(relative, nullptr);
        return (mark && mark->size == file.bytes.size() && mark->modified == file.modified) ||
               (partial && partial->total == file.bytes.size());
    }
    static bool isNumbered(const std::string& candidate, const std::string& own) {
        const auto dot = own.rfind('.');
        const std::string stem = own.substr(0, dot), suffix = own.substr(dot);
        return candidate.starts_with(stem + " ") && candidate.ends_with(suffix) &&
               candidate.size() > stem.size() + 1 + suffix.size();
    }
    // Resume for an item that is here whole brings none of it again.
    void checkAnswerKept() {
        if (answered_.empty())
            return;
        const std::string item = std::exchange(answered_, {});
        if ((!resumedWhole_ && resumedCopy_ == 0) || receiver_.wire.empty())
            return;
        const std::string reply(receiver_.wire.back().begin(), receiver_.wire.back().end());
        if (resumedWhole_ && reply.find("already-here") == std::string::npos)
            fault_ = "Resume receives again " + item + ", here whole";
        const auto parsed = vx::BluetoothPacket::parserReceiveData(receiver_.wire.back());
        if (resumedCopy_ > 0 && parsed && parsed->record->transferResult == TransferSession::kSameFile &&
            parsed->record->end < resumedCopy_)
            fault_ = "Resume brings again what the copy of " + item + " holds";
    }
    // Resume in effect for an item (chosen for it, or for all before it came) never brings it again
    // where it is here whole under another name it got, its own name free or not.
    void checkReply(const Bytes& packet) {
        // Read only while Resume is chosen at all: most replies carry no end of an item.
        if (forAll_ != Choice::Resume && std::none_of(chosen_.begin(), chosen_.end(), [](const auto& each) {
                return each.second == Choice::Resume;
            }))
            return;
        const auto parsed = vx::BluetoothPacket::parserReceiveData(packet);
        if (!parsed || parsed->record->transferResult != TransferSession::kItemDone)
            return;
        const std::string& said = parsed->record->outcome;
        const auto space = said.find(' ');
        const std::string ending = said.substr(0, space), item = parsed->record->filepath.substr(1);
        if ((ending != "arrived" && ending != "arrived-as" && ending != "replaced") ||
            !sources_.contains(item))
            return;
        const std::string name = space == std::string::npos ? item : said.substr(space + 1);
        // Items go in the order of their names: one before the item a choice for all was made at came
        // before it.
        const auto chose = chosen_.find("/" + item);
        const auto forAll = "/" + item >= forAllFrom_ ? forAll_ : std::nullopt;
        if ((chose != chosen_.end() ? std::optional(chose->second) : forAll) != Choice::Resume)
            return;
        for (const auto& [relative, file] : folder_->files)
            if (relative != name && (relative == item || isNumbered(relative, item)) &&
                markedWhole(relative, item))
                fault_ = "Resume brought " + item + " again as " + name + " beside " + relative;
    }
    // Whether `relative` is a name a copy of `item` is made under: the item's own name or a numbered
    // one, and ".part" (after what else the session adds).
    static bool isCopyName(const std::string& relative, const std::string& item) {
        if (!relative.ends_with(".part"))
            return false;
        if (relative.starts_with(item + "."))
            return true;
        const auto dot = item.rfind('.');
        const std::string stem = item.substr(0, dot), suffix = item.substr(dot);
        std::size_t at = stem.size() + 1;
        while (at < relative.size() && relative[at] >= '0' && relative[at] <= '9')
            ++at;
        return relative.starts_with(stem + " ") && at > stem.size() + 1 &&
               relative.compare(at, suffix.size() + 1, suffix + ".") == 0;
    }
    void over() {
        // An event fed to the machine out of turn is the executor's fault, though the program only
        // logs it.
        for (const auto* side : {&sender_, &receiver_})
            if (side->session->refusals() > 0) {
                fault_ = "the receipt refused " + side->session->lastRefusal();
                return;
            }
        checkFolder();
        if (!fault_.empty())
            return;
        // Every transfer ends: with no packet on its way and no question open, neither side waits.
        const bool waiting = sender_.session->isBusy() || receiver_.session->isBusy();
        const bool asking = receiver_.screen.asked && receiver_.session->isBusy();
        if (waiting && !asking && sender_.wire.empty() && receiver_.wire.empty()) {
            fault_ = std::string("the transfer stalls: ") + (sender_.session->isBusy() ? "the sender" : "") +
                     (sender_.session->isBusy() && receiver_.session->isBusy() ? " and " : "") +
                     (receiver_.session->isBusy() ? "the receiver" : "") + " waits for nothing";
            return;
        }
        if (waiting || !sender_.wire.empty() || !receiver_.wire.empty())
            return;
        if (killed_ || history_.ends_with("e" + std::to_string(transfers_)))
            return;
        history_ += "e" + std::to_string(transfers_);
        const auto theirs = vx::tests::filedOutcomes("Bravo"), ours = vx::tests::filedOutcomes("Alpha");
        BluetoothUtil::removeActionHistoryAll();
        for (const auto& [name, bytes] : sources_) {
            const std::string path = "/" + name;
            const auto told = theirs.find(path);
            if (told == theirs.end() || told->second.find(" | ") != std::string::npos) {
                fault_ = "the sender filed " + path +
                         (told == theirs.end() ? " not once" : " twice: " + told->second);
                return;
            }
            const auto here = ours.find(path);
            // Each item has its one outcome on this side too, but where a cancel ended it.
            if (!cancelled_ && (here == ours.end() || here->second.find(" | ") != std::string::npos)) {
                fault_ = "the receiver filed " + path +
                         (here == ours.end() ? " not once" : " twice: " + here->second);
                return;
            }
            // The sender's cancel and the receiver's answer about the item may cross on the wire: the
            // sender then files the item it sent as cancelled, whatever became of it.
            const bool crossed = cancelled_ && told->second.starts_with("cancelled");
            if (here != ours.end() && here->second != told->second && !crossed) {
                fault_ = "the sides tell " + path + " apart: " + here->second + " / " + told->second;
                return;
            }
            checkOutcome(name, here != ours.end() ? here->second : told->second);
        }
        // Each item came in this transfer: an empty copy of it left unmarked, under any name a copy of
        // it is made under, is taken up by now.
        MemoryReceiveFolder folder(folder_);
        for (const auto& [relative, file] : folder_->files)
            for (const auto& [name, bytes] : sources_)
                if (!cancelled_ && isCopyName(relative, name) && file.bytes.empty() &&
                    !userFiles_.contains(relative) && !folder.markOf(relative, nullptr))
                    fault_ = "a copy nothing takes up: " + relative;
        // The receiver's end says besides which items it could not mark received, and only those.
        const std::string theirWords = sender_.screen.finished.value_or("-"),
                          ourWords = receiver_.screen.finished.value_or("-");
        const std::string unmarked = ", but the mark that tells it arrived could not be kept";
        const bool saidUnmarked = ourWords.find(unmarked) != std::string::npos;
        if (!cancelled_ && ourWords != theirWords &&
            !(saidUnmarked && ourWords.starts_with(theirWords + "\n") &&
              ourWords.substr(theirWords.size()).find(unmarked) != std::string::npos))
            fault_ = "the summaries differ: " + theirWords + " / " + ourWords;
        if (folder_->marksFailed > marksSaid_ && !saidUnmarked && !cancelled_)
            fault_ = "a received mark failed unsaid";
        marksSaid_ = folder_->marksFailed;
    }
    void checkOutcome(const std::string& item, const std::string& line) {
        const auto space = line.find(' ');
        const std::string ending = line.substr(0, space);
        const std::string name = space == std::string::npos ? std::string() : line.substr(space + 1);
        const bool arrived = ending == "arrived" || ending == "arrived-as" || ending == "replaced";
        if ((arrived || ending == "already-here") && !touched_.contains(name)) {
            const auto file = folder_->files.find(name);
            if (file == folder_->files.end() || file->second.bytes != sources_.at(item))
                fault_ = item + " said " + line + " without its bytes there";
            else if (arrived)
                arrivedAt_[item] = name;
        }
        if (replaced_.contains(name) && ending != "replaced")
            fault_ = item + " took the place of the user's " + name + " and said " + line;
        const auto chose = chosen_.find("/" + item);
        if (chose != chosen_.end() && chose->second == Choice::Skip && ending != "skipped" &&
            ending != "cancelled")
            fault_ = item + " was skipped as its user chose and said " + line;
    }
    void checkFolder() {
        // No file of the user's replaced but by a choice that says so for it.
        for (auto user = userFiles_.begin(); user != userFiles_.end();) {
            const auto& [name, bytes] = *user;
            const auto file = folder_->files.find(name);
            if (bytes.empty() || (file != folder_->files.end() && file->second.bytes == bytes)) {
                ++user;
                continue;
            }
            // Only the very file a choice was made for: not one written or put there since, in this
            // transfer or a later one.
            if (!covered_.contains(userStamps_[name])) {
                fault_ = "the user's " + name + " replaced";
                return;
            }
            // Replaced as chosen: the file there is the item's now.
            replaced_.insert(name);
            user = userFiles_.erase(user);
        }
        // No copy left that a later resume would not take up. A stop between making a copy and
        // marking it leaves it empty and unmarked: the item's next offer takes it up (see over()).
        if (receiver_.session->isBusy())
            return;
        MemoryReceiveFolder folder(folder_);
        std::map<std::string, int> copies;
        for (const auto& [name, file] : folder_->files) {
            if (!name.ends_with(".part") || userFiles_.contains(name))
                continue;
            const auto mark = folder.markOf(name, nullptr);
            // A copy whose mark the store lost, or kept at the path the folder left, is nobody's to
            // take up: no more than a file of the user's.
            if (!mark && !file.bytes.empty() && !marksLost_.contains(file.id)) {
                fault_ = "a copy nothing takes up: " + name;
                return;
            }
            if (!mark)
                continue;
            if (++copies[mark->item] > 1) {
                fault_ = "two copies of one item: " + name;
                return;
            }
        }
    }

    fs::path src_;
    SourcesOnDisk* onDisk_;
    std::shared_ptr<MemoryReceiveFolder::State> folder_;
    std::map<std::string, std::string> sources_;
    std::map<std::string, std::string> userFiles_;
    Side sender_, receiver_;
    int transfers_ = 0;
    bool killed_ = false;
    bool cancelled_ = false;
    int dieAfter_ = 0;
    int cancels_ = 0, disks_ = 0, kills_ = 0, users_ = 0, changes_ = 0, stores_ = 0, moves_ = 0;
    // The files whose marks the store lost, or kept for the path the folder was at.
    std::set<std::uint64_t> marksLost_;
    // Received marks that failed, as far as the transfers that ended said them.
    int marksSaid_ = 0;
    std::map<std::string, Choice> chosen_;
    // A file of the folder as a question may show it: which file, and its time.
    using Stamp = std::pair<std::uint64_t, std::int64_t>;
    Stamp stampOf(const std::string& name) const {
        const auto& file = folder_->files.at(name);
        return {file.id, file.modified};
    }
    // The files the questions showed, by item, and the ones a choice to replace was made for.
    std::map<std::string, Stamp> shown_;
    std::set<Stamp> covered_;
    std::map<std::string, Stamp> userStamps_;
    // Names the user changed during this transfer.
    std::set<std::string> touched_;
    // Names where a file of the user's was replaced during this transfer, as chosen.
    std::set<std::string> replaced_;
    // Where each item arrived whole last.
    std::map<std::string, std::string> arrivedAt_;
    // How much Resume should go on from, for the item just answered.
    std::uint64_t resumedCopy_ = 0;
    std::optional<Choice> forAll_;
    // The item whose question the choice for all was made at.
    std::string forAllFrom_;
    std::string answered_;
    bool resumedWhole_ = false;
    std::string history_;
    std::string fault_;

public:
    int budget_ = 0;
};
// Every event that can happen next, by name.
inline std::vector<std::pair<std::string, std::function<bool(World&)>>> events() {
    std::vector<std::pair<std::string, std::function<bool(World&)>>> all{
        {"packet", [](World& w) { return w.deliver(); }},
        {"send again", [](World& w) { return w.sendAgain(); }},
        {"cancel here", [](World& w) { return w.cancel(true); }},
        {"cancel there", [](World& w) { return w.cancel(false); }},
        {"disk full", [](World& w) { return w.failDisk(ENOSPC); }},
        {"I/O error", [](World& w) { return w.failDisk(EIO); }},
        {"mark fails", [](World& w) { return w.failMark(); }},
    };
    for (const auto choice :
         {Choice::Override, Choice::SizeDiffers, Choice::Resume, Choice::Rename, Choice::Skip})
        all.emplace_back("answer " + std::to_string(static_cast<int>(choice)),
                         [=](World& w) { return w.answer(choice, false); });
    all.emplace_back("answer Resume for all", [](World& w) { return w.answer(Choice::Resume, true); });
    for (int changes = 1; changes <= 3; ++changes)
        all.emplace_back("stop after " + std::to_string(changes) + " changes",
                         [=](World& w) { return w.stopAfter(changes); });
    for (const std::string name : {"a.bin", "b.txt", "a 2.bin"}) {
        all.emplace_back("user writes " + name, [=](World& w) { return w.userWrites(name); });
        all.emplace_back("user removes " + name, [=](World& w) { return w.userRemoves(name); });
        all.emplace_back("user renames " + name, [=](World& w) { return w.userRenames(name); });
    }
    for (const std::string name : {"a.bin", "c.bin"})
        all.emplace_back("sender changes " + name, [=](World& w) { return w.senderChanges(name); });
    all.emplace_back("store damaged", [](World& w) { return w.storeDamaged(0); });
    for (std::size_t file = 1; file <= 3; ++file)
        all.emplace_back("store loses file " + std::to_string(file),
                         [=](World& w) { return w.storeDamaged(file); });
    all.emplace_back("folder moved away", [](World& w) { return w.moveFolder(true); });
    all.emplace_back("folder moved back", [](World& w) { return w.moveFolder(false); });
    return all;
}

struct Search {
    fs::path src;
    World::Start start;
    int budget = 1;
    std::size_t depth = 14;
    // Each world reached, with the fewest events it took: reached again in fewer, it is searched
    // again, as the events left may reach further.
    std::unordered_map<std::size_t, std::size_t> seen;
    std::vector<std::size_t> path;
    std::string failure;
    std::vector<std::string> failedPath;
    std::size_t ends = 0;
    std::vector<std::pair<std::string, std::function<bool(World&)>>> all = events();
    SourcesOnDisk onDisk;

    // Searches with these events alone.
    void keepOnly(const std::set<std::string>& names) {
        std::erase_if(all, [&](const auto& event) { return !names.contains(event.first); });
    }

    // The world reached by the events of `steps`, replayed from the start.
    std::unique_ptr<World> replay(const std::vector<std::size_t>& steps) {
        auto world = std::make_unique<World>(src, start, &onDisk);
        world->budget_ = budget;
        for (const auto step : steps)
            all[step].second(*world);
        return world;
    }
    // An event that cannot happen leaves the world as it was: the next one is tried on it, and the
    // world is replayed only after one that happened.
    void explore(std::unique_ptr<World> world) {
        if (!world->fault().empty()) {
            failure = world->fault();
            for (const auto step : path)
                failedPath.push_back(all[step].first);
            return;
        }
        const auto [at, fresh] = seen.try_emplace(std::hash<std::string>{}(world->key()), path.size());
        if (!fresh) {
            if (at->second <= path.size())
                return;
            at->second = path.size();
        }
        if (world->done() || path.size() >= depth) {
            ++ends;
            return;
        }
        for (std::size_t event = 0; event < all.size() && failure.empty(); ++event) {
            if (!world)
                world = replay(path);
            if (!all[event].second(*world))
                continue;
            path.push_back(event);
            explore(std::move(world));
            path.pop_back();
        }
    }
};

// Where the sender's files are (see SearchHome), once the search's home is in use.
inline std::string sourceFolder() {
    return (vx::platform::foundation::ApplicationHome::documents() / "src").string();
}

// The folders every search of a receive starts from: no fault has a folder of its own.
inline std::vector<World::Start> generalStarts() {
    return {
        {"an empty folder", {}, true},
        {"the user's files: one empty, one as long as an item",
         {{"a.bin", ""}, {"c.bin", std::string(kChunk + 7, 'u')}},
         true},
        {"a folder that keeps no marks with its files, a file of the user's", {{"b.txt", "user"}}, false},
        // Names the session gives items, taken by the user's files: a numbered one, and the copy
        // names of an item (the second of which names the sender's item as the receiver knows it).
        {"the user's files under an item's numbered and copy names",
         {{"a.bin", "u"},
          {"a 2.bin", "u2"},
          {"c.bin.part", "u"},
          {"c.bin." +
               vx::PartialMark::identity("name Alpha", vx::FileOpertion::getDocumentRelativePath(sourceFolder()),
                                         "/c.bin", "c.bin")
                   .substr(0, 16) +
               ".part",
           "u2"}},
         true},
    };
}

// How many events one order holds at most (a transfer of the three items is 11 packets). Past 30 an
// order may hold two disturbances, not one.
inline int generalSearchDepth() {
    return vx::test::searchDepth(22, 11);
}

// The home of a search's programs: their histories, written at each transfer's end, many thousand times,
// are kept in memory.
class SearchHome : public ::testing::Test {
protected:
    void SetUp() override {
        historyDisk_ = ::mount("tmpfs", home_.root().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") == 0;
        std::string error;
        vx::platform::foundation::ApplicationHome::use(home_.root(), &error);
        // Where it would find them otherwise, looked up once: the sessions ask for a text of theirs at
        // each step, and the lookup reads the program's own path each time.
        vx::platform::foundation::ApplicationHome::setResources(fs::path(VX_SOURCE_DIR) / "resources");
        fs::create_directories(src_);
        BluetoothUtil::ActionSystemDirectory();
    }
    void TearDown() override {
        if (historyDisk_)
            ::umount2(home_.root().c_str(), MNT_DETACH);
    }
    vx::tests::TempHome home_;
    fs::path src_ = home_.documents() / "src";
    bool historyDisk_ = false;
};

} // namespace receivesearch
