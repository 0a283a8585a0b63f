#include "transfer/session/TransferSession.hpp"

#include "common/DataUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FreeName.hpp"
#include "common/ItemNameProblem.hpp"
#include "common/PartialMark.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/ShownText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/foundation/WellFormedUtf8.hpp"
#include "platform/peer/PeerSession.hpp"
#include "transfer/session/BluetoothPacket.hpp"
#include "transfer/session/BluetoothUtil.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

namespace vx {

namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::foundation::LogLevel;
using platform::foundation::Value;

namespace {

constexpr std::string_view kPrivateFolder = "System";

// Asked for every item sent: the name after the last slash, without parsing a path object.
std::string sessionFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name from disk as the peer and the history read it: Linux keeps names as bytes, text is UTF-8.
std::string wireName(const std::string& name) {
    return platform::foundation::wellFormedUtf8(name);
}

std::string sessionParentOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string sessionJoined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The last name of `relative` with `suffix` added, the name cut (between characters) where both
// together would be too long for the file system.
std::string fittedName(const std::string& relative, const std::string& suffix) {
    constexpr std::size_t kMaxNameBytes = 255;
    const auto slash = relative.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t end = relative.size();
    if (end - nameStart + suffix.size() > kMaxNameBytes) {
        end = nameStart + kMaxNameBytes - std::min(suffix.size(), kMaxNameBytes);
        while (end > nameStart && (static_cast<unsigned char>(relative[end]) & 0xC0) == 0x80)
            --end;
    }
    return relative.substr(0, end) + suffix;
}

// Where the partial copy of an item received as `relative` is kept until it is whole: beside it,
// under its name and ".part" when that is free, else under one that the item's identity makes its
// own (two long names cut to one, or a file of the user's holding the first).
std::array<std::string, 2> partialNames(const std::string& relative, const std::string& item) {
    return {fittedName(relative, ".part"), fittedName(relative, "." + item.substr(0, 16) + ".part")};
}

// Where both of those are the user's: names the identity still makes the item's own, so that a copy
// the program stopped between making and marking is known by its name when the item comes again.
constexpr int kLastResortNames = 16;
std::string lastResortName(const std::string& relative, const std::string& item, int number) {
    return fittedName(relative, "." + item.substr(0, 16) + "-" + std::to_string(number) + ".part");
}

bool isItemKind(std::int32_t type) {
    return type == BluetoothData::kTypeFile || type == BluetoothData::kTypePhoto ||
           type == BluetoothData::kTypeContact;
}

// A file's time in the user's words ("Dec 15, 2026, 11:54 PM").
std::string dateInWords(std::int64_t nanoseconds) {
    static const auto formatter =
        platform::foundation::DateFormatter::withStyles(platform::foundation::DateFormatter::Style::Medium,
                                                        platform::foundation::DateFormatter::Style::Short);
    return formatter.stringFromDate(Value::Date(
        std::chrono::duration_cast<Value::Date::duration>(std::chrono::nanoseconds(nanoseconds))));
}

// "50.00M, Dec 14, 2026, 10:00 AM"; the size alone when the time is not known.
std::string sizeAndDate(std::uint64_t size, std::int64_t modified) {
    return modified == 0 ? sizeInWords(size) : sizeInWords(size) + ", " + dateInWords(modified);
}

// The sheet's answer as the receipt takes it: the values never offered are handled as Override.
receive::Choice choiceOf(std::int32_t value) {
    switch (value) {
    case TransferSession::kSizeDiffers:
        return receive::Choice::SizeDiffers;
    case TransferSession::kResume:
        return receive::Choice::Resume;
    case TransferSession::kRename:
        return receive::Choice::Rename;
    case TransferSession::kSkip:
        return receive::Choice::Skip;
    default:
        return receive::Choice::Override;
    }
}

// An outcome as a reply carries it ("oc"), and back; a reply without one ends as its result says.
std::string outcomeText(const receive::Outcome& outcome) {
    std::string text(receive::endingToken(outcome.ending));
    if (outcome.ending == receive::Ending::ArrivedAs || outcome.ending == receive::Ending::AlreadyHere)
        text += " " + sessionFileName(outcome.name);
    return text;
}

receive::Outcome outcomeOfText(const std::string& text, receive::Ending otherwise) {
    const auto space = text.find(' ');
    const auto ending = receive::endingOfToken(std::string_view(text).substr(0, space));
    if (!ending || *ending == receive::Ending::Cancelled || *ending == receive::Ending::Failed)
        return {otherwise, {}, {}};
    return {*ending, space == std::string::npos ? std::string() : text.substr(space + 1), {}};
}

} // namespace

TransferSession::TransferSession(TransferSessionDelegate& delegate, PacketSink send)
    : delegate_(delegate), send_(std::move(send)) {}

TransferSession::~TransferSession() {
    unbind();
}

void TransferSession::bind(std::shared_ptr<platform::peer::PeerSession> link, std::string peerID) {
    VX_ASSERT_MAIN_THREAD();
    unbind();
    if (!link)
        return;
    link_ = std::move(link);
    linkPeer_ = std::move(peerID);
    ownPeerID_ = link_->peerID();
    link_->setDataReceiveHandler([this](const platform::peer::Bytes& data, const std::string& from,
                                        platform::peer::PeerSession& on) { receive(data, from, on); });
}

void TransferSession::unbind() {
    if (!link_)
        return;
    link_->setDataReceiveHandler(nullptr);
    link_.reset();
    linkPeer_.clear();
    ownPeerID_.clear();
}

void TransferSession::receive(std::span<const std::uint8_t> data, const std::string& peerID,
                              const platform::peer::PeerSession& link) {
    if (isCancelSending_ || &link != link_.get() || peerID != linkPeer_)
        return;
    parserReceiveData(data);
}

void TransferSession::sendDataToPeers(const Bytes& packet) {
    if (link_)
        link_->sendDataToAllPeers(packet, platform::peer::SendDataMode::Reliable);
    else if (send_)
        send_(packet);
}

std::uint64_t TransferSession::shownStep() const {
    return totalBytes_ == 0 ? 0 : (currentOffset_ * 2000 / totalBytes_ + 1) / 2;
}

void TransferSession::tellProgress() {
    // Most packets of a large transfer move no figure a person could see change.
    if (progressPosted_ || (shownStep() == toldStep_ && operationName_ == toldName_))
        return;
    progressPosted_ = true;
    platform::foundation::MainLoop::main().post(
        [this, alive = std::weak_ptr<bool>(alive_), transfer = transfer_] {
            if (!alive.lock() || transfer != transfer_)
                return;
            progressPosted_ = false;
            toldStep_ = shownStep();
            toldName_ = operationName_;
            delegate_.transferProgress();
        },
        "transfer progress");
}

void TransferSession::sendStatusData(std::int32_t code, std::int32_t transType) {
    BluetoothData record;
    record.transferType = transType;
    record.transferResult = code;
    if (auto packet = BluetoothPacket::genreateCustomData(&record))
        sendDataToPeers(*packet);
}

void TransferSession::sendCancelData(bool disconnecting) {
    BluetoothData record;
    record.transferType = blueType_;
    record.transferResult = kCancel;
    if (disconnecting)
        record.otherName = std::string(kDisconnectToken);
    if (auto packet = BluetoothPacket::genreateCustomData(&record))
        sendDataToPeers(*packet);
    isSendCancelData_ = true;
}

void TransferSession::finish(const std::string& words) {
    // Filed before the end is told, so that its words can say when no history of it was kept.
    if (saveHistory()) {
        delegate_.transferFinished(words);
    } else {
        const auto lost = localizedString("HistoryNotKept");
        delegate_.transferFinished(words.empty() ? lost : words + "\n" + lost);
    }
    stop();
}

// ---- sending ----

void TransferSession::prepare(std::int32_t type, std::uint64_t total, std::string operation) {
    isCancelSending_ = false;
    blueType_ = type;
    currentOffset_ = 0;
    totalBytes_ = total;
    operationName_ = std::move(operation);
}

void TransferSession::startUpload(const std::vector<std::string>& paths, std::int32_t type,
                                  const std::string& parent, std::uint64_t total,
                                  std::vector<std::string> ownTemporary) {
    VX_ASSERT_MAIN_THREAD();
    blueType_ = type;
    isSending_ = true;
    sendFiles_ = std::deque<std::string>(paths.begin(), paths.end());
    parentPath_ = parent;
    parentRelative_ = wireName(FileOpertion::getDocumentRelativePath(parentPath_));
    ownTemporary_ = std::move(ownTemporary);
    totalBytes_ = total;
    currentOffset_ = 0;
    historyList_.clear();
    endings_.clear();
    arrivedAs_.clear();
    unmarked_.clear();
    sendBluetoothData_.reset();
    receiveBluetoothData_.reset();
    isSendCancelData_ = false;
    underWay_.emplace();
    delegate_.transferStarted(false);
    sendSingleItem(true);
}

bool TransferSession::isCanSendFile() const {
    return sendFiles_ && !sendFiles_->empty() && !ownPeerID_.empty();
}

void TransferSession::sendSingleItem(bool isStart) {
    while (isCanSendFile() && !isCancelSending_) {
        const std::string item = sendFiles_->front();
        operationName_ = sessionFileName(item);
        // The file being sent is held open from its first chunk to its end; its size is taken once,
        // when it is opened.
        if (sendFile_ && sendFile_->path() != item)
            sendFile_.reset();
        bool isDir = false;
        if (!sendFile_) {
            // Most items are plain files: opened straight away (or while the peer stored the item
            // before). Only what is not one is looked at.
            if (nextFile_ && nextFile_->path() == item && nextFile_->unchangedSinceOpened())
                sendFile_ = std::move(nextFile_);
            else
                sendFile_ = sendFolder_.open(item);
            nextFile_.reset();
            if (!sendFile_) {
                std::error_code ec;
                isDir = fs::is_directory(fs::symlink_status(item, ec));
                if (!isDir) {
                    sendFiles_->pop_front();
                    continue;
                }
            }
        }
        auto record = std::make_shared<BluetoothData>();
        record->transferType = blueType_;
        record->all = totalBytes_;
        if (blueType_ == BluetoothData::kTypePhoto || blueType_ == BluetoothData::kTypeContact) {
            record->filepath = wireName(sessionFileName(item));
        } else {
            record->relativePath = parentRelative_;
            record->filepath = wireName(FileOpertion::getRelativePath(item, parentPath_));
        }
        record->peerid = ownPeerID_;
        record->uniqueid = std::to_string(++uniqueNumer_);
        record->isDir = isDir;
        if (!record->isDir) {
            record->total = sendFile_->size();
            record->modified = sendFile_->modified();
            const auto& reply = receiveBluetoothData_;
            if (reply && sendBluetoothData_ && reply->uniqueid == sendBluetoothData_->uniqueid) {
                // A same-file answer asks for the item again from its end, also when that is the
                // item's end: an empty file chosen to override or renamed is sent again, empty.
                const bool askedAgain = reply->transferResult == kSameFile && reply->end == record->total;
                if (reply->end >= record->total && !askedAgain) {
                    sendFiles_->pop_front();
                    continue;
                }
                record->start = reply->end;
                record->otherName = reply->otherName;
            }
            record->end = std::min<std::uint64_t>(record->start + kChunkSize, record->total);
        }
        if (isStart)
            record->transferResult = kStart;
        sendBluetoothData_ = record;
        std::optional<Bytes> folderPacket;
        const Bytes* packet = nullptr;
        if (record->isDir) {
            folderPacket = BluetoothPacket::genreateCustomData(record.get());
            packet = folderPacket ? &*folderPacket : nullptr;
        } else if (sendFile_->chunk(record->start, static_cast<std::size_t>(record->end - record->start),
                                    packet_)) {
            // A short read: the file shrank while it was sent. The item ends with what was there, and
            // the record says so, so that the peer takes the chunk and completes the item.
            const auto got = static_cast<std::uint64_t>(DataUtil::readInt(packet_, 0));
            if (got < record->end - record->start) {
                record->end = record->start + got;
                record->total = record->end;
            }
            record->appendXmlData(packet_);
            packet = &packet_;
        }
        const bool last = record->isDir || record->end == record->total;
        if (packet) {
            bytesSent_ += record->end - record->start;
            sendDataToPeers(*packet);
            // While the peer handles the packet: the item's next chunk is read, or the next item
            // opened and its first chunk read, so that the answer is followed at once.
            if (last)
                readNextItemAhead();
            else if (sendFile_)
                sendFile_->readAhead(record->end, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      kChunkSize, record->total - record->end)));
            tellProgress();
            return;
        }
        if (last)
            sendFile_.reset();
        sendFiles_->pop_front();
    }
    if (isCancelSending_) {
        finish({});
        return;
    }
    const bool complete = sendFiles_.has_value();
    sendStatusData(complete ? kAllSent : kCancel, blueType_);
    finish(complete ? completeWords() : std::string());
}

void TransferSession::readNextItemAhead() {
    sendFile_.reset();
    nextFile_.reset();
    if (!sendFiles_ || sendFiles_->size() < 2 || isCancelSending_)
        return;
    // Opened as sendSingleItem would open it; what is no plain file is left to it.
    nextFile_ = sendFolder_.open((*sendFiles_)[1]);
    if (nextFile_)
        nextFile_->readFirstAhead(
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, nextFile_->size())));
}

void TransferSession::handleReply(const BluetoothData::Ptr& reply) {
    const std::int32_t result = reply->transferResult;
    if (result == kCancel || result == kExit) {
        if (!isBusy())
            return;
        if (result != kCancel) {
            finish(peerName_ + " " + localizedString("Exit"));
            return;
        }
        const bool disconnected = reply->otherName == kDisconnectToken;
        fileCancelledItem(disconnected);
        finish(cancelledByPeerWords(disconnected));
        return;
    }
    // A reply counts only while sending, and only for the message just sent.
    if (!isSending_ || !sendBluetoothData_ || reply->uniqueid != sendBluetoothData_->uniqueid)
        return;
    receiveBluetoothData_ = reply;
    if (reply->num > 0) {
        currentOffset_ += static_cast<std::uint64_t>(reply->num);
        tellProgress();
    }
    if (result == kItemDone || result == kNotSent) {
        if (result == kItemDone) {
            // An older peer says nothing of how the item ended: it was stored.
            auto outcome = outcomeOfText(reply->outcome, receive::Ending::Arrived);
            // A name that is no UTF-8 here went as Unicode reads it, and arrived under that name.
            if (outcome.ending == receive::Ending::Arrived && sendFiles_ && !sendFiles_->empty() &&
                sessionFileName(sendFiles_->front()) != sessionFileName(reply->filepath))
                outcome = {receive::Ending::ArrivedAs, reply->filepath, {}};
            const bool stored = outcome.ending != receive::Ending::Skipped;
            addHistory(*reply, stored, stored ? std::string() : outcomeInWords(outcome),
                       reply->isDir ? std::nullopt : std::optional(outcome));
        } else {
            auto failed = *sendBluetoothData_;
            failed.transferResult = kNotSent;
            const auto words = itemFailureThere(itemFailureOfToken(reply->otherName));
            addHistory(failed, false, words, receive::Outcome{receive::Ending::Failed, {}, words});
        }
        receiveBluetoothData_.reset();
        if (sendFiles_ && !sendFiles_->empty())
            sendFiles_->pop_front();
    }
    if (result == kNotSent) {
        const auto failure = itemFailureOfToken(reply->otherName);
        if (failure == ItemFailure::NoSpace || failure == ItemFailure::TooLarge ||
            failure == ItemFailure::Write)
            delegate_.transferNotice(peerName_ + ": " + itemFailureThere(failure));
    }
    sendSingleItem(false);
}

// ---- receiving ----

void TransferSession::parserReceiveData(std::span<const std::uint8_t> data) {
    VX_ASSERT_MAIN_THREAD();
    auto parsed = BluetoothPacket::parserReceiveData(data);
    if (!parsed) {
        answerDamagedItem(data);
        return;
    }
    const auto record = parsed->record;
    // The peer's user disconnected with nothing under way: said as a cancelled transfer says it.
    if (!isBusy() && record->transferResult == kCancel && record->otherName == kDisconnectToken) {
        delegate_.transferFinished(peerDisconnectedWords());
        return;
    }
    if (record->transferType == BluetoothData::kTypeReply) {
        handleReply(record);
        return;
    }
    if (!isItemKind(record->transferType))
        return;
    const auto held = receiveBluetoothData_;
    const bool sameItem = held && isReceiving_ && held->peerid == record->peerid &&
                          held->filepath == record->filepath && held->otherName == record->otherName;
    switch (record->transferResult) {
    case kStart:
        if (isSending_)
            return;
        receiveBluetoothData_ = record;
        startReceiveData(record->transferType, *record);
        if (!isReceiving_)
            return;
        break;
    case kAllSent:
    case kCancel:
    case kExit:
        if (!isReceiving_)
            return;
        if (record->transferResult == kCancel) {
            const bool disconnected = record->otherName == kDisconnectToken;
            fileCancelledItem(disconnected);
            FileOpertion::removeSystemTempDirectory();
            finish(cancelledByPeerWords(disconnected));
            return;
        }
        finish(record->transferResult == kAllSent ? completeWords()
                                                  : peerName_ + " " + localizedString("Exit"));
        return;
    default:
        // Data without an open transfer, or of another kind than its first message said.
        if (!isReceiving_ || receiveParentpath_.empty() || record->transferType != receiveKind_)
            return;
        receiveBluetoothData_ = record;
        break;
    }
    receiveItem(record, parsed->fileBytes, sameItem);
    tellMarksNotKept();
}

void TransferSession::answerDamagedItem(std::span<const std::uint8_t> data) {
    // The sender waits for an answer to each item: one whose name XML cannot carry fails.
    const auto damaged = BluetoothPacket::parserDamagedData(data);
    if (!damaged)
        return;
    const auto record = damaged->record;
    if (!isItemKind(record->transferType))
        return;
    if (record->transferResult == kStart) {
        if (isSending_)
            return;
        receiveBluetoothData_ = record;
        startReceiveData(record->transferType, *record);
    }
    if (!isReceiving_ || record->transferType != receiveKind_ || record->transferResult == kAllSent ||
        record->transferResult == kCancel || record->transferResult == kExit)
        return;
    skipItem(*record, ItemFailure::Name, localizedString(kControlCharacterProblem));
}

void TransferSession::startReceiveData(std::int32_t kind, const BluetoothData& first) {
    isCancelSending_ = false;
    isSendCancelData_ = false;
    blueType_ = BluetoothData::kTypeReply;
    currentOffset_ = 0;
    totalBytes_ = first.all;
    operationName_ = localizedString("Receiving");
    receiveKind_ = kind;
    receiveParentpath_ = delegate_.receiveFolder(kind);
    receiveFolder_ =
        folderOpener_ ? folderOpener_(receiveParentpath_) : ReceiveFolder::open(receiveParentpath_);
    privateTop_.clear();
    if (receiveFolder_) {
        // The browser may show any folder; the app's own stays out of reach of a peer.
        std::error_code ec;
        const auto documents = fs::weakly_canonical(FileOpertion::applicationDocumentsDirectory(), ec);
        const auto folder = fs::weakly_canonical(receiveParentpath_, ec);
        const auto system = documents / kPrivateFolder;
        const auto below = folder.lexically_relative(system);
        if (!below.empty() && *below.begin() != "..") {
            platform::foundation::log(LogLevel::Warning, "transfer: will not receive into the System folder");
            receiveFolder_.reset();
        } else if (folder == documents) {
            privateTop_ = std::string(kPrivateFolder);
        }
    }
    historyList_.clear();
    issuedNames_.clear();
    senderKey_ = link_ ? link_->fingerprintForPeer(linkPeer_) : std::string();
    if (senderKey_.empty())
        senderKey_ = "name " + peerName_;
    transferType_ = kAsk;
    isApplyAll_ = false;
    endings_.clear();
    arrivedAs_.clear();
    unmarked_.clear();
    marksNotKept_.clear();
    listings_.clear();
    choiceTime_.reset();
    asAtChoice_.clear();
    receipt_ = {};
    receiveTarget_.clear();
    if (receiveFolder_ && !receiveFolder_->keepsMarksWithFiles())
        platform::foundation::log(LogLevel::Info,
                                  "transfer: " + receiveParentpath_ +
                                      " keeps no marks with its files: they are kept in the app's home");
    if (!receiveFolder_) {
        platform::foundation::log(LogLevel::Warning,
                                  "transfer: cannot open the receive folder " + receiveParentpath_);
        sendStatusData(kCancel, BluetoothData::kTypeReply);
        receiveParentpath_.clear();
        finish({});
        return;
    }
    isReceiving_ = true;
    underWay_.emplace();
    delegate_.transferStarted(true);
    tellMarksNotKept();
}

void TransferSession::refuseItem(const BluetoothData& record) {
    platform::foundation::log(LogLevel::Warning,
                              "transfer: refused an item the peer named " + record.filepath);
    auto failed = record;
    failed.transferResult = kNotSent;
    addHistory(failed, false, localizedString("Failure"),
               receive::Outcome{receive::Ending::Failed, {}, localizedString("Failure")});
    sendCancelData();
    finish(peerName_ + " " + localizedString("Cancel"));
}

void TransferSession::skipItem(BluetoothData& record, ItemFailure failure, const std::string& words) {
    platform::foundation::log(LogLevel::Warning, "transfer: did not store " +
                                                     platform::foundation::oneLineText(record.filepath) +
                                                     ": " + words);
    receiveFile_.reset();
    auto failed = record;
    failed.transferResult = kNotSent;
    addHistory(failed, false, words,
               record.isDir ? std::nullopt
                            : std::optional(receive::Outcome{receive::Ending::Failed, {}, words}));
    // The end at the total moves any sender on to its next item.
    auto reply = std::make_shared<BluetoothData>(record);
    reply->transferType = BluetoothData::kTypeReply;
    reply->transferResult = kNotSent;
    reply->end = reply->total;
    reply->num = 0;
    reply->otherName = std::string(itemFailureToken(failure));
    receiveBluetoothData_.reset();
    receiveTarget_.clear();
    if (isCancelSending_) {
        sendCancelData();
        return;
    }
    if (auto packet = BluetoothPacket::genreateCustomData(reply.get()))
        sendDataToPeers(*packet);
}

void TransferSession::receiveItem(const BluetoothData::Ptr& record, std::span<const std::uint8_t> bytes,
                                  bool sameItem) {
    BluetoothData& r = *record;
    const bool single = r.transferType != BluetoothData::kTypeFile;
    const auto relative = checkedPeerPath(r.filepath, single);
    const bool folderOk = r.relativePath.empty() || checkedPeerPath(r.relativePath, false).has_value();
    const bool rangeOk = r.start <= r.end && r.end <= r.total && r.end - r.start == bytes.size() &&
                         (!r.isDir || (bytes.empty() && !single));
    if (!relative || !folderOk || !rangeOk) {
        refuseItem(r);
        return;
    }
    const std::string own = *relative;
    std::string target = own;
    for (std::string_view rest = target; !rest.empty();) {
        const auto slash = rest.find('/');
        if (const auto problem = itemNameProblem(rest.substr(0, slash))) {
            skipItem(r, ItemFailure::Name, localizedString(*problem));
            return;
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (!privateTop_.empty() && target.substr(0, target.find('/')) == privateTop_) {
        skipItem(r, ItemFailure::PrivateFolder, itemFailureHere(ItemFailure::PrivateFolder));
        return;
    }
    if (r.isDir) {
        if (!receiveFolder_->makeFolders(target)) {
            // A file of that name stays; the folder's items then fail one by one.
            const auto failure = itemFailureOfError(errno);
            skipItem(r, failure, itemFailureHere(failure));
            return;
        }
        receiveTarget_.clear();
        r.transferResult = kItemDone;
        generateAndSendReplyData();
        return;
    }
    if (!r.otherName.empty()) {
        const auto issued = issuedNames_.find(target);
        if (!checkedPeerPath(r.otherName, true) || issued == issuedNames_.end() ||
            issued->second != r.otherName) {
            refuseItem(r);
            return;
        }
        target = sessionJoined(sessionParentOf(target), r.otherName);
    }
    if (sameItem && target != receiveTarget_) {
        // Only the name this side gave the item in transit is taken back.
        refuseItem(r);
        return;
    }
    if (!sameItem) {
        receiveTarget_ = target;
        receiveMark_ = markFor(r, own, target);
        receivePartial_.clear();
        foundPartial_.reset();
        differentFileName_.clear();
        takenMeanwhile_.clear();
        itemBytes_.reset();
        if (r.start == 0 && r.end == r.total && !r.isDir)
            itemBytes_.emplace(bytes.begin(), bytes.end());
        receipt_.next();
    }
    if (receiveFile_ && (!sameItem || receiveFile_->relative() != receivePartial_))
        receiveFile_.reset();
    // A chunk whose write failed after it was answered: the item fails at its next chunk.
    if (receiveFile_ && receiveFile_->error()) {
        failWrite(r, receiveFile_->error());
        return;
    }
    if (sameItem && std::exchange(refusedAfterReply_, false)) {
        failRefused(r);
        return;
    }
    refusedAfterReply_ = false;
    const bool held = receiveFile_ != nullptr;
    if (!held && !sameItem) {
        // Most items are small and new: one that comes whole in its first chunk is made under its own
        // name at once, where nothing was, marked as the item's partial copy until it is whole. The
        // file made stands for looking at the name.
        bool inPlace = false;
        if (r.start == 0 && r.end == r.total &&
            (receiveFile_ = receiveFolder_->createPartial(target, receiveMark_)) != nullptr) {
            made(target, target.ends_with(".part"));
            foundPartial_ = findPartial();
            inPlace = !foundPartial_;
            if (inPlace) {
                receivePartial_ = target;
            } else {
                // An earlier copy of the item is here: the machine hears of it.
                receiveFile_.reset();
                if (receiveFolder_->removeFile(target))
                    copyGone(target);
            }
        }
        if (!inPlace) {
            const auto whole = receiveFolder_->entry(target);
            if (whole.kind == ReceiveFolder::Kind::Other) {
                // A link on the way, or nothing that can be looked at beneath the folder.
                refuseItem(r);
                return;
            }
            if (whole.kind != ReceiveFolder::Kind::File && whole.kind != ReceiveFolder::Kind::Missing) {
                // Never removed to make room: the item is left out.
                skipItem(r, ItemFailure::Write, itemFailureHere(ItemFailure::Write));
                return;
            }
            // Only a copy marked as this sender's item is its partial copy: a file of any other name,
            // or of the same name but not so marked, is someone else's.
            if (!foundPartial_)
                foundPartial_ = findPartial();
            receivePartial_ = foundPartial_ ? foundPartial_->relative : std::string();
        }
        receive::Folder folder;
        // Made where nothing was: only where the item arrived before may matter.
        if (!inPlace)
            folder = folderFacts();
        else if (receipt_.looksForEarlierArrivals())
            addBesides(folder);
        const bool writeNow = perform(receipt_.offer(itemFacts(r), std::move(folder)), r, true);
        if (!writeNow)
            return;
    }
    if (!receiveFile_ && !receivePartial_.empty()) {
        receiveFile_ = receiveFolder_->openPartial(receivePartial_, receiveMark_.item);
        // Gone, or replaced by another file meanwhile: nothing of the item is here.
        if (!receiveFile_)
            receivePartial_.clear();
    }
    const std::uint64_t size = receiveFile_ ? receiveFile_->size() : 0;
    if (r.start != size) {
        // The sender is not where this transfer's copy of the item ends: it goes on from there.
        perform(receipt_.restart(size), r, false);
        return;
    }
    if (!receiveFile_ && !makePartial()) {
        failWrite(r, errno);
        return;
    }
    if (r.end != r.total) {
        // A chunk before the item's last is answered first and written after: the write then runs
        // while the sender reads and sends the next chunk, instead of adding to every round trip.
        // Should it fail, the item fails at its next chunk; the last is written before its answer.
        currentOffset_ += bytes.size();
        r.num = static_cast<std::int32_t>(bytes.size());
        r.transferResult = kStored;
        generateAndSendReplyData();
        if (receiveFile_ && !receiveFile_->append(bytes)) {
            currentOffset_ -= bytes.size();
        } else {
            replied_ = true;
            perform(receipt_.written(r.end, r.total), r, false);
            replied_ = false;
        }
        tellProgress();
        return;
    }
    if (!receiveFile_->append(bytes)) {
        failWrite(r, errno);
        return;
    }
    // Sizes are counted, not looked up, while the file is held open; once, at the end of an item that
    // came in several packets, the file system is asked. Changed meanwhile by someone else, the file
    // no longer holds the sender's bytes: the item comes again from its start.
    if (held && receiveFile_->sizeOnDisk() != r.total) {
        currentOffset_ -= std::min(currentOffset_, r.start);
        r.num = 0;
        perform(receipt_.changedMeanwhile(), r, false);
        return;
    }
    currentOffset_ += bytes.size();
    r.num = static_cast<std::int32_t>(bytes.size());
    perform(receipt_.written(r.end, r.total), r, false);
    receiveFile_.reset();
    tellProgress();
}

PartialMark TransferSession::markFor(const BluetoothData& record, const std::string& own,
                                     const std::string& target) const {
    // Known by the name the sender gave it: a copy begun under a free name is still this item's.
    return {PartialMark::identity(senderKey_, record.relativePath, record.filepath, sessionFileName(own)),
            record.total, record.modified, sessionFileName(target), false};
}

std::optional<TransferSession::FoundPartial> TransferSession::findPartial() {
    const auto found = [&](const std::string& name, const PartialMark& mark, std::uint64_t size) {
        // Of this version of the sender's file: the same size and modification time, the sender
        // having said its time (an older peer does not).
        const bool resumable = receiveMark_.modified != 0 && mark.modified == receiveMark_.modified &&
                               mark.total == receiveMark_.total && size <= mark.total;
        const std::string parent = sessionParentOf(name);
        const std::string target = sessionJoined(parent, mark.target);
        // Begun to replace a file: only that file, as it was when its user chose so. One written,
        // or put at the name, since is nobody's choice.
        const auto here = mark.replaces ? receiveFolder_->entry(target) : ReceiveFolder::Entry{};
        const bool replaces = here.kind == ReceiveFolder::Kind::File && here.size == mark.replacedSize &&
                              here.modified == mark.replacedModified;
        return FoundPartial{name, size, resumable, replaces, target};
    };
    for (const auto& name : partialNames(receiveTarget_, receiveMark_.item)) {
        constexpr std::uint64_t kNoFile = ~std::uint64_t{0};
        std::uint64_t size = kNoFile;
        const auto mark = receiveFolder_->markOf(name, &size);
        if (mark && mark->item == receiveMark_.item)
            return found(name, *mark, size);
        // Empty and unmarked under the item's own copy's name: a copy the program stopped between
        // making and marking. It holds nothing, and goes, so that no copy is left that nothing takes up.
        if (!mark && size == 0 && isEmptyUnmarked(name) && receiveFolder_->removeFile(name))
            copyGone(name);
    }
    // Begun under another name (a free one beside a file of the user's, or a last-resort one): known
    // by the listing's marks, each looked at again before it counts. One of the item's names left
    // empty and unmarked by a stop goes too.
    const auto own = partialNames(receiveTarget_, receiveMark_.item);
    const auto skipped = [&](const std::string& relative) {
        return relative == receiveTarget_ || relative == own[0] || relative == own[1];
    };
    auto& listing = listingOf(sessionParentOf(receiveTarget_));
    std::optional<FoundPartial> elsewhere;
    std::vector<std::string> left;
    if (const auto copies = listing.copiesOf.find(receiveMark_.item); copies != listing.copiesOf.end())
        for (const auto& relative : copies->second) {
            if (skipped(relative))
                continue;
            std::uint64_t size = 0;
            const auto mark = receiveFolder_->markOf(relative, &size);
            if (mark && mark->item == receiveMark_.item && !elsewhere)
                elsewhere = found(relative, *mark, size);
            else if (!mark && size == 0 && isItemCopyName(relative) && isEmptyUnmarked(relative))
                left.push_back(relative);
        }
    for (const auto& relative : listing.emptyUnmarked)
        if (!skipped(relative) && isItemCopyName(relative) && isEmptyUnmarked(relative))
            left.push_back(relative);
    for (const auto& relative : left)
        if (receiveFolder_->removeFile(relative))
            copyGone(relative);
    return elsewhere;
}

bool TransferSession::isItemCopyName(const std::string& relative) {
    if (sessionParentOf(relative) != sessionParentOf(receiveTarget_))
        return false;
    for (int number = 1; number <= kLastResortNames; ++number)
        if (relative == lastResortName(receiveTarget_, receiveMark_.item, number))
            return true;
    // The copy names of a numbered name: "g 2.bin.part", "g 2.bin.<item>.part", "g 2.bin.<item>-3.part".
    std::string name = sessionFileName(relative);
    if (!name.ends_with(".part"))
        return false;
    name.resize(name.size() - 5);
    const std::string id = "." + receiveMark_.item.substr(0, 16);
    if (name.ends_with(id)) {
        name.resize(name.size() - id.size());
    } else if (const auto at = name.rfind(id + "-"); at != std::string::npos) {
        const auto number = std::string_view(name).substr(at + id.size() + 1);
        if (!number.empty() &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            name.resize(at);
    }
    // Only the numbered name the item would be given now: another is the user's, or another item's.
    const std::string parent = sessionParentOf(receiveTarget_);
    const std::string target = sessionFileName(receiveTarget_);
    return name == freeName(parent, target);
}

TransferSession::Listing& TransferSession::listingOf(const std::string& folder) {
    const auto [at, fresh] = listings_.try_emplace(folder);
    if (!fresh)
        return at->second;
    auto& listing = at->second;
    for (const auto& relative : receiveFolder_->fileNames(folder)) {
        addToListing(listing, relative);
        if (!relative.ends_with(".part"))
            continue;
        std::uint64_t size = 0;
        if (const auto mark = receiveFolder_->markOf(relative, &size)) {
            listing.copies[relative] = {mark->item, mark->target};
            listing.copiesOf[mark->item].insert(relative);
            listing.targets.insert(mark->target);
        } else {
            listing.copies[relative] = {};
            if (size == 0)
                listing.emptyUnmarked.insert(relative);
        }
    }
    return listing;
}

void TransferSession::addToListing(Listing& listing, const std::string& relative) const {
    const std::string name = sessionFileName(relative);
    // "stem N.ext" numbers "stem.ext", and "name N" numbers "name".
    const auto dot = name.rfind('.');
    const bool extension = dot != std::string::npos && dot != 0;
    for (const auto& [base, tail] :
         {std::pair(extension ? name.substr(0, dot) : name, extension ? name.substr(dot) : std::string()),
          std::pair(name, std::string())}) {
        const auto space = base.rfind(' ');
        if (space == std::string::npos)
            continue;
        const std::string own = base.substr(0, space) + tail;
        if (!isNumberedName(name, own))
            continue;
        auto& names = listing.numbered[own];
        if (std::find(names.begin(), names.end(), relative) == names.end())
            names.push_back(relative);
    }
}

void TransferSession::made(const std::string& relative, bool copy) {
    const auto listing = listings_.find(sessionParentOf(relative));
    if (listing == listings_.end())
        return;
    addToListing(listing->second, relative);
    if (!copy)
        return;
    copyGone(relative);
    listing->second.copies[relative] = {receiveMark_.item, receiveMark_.target};
    listing->second.copiesOf[receiveMark_.item].insert(relative);
    listing->second.targets.insert(receiveMark_.target);
}

void TransferSession::copyGone(const std::string& relative) {
    const auto listing = listings_.find(sessionParentOf(relative));
    if (listing == listings_.end())
        return;
    auto& copies = listing->second.copies;
    const auto copy = copies.find(relative);
    if (copy == copies.end())
        return;
    if (!copy->second.item.empty()) {
        auto& ofItem = listing->second.copiesOf[copy->second.item];
        ofItem.erase(relative);
        if (ofItem.empty())
            listing->second.copiesOf.erase(copy->second.item);
        auto& targets = listing->second.targets;
        if (const auto target = targets.find(copy->second.target); target != targets.end())
            targets.erase(target);
    }
    listing->second.emptyUnmarked.erase(relative);
    copies.erase(copy);
}

bool TransferSession::makePartial() {
    // True once made; false with errno EEXIST when the name is taken.
    const auto tryName = [this](const std::string& name) {
        receiveFile_ = receiveFolder_->createPartial(name, receiveMark_);
        if (receiveFile_) {
            receivePartial_ = name;
            made(name, true);
        }
        return receiveFile_ != nullptr;
    };
    for (const auto& name : partialNames(receiveTarget_, receiveMark_.item)) {
        if (tryName(name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    // Both names are the user's: one of the item's last-resort names.
    for (int number = 1; number <= kLastResortNames; ++number) {
        if (tryName(lastResortName(receiveTarget_, receiveMark_.item, number)))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TransferSession::dropPartial() {
    if (receivePartial_.empty())
        return;
    if (receiveFile_ && receiveFile_->relative() == receivePartial_)
        receiveFile_.reset();
    // Only while it is still the item's own copy: nothing that took its place meanwhile is removed.
    if (const auto mark = receiveFolder_->markOf(receivePartial_);
        mark && mark->item == receiveMark_.item && receiveFolder_->removeFile(receivePartial_))
        copyGone(receivePartial_);
    receivePartial_.clear();
}

void TransferSession::dropFoundCopy() {
    if (!foundPartial_)
        return;
    if (receivePartial_ != foundPartial_->relative)
        std::swap(receivePartial_, foundPartial_->relative);
    dropPartial();
    foundPartial_.reset();
}

receive::Item TransferSession::itemFacts(const BluetoothData& r) const {
    return {receiveTarget_,
            receiveMark_.item,
            r.total,
            r.modified,
            receiveKind_ == BluetoothData::kTypeContact,
            r.start == 0 && r.end == r.total};
}

std::optional<receive::FileHere> TransferSession::fileFacts(const std::string& relative, std::uint64_t total,
                                                            std::int64_t senderModified) const {
    const auto entry = receiveFolder_->entry(relative);
    if (entry.kind != ReceiveFolder::Kind::File)
        return std::nullopt;
    receive::FileHere file{entry.size, entry.modified, std::nullopt};
    if (entry.size == 0)
        return file;
    file.mark = receiveFolder_->receivedMarkOf(relative);
    if (!file.mark) {
        // Whole and still marked as this item's copy (the program stopped as it took its name): the item.
        std::uint64_t size = 0;
        const auto partial = receiveFolder_->markOf(relative, &size);
        // Its time now says nothing of the file when it arrived: an item that came in one packet is
        // known by its bytes; one of several by nothing (its received mark, which would tell it, could
        // not be kept, and the user was told so), so a same-size edit is never taken for it.
        const auto same = [&] {
            if (!itemBytes_)
                return false;
            const auto bytes = receiveFolder_->contents(relative, total);
            return bytes && std::equal(bytes->begin(), bytes->end(), itemBytes_->begin(), itemBytes_->end(),
                                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
        };
        if (partial && partial->item == receiveMark_.item && size == partial->total &&
            partial->total == total && partial->modified == senderModified && same())
            file.mark =
                receive::ReceivedMark{partial->item, partial->total, partial->modified, size, entry.modified};
    }
    return file;
}

bool TransferSession::isNumberedName(const std::string& candidate, const std::string& own) {
    // "name 2.ext", "name 3.ext", ... as freeFileName numbers them.
    const auto dot = own.rfind('.');
    const bool extension = dot != std::string::npos && dot != 0 && dot + 1 != own.size();
    const std::string stem = extension ? own.substr(0, dot) : own;
    const std::string suffix = extension ? own.substr(dot) : std::string();
    if (candidate.size() <= stem.size() + 1 + suffix.size() || !candidate.starts_with(stem + " ") ||
        !candidate.ends_with(suffix))
        return false;
    const std::string number =
        candidate.substr(stem.size() + 1, candidate.size() - stem.size() - 1 - suffix.size());
    return !number.empty() && number[0] != '0' &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

receive::Folder TransferSession::folderFacts(bool answering) {
    receive::Folder folder;
    const auto total = receiveMark_.total;
    const auto modified = receiveMark_.modified;
    folder.file = fileFacts(receiveTarget_, total, modified);
    if (foundPartial_) {
        const bool ownName = foundPartial_->target == receiveTarget_;
        folder.copy =
            receive::CopyHere{foundPartial_->size, foundPartial_->resumable, foundPartial_->replaces,
                              ownName ? std::string() : foundPartial_->target};
    }
    const bool fileKept = folder.file && folder.file->size > 0;
    // Most items come to a name nothing holds: nothing more is looked at for one that asks nothing.
    if (!answering && !fileKept && !(folder.copy && folder.copy->size > 0)) {
        if (receipt_.looksForEarlierArrivals())
            addBesides(folder);
        return folder;
    }
    folder.nameHeldByAnotherCopy = fileKept && isAnotherPartial(receiveTarget_);
    folder.fileNewerThanChoice = fileKept && newerThanChoice(receiveTarget_);
    const std::string parent = sessionParentOf(receiveTarget_);
    folder.freeName = sessionJoined(parent, freeName(parent, sessionFileName(receiveTarget_)));
    addBesides(folder);
    return folder;
}

void TransferSession::addBesides(receive::Folder& folder) {
    const std::string parent = sessionParentOf(receiveTarget_);
    const std::string own = sessionFileName(receiveTarget_);
    const auto& byOwn = listingOf(parent).numbered;
    if (const auto names = byOwn.find(own); names != byOwn.end())
        for (const auto& relative : names->second)
            if (auto file = fileFacts(relative, receiveMark_.total, receiveMark_.modified))
                folder.besides.emplace_back(relative, *file);
}

bool TransferSession::perform(std::vector<receive::Action> actions, BluetoothData& r, bool inPacket) {
    // The actions of one event, and those the disk's answers to them bring, in order.
    std::deque<receive::Action> todo(std::make_move_iterator(actions.begin()),
                                     std::make_move_iterator(actions.end()));
    bool writeNow = false;
    while (!todo.empty()) {
        const receive::Action action = std::move(todo.front());
        todo.pop_front();
        auto next =
            std::visit([&](const auto& each) { return execute(each, r, inPacket, writeNow); }, action);
        todo.insert(todo.begin(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    }
    return writeNow;
}

void TransferSession::replyFrom(BluetoothData& r, std::uint64_t from) {
    const std::uint64_t credit = from > r.start ? from - r.start : 0;
    r.num = static_cast<std::int32_t>(credit);
    currentOffset_ += credit;
    r.end = from;
    r.transferResult = kSameFile;
    r.transferType = BluetoothData::kTypeReply;
    generateAndSendReplyData();
}

std::vector<receive::Action> TransferSession::execute(const receive::Ask& ask, BluetoothData& r, bool,
                                                      bool&) {
    r.transferResult = kSameFile;
    r.transferType = BluetoothData::kTypeReply;
    // Named as the sender named it.
    auto question = ask.question;
    question.name = r.filepath;
    delegate_.sameFileQuestion(question, receiveKind_);
    return {};
}

std::vector<receive::Action> TransferSession::execute(const receive::Take& take, BluetoothData& r,
                                                      bool inPacket, bool& writeNow) {
    if (take.besideDifferentFile)
        differentFileName_ = sessionFileName(receiveTarget_);
    if (take.from != 0) {
        // Continuing from where its partial copy ends.
        replyFrom(r, take.from);
        return {};
    }
    if (take.copyNotResumed)
        // A copy of another version: the item is not joined to it.
        delegate_.transferNotice(
            fillPlaces(localizedString("PartialCopyNotResumed"), {sessionFileName(receiveTarget_)}));
    dropFoundCopy();
    // The copy it begins says whether it is to take the place of the file of its name, and of which.
    receiveMark_.replaces = take.replaces && take.covers;
    receiveMark_.replacedSize = take.covers ? take.covers->size : 0;
    receiveMark_.replacedModified = take.covers ? take.covers->modified : 0;
    if (inPacket && r.start == 0) {
        // The packet's bytes begin the item (in the file made for it, or in a new copy).
        writeNow = true;
        return {};
    }
    // A copy changed by someone else goes too.
    receiveFile_.reset();
    dropPartial();
    replyFrom(r, 0);
    return {};
}

std::vector<receive::Action> TransferSession::execute(const receive::TakeAs& as, BluetoothData& r, bool,
                                                      bool&) {
    if (as.besideDifferentFile)
        differentFileName_ = sessionFileName(receiveTarget_);
    // Whatever copy of the item is here is no part of it under its new name.
    receiveFile_.reset();
    dropFoundCopy();
    dropPartial();
    const std::string ownName = sessionFileName(receiveTarget_);
    r.otherName = sessionFileName(as.name);
    // The record is a reply by now: the kind of the transfer says whether its paths have folders.
    if (const auto original = checkedPeerPath(r.filepath, receiveKind_ != BluetoothData::kTypeFile))
        issuedNames_[*original] = r.otherName;
    receiveTarget_ = as.name;
    receiveMark_.target = r.otherName;
    receiveMark_.replaces = false;
    if (as.nameHeld)
        delegate_.transferNotice(fillPlaces(localizedString("PartialCopyHoldsName"), {ownName, r.otherName}));
    replyFrom(r, 0);
    return {};
}

std::vector<receive::Action> TransferSession::execute(const receive::GoOnFrom& go, BluetoothData& r, bool,
                                                      bool&) {
    replyFrom(r, go.from);
    return {};
}

std::vector<receive::Action> TransferSession::execute(const receive::PlaceCopy& place, BluetoothData& r, bool,
                                                      bool&) {
    // The partial copy holds the whole item: it takes its name, and the item counts as come.
    currentOffset_ += r.total - std::min(r.start, r.total);
    receiveFile_ = receiveFolder_->openPartial(receivePartial_, receiveMark_.item);
    if (!receiveFile_)
        return failedWrite(ENOENT);
    if (place.besideDifferentFile)
        differentFileName_ = sessionFileName(receiveTarget_);
    return receipt_.written(r.total, r.total);
}

std::vector<receive::Action> TransferSession::execute(const receive::Place& place, BluetoothData& r, bool,
                                                      bool&) {
    // Marked as received before it takes its name: whenever the program stops, the file at the name
    // is known as the item.
    markReceived(r, place.name);
    bool replacedFile = false;
    if (receivePartial_ != place.name) {
        const auto* placing = std::get_if<receive::ItemReceipt::Placing>(&receipt_.state());
        const std::string own = placing ? placing->item.name : place.name;
        const auto taken = [&](bool anotherCopy) {
            receive::DiskFacts facts;
            facts.there = fileFacts(place.name, 0, 0);
            facts.anotherCopy = anotherCopy;
            if (takenMeanwhile_.empty() && !(facts.there && facts.there->size == 0))
                takenMeanwhile_ = sessionFileName(place.name);
            // Numbered as the item's own name is, where a later resume looks for it.
            const std::string folder = sessionParentOf(own);
            return receipt_.disk(receive::Disk::NameTaken,
                                 sessionJoined(folder, freeName(folder, sessionFileName(own))), facts);
        };
        // Another item's partial copy is never replaced, whatever was chosen for a file of the name.
        if (place.replaces && isAnotherPartial(place.name))
            return taken(true);
        const auto there = receiveFolder_->entry(place.name);
        // A choice to replace is for the file it was made for: another file at the name stays.
        if (place.replaces && place.covers && there.kind == ReceiveFolder::Kind::File &&
            (there.size != place.covers->size || there.modified != place.covers->modified))
            return taken(false);
        replacedFile = place.replaces && there.kind == ReceiveFolder::Kind::File;
        // Nothing there to replace: nothing that comes meanwhile is.
        if (!receiveFolder_->moveFile(receivePartial_, place.name, replacedFile)) {
            if (errno == EEXIST)
                return taken(false);
            return failedWrite(errno);
        }
        copyGone(receivePartial_);
        made(place.name);
        if (receiveFile_)
            receiveFile_->movedTo(place.name);
    }
    if (receiveFile_)
        receiveFile_->unmark();
    // Whole where it was made: no copy any more.
    copyGone(place.name);
    if (receiveKind_ == BluetoothData::kTypeContact || receivePartial_ != place.name)
        receiveFile_.reset();
    receivePartial_.clear();
    foundPartial_.reset();
    receiveTarget_ = place.name;
    receive::DiskFacts facts;
    facts.replacedFile = replacedFile;
    return receipt_.disk(receive::Disk::Written, {}, facts);
}

std::vector<receive::Action> TransferSession::execute(const receive::End& end, BluetoothData& r, bool,
                                                      bool&) {
    const auto& outcome = end.outcome;
    if (end.dropCopy) {
        dropFoundCopy();
        dropPartial();
    }
    receiveFile_.reset();
    receivePartial_.clear();
    foundPartial_.reset();
    if (outcome.ending == receive::Ending::Cancelled) {
        // Its copy stays, under its partial name, for a resume.
        auto record = r;
        record.transferResult = kCancel;
        addHistory(record, false, outcome.why, outcome);
        receiveTarget_.clear();
        return {};
    }
    if (outcome.ending == receive::Ending::Failed) {
        const auto failure = itemFailureOfToken(outcome.why);
        skipItem(r, failure, itemFailureHere(failure));
        delegate_.transferNotice(itemFailureHere(failure));
        return {};
    }
    if (outcome.ending == receive::Ending::ArrivedAs) {
        if (!differentFileName_.empty())
            tellArrivedBeside(outcome.name);
        else if (!takenMeanwhile_.empty())
            delegate_.transferNotice(fillPlaces(localizedString("ArrivedUnderAnotherName"),
                                                {takenMeanwhile_, sessionFileName(outcome.name)}));
    }
    const bool stored = outcome.ending != receive::Ending::Skipped;
    auto filed = r;
    if (filed.transferType == BluetoothData::kTypeReply)
        filed.transferResult = stored ? kData : kNotSent;
    addHistory(filed, stored, stored ? std::string() : outcomeInWords(outcome), outcome);
    r.outcome = outcomeText(outcome);
    updateReceiveCompleted();
    generateAndSendReplyData();
    return {};
}

std::vector<receive::Action> TransferSession::execute(const receive::Import& import, BluetoothData&, bool,
                                                      bool&) {
    bool there = false;
    if (contactImporter_)
        contactImporter_(sessionJoined(receiveParentpath_, receiveTarget_), import.check, &there);
    return receipt_.imported(import.check && there);
}

std::vector<receive::Action> TransferSession::execute(const receive::Refused& refused, BluetoothData& r, bool,
                                                      bool&) {
    platform::foundation::log(LogLevel::Warning, "transfer: the receipt refused " + refused.why);
    ++refusals_;
    lastRefusal_ = refused.why;
    // Its item would wait for good for an event that never comes: it ends failed, said on both sides
    // (at its next chunk when this one was answered already), and what arrived of it stays.
    using Receipt = receive::ItemReceipt;
    if (receiveTarget_.empty() || !receiveBluetoothData_ ||
        std::holds_alternative<Receipt::Ended>(receipt_.state()) ||
        std::holds_alternative<Receipt::Waiting>(receipt_.state()))
        return {};
    if (replied_)
        refusedAfterReply_ = true;
    else
        failRefused(r);
    return {};
}

void TransferSession::failRefused(BluetoothData& record) {
    receiveFile_.reset();
    receivePartial_.clear();
    foundPartial_.reset();
    const auto words = itemFailureHere(ItemFailure::Unknown);
    skipItem(record, ItemFailure::Unknown, words);
    delegate_.transferNotice(words);
}

void TransferSession::markReceived(const BluetoothData& r, const std::string& name) {
    if (!receiveFile_ || receiveKind_ == BluetoothData::kTypeContact ||
        receiveFile_->markReceived(receiveMark_.item, r.total, r.modified))
        return;
    const int error = errno;
    platform::foundation::log(LogLevel::Warning, "transfer: " + name + " is not marked received: " +
                                                     std::string(std::strerror(error)));
    // Where the folder keeps no marks at all, that is said once for all its items.
    if (!receiveFolder_->marksKept()) {
        tellMarksNotKept();
        return;
    }
    unmarked_.push_back(sessionFileName(name));
    delegate_.transferNotice(fillPlaces(localizedString("ReceivedMarkNotKept"), {unmarked_.back()}));
}

void TransferSession::tellMarksNotKept() {
    if (!marksNotKept_.empty() || !receiveFolder_ || receiveFolder_->marksKept())
        return;
    platform::foundation::log(LogLevel::Warning,
                              "transfer: " + receiveParentpath_ +
                                  " keeps no marks: a later Resume cannot tell its copies");
    const fs::path folder(receiveParentpath_);
    marksNotKept_ = fillPlaces(localizedString("ReceiveMarksNotKept"),
                               {(folder.has_filename() ? folder : folder.parent_path()).filename().string()});
    delegate_.transferNotice(marksNotKept_);
}

void TransferSession::tellArrivedBeside(const std::string& to) {
    delegate_.transferNotice(
        fillPlaces(localizedString("DifferentFileHere"), {differentFileName_, sessionFileName(to)}));
    differentFileName_.clear();
}

bool TransferSession::isEmptyUnmarked(const std::string& relative) const {
    const auto entry = receiveFolder_->entry(relative);
    return entry.kind == ReceiveFolder::Kind::File && entry.size == 0 && !receiveFolder_->markOf(relative) &&
           !receiveFolder_->receivedMarkOf(relative);
}

bool TransferSession::isAnotherPartial(const std::string& relative) const {
    std::uint64_t size = 0;
    const auto mark = receiveFolder_->markOf(relative, &size);
    return mark && mark->item != receiveMark_.item && size < mark->total;
}

std::string TransferSession::freeName(const std::string& folder, const std::string& name) {
    // A name a partial copy is to take is not free: the copy would meet the new item when whole.
    const auto& held = listingOf(folder).targets;
    return freeFileName(name, [&](const std::string& candidate) {
        return held.contains(candidate) ||
               receiveFolder_->entry(sessionJoined(folder, candidate)).kind != ReceiveFolder::Kind::Missing;
    });
}

std::string TransferSession::sameFileNote(const receive::SameFileQuestion& question) {
    const bool fileHere = question.here && question.here->size > 0;
    const auto& copy = question.copy;
    const bool copyHere = copy && copy->size > 0;
    // Resume looks first for the item where it arrived whole before.
    if (question.received)
        return localizedString("ResumeFindsItHere");
    if (!question.receivedAs.empty())
        return fillPlaces(localizedString("ResumeFindsItAs"), {sessionFileName(question.receivedAs)});
    if (copyHere && copy->sameVersion)
        return fillPlaces(localizedString(!fileHere        ? "PartialCopyHere"
                                          : copy->replaces ? "PartialCopyReplacesFile"
                                                           : "PartialCopyBesideFile"),
                          {sizeInWords(copy->size), sizeInWords(question.comingSize)});
    if (fileHere)
        return localizedString(question.received ? "ResumeFindsItHere" : "ResumeKeepsDifferentFile");
    return copyHere ? localizedString("PartialCopyOfAnotherVersion") : std::string();
}

std::string TransferSession::sameFileSides(const receive::SameFileQuestion& question) {
    // A contact's question names the contact alone.
    if (!question.here && !question.copy)
        return {};
    std::string lines;
    if (question.here)
        lines = fillPlaces(localizedString("SameFileHere"),
                           {sizeAndDate(question.here->size, question.here->modified)}) +
                "\n";
    return lines + fillPlaces(localizedString("SameFileComing"),
                              {sizeAndDate(question.comingSize, question.comingModified)});
}

std::string TransferSession::outcomeInWords(const receive::Outcome& outcome) {
    using receive::Ending;
    switch (outcome.ending) {
    case Ending::Arrived:
        return localizedString("OutcomeArrived");
    case Ending::ArrivedAs:
        return fillPlaces(localizedString("OutcomeArrivedAs"), {sessionFileName(outcome.name)});
    case Ending::AlreadyHere:
        return localizedString("OutcomeAlreadyHere");
    case Ending::Replaced:
        return localizedString("OutcomeReplaced");
    case Ending::KeptSameSize:
        return localizedString("OutcomeKeptSameSize");
    case Ending::Skipped:
        return localizedString("OutcomeSkipped");
    case Ending::Cancelled:
        return localizedString("OutcomeCancelled");
    case Ending::Failed:
        break;
    }
    return localizedString("OutcomeFailed");
}

void TransferSession::keepFolderAsAtChoice() {
    // The time first: a file changed while the folder is read counts as changed since.
    choiceTime_ = receiveFolder_->now();
    choiceFolder_ = sessionParentOf(receiveTarget_);
    asAtChoice_.clear();
    for (const auto& relative : receiveFolder_->fileNames(choiceFolder_))
        asAtChoice_[relative] = receiveFolder_->entry(relative);
}

bool TransferSession::newerThanChoice(const std::string& relative) const {
    if (!choiceTime_)
        return false;
    const auto now = receiveFolder_->entry(relative);
    if (now.kind != ReceiveFolder::Kind::File)
        return false;
    if (sessionParentOf(relative) != choiceFolder_)
        // Changed in the clock's step of the choice: it may be either side of it, and is asked about.
        return now.changed >= *choiceTime_;
    const auto then = asAtChoice_.find(relative);
    return then == asAtChoice_.end() || then->second.id != now.id || then->second.size != now.size ||
           then->second.modified != now.modified || then->second.changed != now.changed;
}

void TransferSession::countOutcome(const receive::Outcome& outcome) {
    ++endings_[outcome.ending];
    if (outcome.ending == receive::Ending::ArrivedAs)
        arrivedAs_.push_back(sessionFileName(outcome.name));
}

std::string TransferSession::outcomeWords() const {
    using receive::Ending;
    const bool plain = std::all_of(endings_.begin(), endings_.end(),
                                   [](const auto& counted) { return counted.first == Ending::Arrived; });
    if (plain)
        return {};
    std::string words;
    const auto add = [&](std::size_t count, std::string what) {
        if (count == 0)
            return;
        words += (words.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    const auto count = [&](Ending ending) {
        const auto found = endings_.find(ending);
        return found == endings_.end() ? std::size_t{0} : found->second;
    };
    add(count(Ending::Arrived), localizedString("OutcomeArrived"));
    // The new names, the first few of them.
    constexpr std::size_t kNamesShown = 3;
    std::string names;
    for (std::size_t i = 0; i < arrivedAs_.size() && i < kNamesShown; ++i)
        names += (i == 0 ? "" : ", ") + arrivedAs_[i];
    if (arrivedAs_.size() > kNamesShown)
        names += " " + fillPlaces(localizedString("OutcomeAndMore"),
                                  {std::to_string(arrivedAs_.size() - kNamesShown)});
    add(arrivedAs_.size(), fillPlaces(localizedString("OutcomeArrivedAs"), {names}));
    add(count(Ending::Replaced), localizedString("OutcomeReplaced"));
    add(count(Ending::AlreadyHere), localizedString("OutcomeAlreadyHere"));
    add(count(Ending::KeptSameSize), localizedString("OutcomeKeptSameSize"));
    add(count(Ending::Skipped), localizedString("OutcomeSkipped"));
    add(count(Ending::Failed), localizedString("OutcomeFailed"));
    add(count(Ending::Cancelled), localizedString("OutcomeCancelled"));
    return words;
}

std::string TransferSession::completeWords() const {
    const std::string outcomes = outcomeWords();
    std::string words = localizedString("Complete") + (outcomes.empty() ? std::string() : "\n" + outcomes);
    // Said once more at the end, which takes the place of the notice said when it happened.
    for (const auto& name : unmarked_)
        words += "\n" + fillPlaces(localizedString("ReceivedMarkNotKept"), {name});
    if (!marksNotKept_.empty())
        words += "\n" + marksNotKept_;
    return words;
}

std::vector<receive::Action> TransferSession::failedWrite(int error) {
    const std::uint64_t stored = receiveFile_              ? receiveFile_->size()
                                 : receivePartial_.empty() ? 0
                                                           : receiveFolder_->entry(receivePartial_).size;
    receiveFile_.reset();
    // What did arrive of a partial copy stays, for a resume; an empty copy, or a file made under the
    // item's name for its only chunk, is no part of the item.
    if (stored == 0 || receivePartial_ == receiveTarget_)
        dropPartial();
    const auto failure = itemFailureOfError(error);
    return receipt_.disk(failure == ItemFailure::NoSpace ? receive::Disk::NoSpace : receive::Disk::IOError,
                         std::string(itemFailureToken(failure)));
}

void TransferSession::failWrite(BluetoothData& record, int error) {
    perform(failedWrite(error), record, false);
}

void TransferSession::updateReceiveCompleted() {
    receiveBluetoothData_->transferResult = kItemDone;
    if (!isApplyAll_)
        transferType_ = kAsk;
}

void TransferSession::generateAndSendReplyData() {
    if (!receiveBluetoothData_)
        return;
    if (isCancelSending_) {
        sendCancelData();
        return;
    }
    auto record = receiveBluetoothData_;
    record->transferType = BluetoothData::kTypeReply;
    if (record->transferResult == kItemDone) {
        receiveBluetoothData_.reset();
        receiveTarget_.clear();
    }
    if (auto packet = BluetoothPacket::genreateCustomData(record.get()))
        sendDataToPeers(*packet);
}

void TransferSession::answerSameFile(std::int32_t choice, bool applyToAll) {
    VX_ASSERT_MAIN_THREAD();
    transferType_ = choice;
    isApplyAll_ = applyToAll;
    if (!receiveBluetoothData_ || !receiveFolder_)
        return;
    const auto held = receiveBluetoothData_;
    if (std::holds_alternative<receive::ItemReceipt::Importing>(receipt_.state())) {
        // Whether a contact already in the address book is taken again: the folder has no part in it.
        perform(receipt_.answer(choiceOf(choice), applyToAll, {}), *held, false);
        return;
    }
    const auto kept = choiceOf(choice);
    if (applyToAll && (kept == receive::Choice::Override || kept == receive::Choice::SizeDiffers))
        keepFolderAsAtChoice();
    // What is here is looked at again: the user may have taken time to answer.
    receiveFile_.reset();
    listings_.clear();
    foundPartial_ = findPartial();
    receivePartial_ = foundPartial_ ? foundPartial_->relative : std::string();
    // The item may end here, and its record with it.
    perform(receipt_.answer(choiceOf(choice), applyToAll, folderFacts(true)), *held, false);
}

void TransferSession::skipSameFile() {
    VX_ASSERT_MAIN_THREAD();
    answerSameFile(kSkip, false);
}

// ---- ending ----

void TransferSession::cancel() {
    endHere(false);
}

void TransferSession::disconnect() {
    endHere(true);
}

void TransferSession::endHere(bool disconnecting) {
    VX_ASSERT_MAIN_THREAD();
    const bool running = isBusy();
    isCancelSending_ = true;
    if (!isSendCancelData_)
        sendCancelData(disconnecting);
    fileCancelledItem(disconnecting);
    // Nothing was on its way yet while the items were being made.
    finish(running ? endedWords(disconnecting, currentOffset_, totalBytes_) : std::string());
}

std::string TransferSession::cancelledByPeerWords(bool disconnected) const {
    return peerName_ + " " + localizedString(disconnected ? "Disconnect" : "Cancel") + "\n" +
           endedWords(disconnected, currentOffset_, totalBytes_);
}

std::string TransferSession::peerDisconnectedWords() const {
    std::string words = localizedString("PeerDisconnected");
    if (const auto at = words.find("%@"); at != std::string::npos)
        words.replace(at, 2, peerName_);
    return words;
}

std::string TransferSession::endedWords(bool disconnected, std::uint64_t stored, std::uint64_t total) {
    return disconnected ? disconnectedWords(stored, total) : cancelledWords(stored, total);
}

void TransferSession::fileCancelledItem(bool disconnected) {
    if (isSending_ && sendBluetoothData_ && !sendBluetoothData_->isDir && sendFiles_ &&
        !sendFiles_->empty()) {
        // The chunk in flight is not known to have arrived: the peer confirmed what lies before it.
        auto record = *sendBluetoothData_;
        record.transferResult = kCancel;
        const auto words = endedWords(disconnected, record.start, record.total);
        addHistory(record, false, words, receive::Outcome{receive::Ending::Cancelled, {}, words});
        sendFiles_->pop_front();
        return;
    }
    // The partial file stays, under its partial name, so that the same-file prompt can offer Resume.
    if (!isReceiving_ || !receiveBluetoothData_ || !receiveFolder_ || receiveTarget_.empty())
        return;
    const std::uint64_t stored = receiveFile_              ? receiveFile_->size()
                                 : receivePartial_.empty() ? 0
                                                           : receiveFolder_->entry(receivePartial_).size;
    receiveFile_.reset();
    const auto held = receiveBluetoothData_;
    perform(receipt_.cancel(endedWords(disconnected, stored, held->total)), *held, false);
    receiveTarget_.clear();
}

std::string TransferSession::cancelledWords(std::uint64_t stored, std::uint64_t total) {
    return localizedString("Cancelled after") + " " + sizeInWords(stored) + " " + localizedString("of") +
           " " + sizeInWords(total);
}

std::string TransferSession::disconnectedWords(std::uint64_t stored, std::uint64_t total) {
    return localizedString("Disconnected after") + " " + sizeInWords(stored) + " " + localizedString("of") +
           " " + sizeInWords(total);
}

void TransferSession::addHistory(const BluetoothData& record, bool isSuccess, std::string msg,
                                 const std::optional<receive::Outcome>& outcome) {
    historyList_.push_back(
        {record.relativePath, record.filepath, std::move(msg), record.transferResult, isSuccess, {}, {}});
    if (!outcome)
        return;
    countOutcome(*outcome);
    historyList_.back().outcome = std::string(receive::endingToken(outcome->ending));
    // The name it got: its own unless it arrived under another, or is here under another.
    using receive::Ending;
    const bool got = outcome->ending == Ending::Arrived || outcome->ending == Ending::ArrivedAs ||
                     outcome->ending == Ending::AlreadyHere || outcome->ending == Ending::Replaced ||
                     outcome->ending == Ending::KeptSameSize;
    if (got)
        historyList_.back().outcomeName =
            sessionFileName(outcome->name.empty() ? record.filepath : outcome->name);
}

void TransferSession::addCancelHistory() {
    if (!sendFiles_ || sendFiles_->empty() || !isSending_ || parentPath_.empty())
        return;
    for (const auto& item : *sendFiles_) {
        BluetoothData record;
        record.transferResult = kNotSent;
        if (blueType_ == BluetoothData::kTypePhoto) {
            record.filepath = wireName(sessionFileName(item));
        } else {
            record.relativePath = wireName(FileOpertion::getDocumentRelativePath(parentPath_));
            record.filepath = wireName(FileOpertion::getRelativePath(item, parentPath_));
        }
        addHistory(record, false, localizedString("Failure"),
                   receive::Outcome{receive::Ending::Cancelled, {}, {}});
    }
    // Filed once: the history is saved again as the transfer stops.
    sendFiles_->clear();
}

bool TransferSession::saveHistory() {
    addCancelHistory();
    if (historyList_.empty() || peerName_.empty())
        return true;
    Value::Dictionary header{
        {std::string(BluetoothUtil::kDisplayName), Value(peerName_)},
        {std::string(BluetoothUtil::kActionType), Value(blueType_)},
        {std::string(BluetoothUtil::kServerPath), Value(FileOpertion::getDocumentRelativePath(parentPath_))},
        {std::string(BluetoothUtil::kClientPath),
         Value(FileOpertion::getDocumentRelativePath(receiveParentpath_))}};
    using Member = PeerHistoryStore::Member;
    std::array<Member, 7> members;
    const bool filed = BluetoothUtil::saveHistory(header, historyList_.size(), [&](std::size_t index) {
        const auto& item = historyList_[index];
        // In the order of their keys; a folder has no outcome.
        members = {Member{BluetoothUtil::kActionPath, std::string_view(item.actionPath)},
                   Member{BluetoothUtil::kActionResult, std::int64_t{item.result}},
                   Member{BluetoothUtil::kErrorMSG, std::string_view(item.message)},
                   Member{BluetoothUtil::kIsSuccess, item.isSuccess},
                   Member{BluetoothUtil::kItemName, std::string_view(item.itemName)},
                   Member{BluetoothUtil::kOutcome, std::string_view(item.outcome)},
                   Member{BluetoothUtil::kOutcomeName, std::string_view(item.outcomeName)}};
        return std::span<const Member>(members.data(), item.outcome.empty() ? 5 : 7);
    });
    historyList_.clear();
    return filed;
}

void TransferSession::stop() {
    VX_ASSERT_MAIN_THREAD();
    const bool ended = isBusy();
    // Progress not yet told belongs to the transfer that ends here.
    ++transfer_;
    progressPosted_ = false;
    toldStep_ = kNoStep;
    toldName_.clear();
    // Ended without words of its own (the link went, the screen closed): a history that could not be
    // written is told on its own.
    if (!saveHistory())
        delegate_.transferNotice(localizedString("HistoryNotKept"));
    isSending_ = false;
    isReceiving_ = false;
    isCancelSending_ = false;
    isSendCancelData_ = false;
    receiveParentpath_.clear();
    sendFile_.reset();
    nextFile_.reset();
    sendFolder_.close();
    receiveFile_.reset();
    receiveFolder_.reset();
    receiveTarget_.clear();
    receivePartial_.clear();
    foundPartial_.reset();
    differentFileName_.clear();
    issuedNames_.clear();
    receiveBluetoothData_.reset();
    sendBluetoothData_.reset();
    sendFiles_.reset();
    underWay_.reset();
    isApplyAll_ = false;
    transferType_ = kAsk;
    receipt_ = {};
    choiceTime_.reset();
    asAtChoice_.clear();
    endings_.clear();
    arrivedAs_.clear();
    unmarked_.clear();
    marksNotKept_.clear();
    takenMeanwhile_.clear();
    parentPath_.clear();
    parentRelative_.clear();
    // Only what this transfer put in the temporary folder goes.
    for (const auto& path : std::exchange(ownTemporary_, {})) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A transfer of many small items leaves tens of MB of freed records, names and parsed messages in
    // the allocator's heaps, scattered so that none of it went back to the system by itself.
    if (ended)
        ::malloc_trim(0);
}

} // namespace vx
