#pragma once

#include "common/PartialMark.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/foundation/WorkUnderWay.hpp"
#include "transfer/session/BluetoothData.hpp"
#include "transfer/session/BluetoothPacket.hpp"
#include "transfer/session/ItemFailure.hpp"
#include "transfer/session/ReceiveFolder.hpp"
#include "transfer/session/receive/ItemReceipt.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::platform::peer {
class PeerSession;
}

namespace vx {

// What a transfer session tells the screen that shows it. Called on the main loop, from inside the
// session's own calls; progress alone comes later, on a turn of its own.
class TransferSessionDelegate {
public:
    virtual ~TransferSessionDelegate() = default;
    // Where the items of a peer's transfer of `kind` go (the browser's open folder, or the contacts
    // folder). Asked once per transfer, at its first item.
    virtual std::string receiveFolder(std::int32_t kind) = 0;
    // A transfer began on this side: sending, or a peer's first item was taken in.
    virtual void transferStarted(bool receiving) = 0;
    // The figures (currentOffset of totalBytes, operationName) moved by a step a progress line shows
    // (a thousandth of the total) or to another item: told once for all the packets of a main-loop
    // turn, never after the transfer ended.
    virtual void transferProgress() = 0;
    // An item of that name is here already: the transfer waits for answerSameFile or cancel. The
    // question holds what is here and what comes (for a contact, its name alone).
    virtual void sameFileQuestion(const receive::SameFileQuestion& question, std::int32_t kind) = 0;
    // Words for the user while the transfer goes on (an item failed for want of room).
    virtual void transferNotice(const std::string& words) = 0;
    // The transfer ended on this side; `words` say how (empty: nothing to say), and that its history
    // could not be kept when it could not. The session has filed its history but not yet stopped: the
    // delegate may still look at the figures, and may call stop().
    virtual void transferFinished(const std::string& words) = 0;
};

// One side of the device-to-device transfer: the packets of the connected peer in, the decisions
// about each item, the receive folder, and the replies and chunks out. Knows no screen. Lives on
// the main loop, as the peer session that carries its packets: bound to it, the session takes the
// connected peer's packets itself and puts its own on it.
class TransferSession {
public:
    using Bytes = std::vector<std::uint8_t>;
    using PacketSink = std::function<void(const Bytes&)>;
    // Imports a received vCard file; with the check, says through `exists` that the person is in the
    // address book already.
    using ContactImporter =
        std::function<bool(const std::string& path, bool isCheckExists, bool* isExistsRecord)>;

    static constexpr std::uint32_t kChunkSize = 40960;
    // The results a record carries.
    static constexpr std::int32_t kData = 0, kStored = 1, kNotSent = 2, kItemDone = 3, kCancel = 4,
                                  kStart = 5, kAllSent = 6, kSameFile = 7, kExit = 8;
    // The same-file choices, as the prompt answers them.
    static constexpr std::int32_t kAsk = 0, kOverride = 1, kSizeDiffers = 3, kResume = 5, kRename = 6,
                                  kSkip = 7;

    // Unbound, the packets go to `send` (nowhere without one).
    explicit TransferSession(TransferSessionDelegate& delegate, PacketSink send = {});
    ~TransferSession();
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

    // The link: the connected peer `peerID` of `link` sends its packets here and gets this side's;
    // this side's peer identifier is the link's. One link at a time; unbound, nothing comes in.
    void bind(std::shared_ptr<platform::peer::PeerSession> link, std::string peerID);
    void unbind();
    // A packet the link delivered: taken only from the bound peer on the bound link, and not while
    // this side cancels.
    void receive(std::span<const std::uint8_t> data, const std::string& peerID,
                 const platform::peer::PeerSession& link);
    // Without a link: this side's peer identifier (empty while no peer is connected, when nothing is
    // sent) and the peer's name, as its history files it.
    void setOwnPeerID(std::string peerID) { ownPeerID_ = std::move(peerID); }
    void setPeerName(std::string name) { peerName_ = std::move(name); }
    const std::string& peerName() const { return peerName_; }
    void setContactImporter(ContactImporter importer) { contactImporter_ = std::move(importer); }
    // How a receive folder is opened (the folder on disk without one).
    using FolderOpener = std::function<std::unique_ptr<ReceiveFolder>(const std::string& path)>;
    void setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }
    // The decisions about the item in transit, as they stand.
    const receive::ItemReceipt& receipt() const { return receipt_; }
    // The events the receipt refused since the session was made, and why the last one was: each is
    // a fault of the code that fed it (logged; the searches fail on any).
    std::size_t refusals() const { return refusals_; }
    const std::string& lastRefusal() const { return lastRefusal_; }

    // ---- sending ----
    // The figures to show while the items of a send of `type` are still being made.
    void prepare(std::int32_t type, std::uint64_t total, std::string operation);
    // Sends `paths` (every path below the folders among them included), relative to `parent`; one
    // chunk per reply. `ownTemporary` is removed when the transfer ends.
    void startUpload(const std::vector<std::string>& paths, std::int32_t type, const std::string& parent,
                     std::uint64_t total, std::vector<std::string> ownTemporary = {});
    void sendSingleItem(bool isStart);
    bool isCanSendFile() const;

    // ---- receiving ----
    // One packet of the connected peer: a reply to what this side sent, or an item, or an end.
    void parserReceiveData(std::span<const std::uint8_t> data);
    // The user's answer to sameFileQuestion; `applyToAll` keeps it for the rest of the transfer.
    void answerSameFile(std::int32_t choice, bool applyToAll);
    // The question closed without an answer: the item is skipped, nothing is overwritten.
    void skipSameFile();

    // ---- ending ----
    // The user's Cancel: the peer is told, the item in transit is filed as cancelled (a partial
    // received item stays, under its partial name, for a resume), and the transfer ends with words
    // saying how far it got.
    void cancel();
    // The user's Disconnect: as a cancel, but the peer is told that this side leaves, and both sides
    // say and file that the transfer was disconnected, and how far it got.
    void disconnect();
    // Ends whatever runs on this side without a word to the peer, and files the history.
    void stop();
    void sendStatusData(std::int32_t code, std::int32_t transType);
    void sendCancelData(bool disconnecting = false);

    // ---- figures ----
    bool isSending() const { return isSending_; }
    bool isReceiving() const { return isReceiving_; }
    bool isBusy() const { return isSending_ || isReceiving_; }
    bool isCancelSending() const { return isCancelSending_; }
    std::int32_t blueType() const { return blueType_; }
    std::uint64_t totalBytes() const { return totalBytes_; }
    std::uint64_t currentOffset() const { return currentOffset_; }
    // The item in transit ("Receiving" while receiving).
    const std::string& operationName() const { return operationName_; }
    // File bytes put on the wire since the session was made.
    std::uint64_t bytesSent() const { return bytesSent_; }
    const std::optional<std::deque<std::string>>& sendFiles() const { return sendFiles_; }
    std::int32_t transferType() const { return transferType_; }
    bool isApplyAll() const { return isApplyAll_; }
    const std::string& receiveParentpath() const { return receiveParentpath_; }
    // The kind of the items being received (a file, photo or contact).
    std::int32_t receiveKind() const { return receiveKind_; }
    // What the same-file question should add about what Resume does with the item it asks about:
    // how much of a partial copy is here to go on with, or that the file here stays and the item
    // comes beside it; empty when there is nothing to say.
    static std::string sameFileNote(const receive::SameFileQuestion& question);
    // The file here and the file that comes, a line each: their sizes and, where known, dates.
    static std::string sameFileSides(const receive::SameFileQuestion& question);
    // How the items of the transfer that ended ended, when not all simply arrived: "5 arrived,
    // 1 arrived as notes 2.txt, 1 skipped"; empty otherwise.
    std::string outcomeWords() const;
    // The words for the end of a transfer whose items all had their turn: "Complete", and the
    // outcomes beneath when not all simply arrived.
    std::string completeWords() const;
    // An ending in the user's words: "arrived", "arrived as notes 2.txt", "skipped", ...
    static std::string outcomeInWords(const receive::Outcome& outcome);

    // ---- history ----
    // The words for an item or transfer cancelled part way: "Cancelled after 1.0K of 3.00M" (the
    // browser's units, which show a few bytes too).
    static std::string cancelledWords(std::uint64_t stored, std::uint64_t total);
    // The same for a transfer its user disconnected: "Disconnected after 1.0K of 3.00M".
    static std::string disconnectedWords(std::uint64_t stored, std::uint64_t total);
    // What a cancel message carries in "na" when its sender disconnects (a peer that does not know it
    // reads a plain cancel).
    static constexpr std::string_view kDisconnectToken = "disconnect";

private:
    void handleReply(const BluetoothData::Ptr& reply);
    // Closes the item just sent whole and opens the next, its first chunk read ahead.
    void readNextItemAhead();
    void startReceiveData(std::int32_t kind, const BluetoothData& first);
    void receiveItem(const BluetoothData::Ptr& record, std::span<const std::uint8_t> bytes, bool sameItem);
    // The item in hand is done: its reply says so.
    void updateReceiveCompleted();
    // Carries out what the receipt decided for the item in transit (`r`, its latest record), and what
    // it decides on the disk's answers, in turn. True when the packet in hand is to be written now.
    bool perform(std::vector<receive::Action> actions, BluetoothData& r, bool inPacket);
    // Each action carried out; what follows from the disk's answer is returned.
    std::vector<receive::Action> execute(const receive::Ask& ask, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::Take& take, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::TakeAs& as, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::GoOnFrom& go, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::PlaceCopy& place, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::Place& place, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::End& end, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::Refused& refused, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    std::vector<receive::Action> execute(const receive::Import& import, BluetoothData& r, bool inPacket,
                                         bool& writeNow);
    // The sender is told to go on from `from`.
    void replyFrom(BluetoothData& r, std::uint64_t from);
    // What the receipt needs to know of the item and of what the folder holds of its name.
    receive::Item itemFacts(const BluetoothData& r) const;
    // `answering`: for a user's answer, when the file asked about may have gone meanwhile and the item
    // still be here under another name.
    receive::Folder folderFacts(bool answering = false);
    // The files under the numbered names of the item's own ("name 2.ext", ...), gaps and all, where it
    // may have arrived before.
    void addBesides(receive::Folder& folder);
    // The file at the path as the receipt sees it: whole and still marked as the item's copy (of that
    // size and version) it counts as received.
    std::optional<receive::FileHere> fileFacts(const std::string& relative, std::uint64_t total,
                                               std::int64_t senderModified) const;
    // Whether `candidate` is `own` numbered as a free name is ("name 2.ext").
    static bool isNumberedName(const std::string& candidate, const std::string& own);
    // The plain files of a folder of the receive folder that the item in transit may have to do with:
    // listed once per transfer, and again when the user answers (who may have changed the folder
    // meanwhile); the session keeps it as it makes, places and removes files, so that no item needs
    // the folder read again. What is at each name is looked at when it matters.
    struct Listing {
        // Numbered names by the name they number ("g 2.bin" under "g.bin").
        std::unordered_map<std::string, std::vector<std::string>> numbered;
        // The partial copies (".part", relative): the item each is marked for and the last name it
        // takes when whole (both empty: unmarked); by item; the names they take, once per copy.
        struct Copy {
            std::string item;
            std::string target;
        };
        std::map<std::string, Copy> copies;
        std::unordered_map<std::string, std::set<std::string>> copiesOf;
        std::multiset<std::string> targets;
        // Copies found empty and unmarked when listed: a stop between making and marking one.
        std::set<std::string> emptyUnmarked;
    };
    Listing& listingOf(const std::string& folder);
    void addToListing(Listing& listing, const std::string& relative) const;
    // The session made a file at the path; `copy`: the item's partial copy, marked as receiveMark_.
    void made(const std::string& relative, bool copy = false);
    // The copy at the path was removed, or took its name, or is whole where it was made.
    void copyGone(const std::string& relative);
    // Whether the path is one the item in transit's copy may be made under: its own copy names, or
    // those of a numbered name it was given beside a file of the user's.
    bool isItemCopyName(const std::string& relative);
    // The folder of the item asked about as the user's choice for all found it: what that choice,
    // where it replaces, covers (a file in another folder only when it has not changed since).
    void keepFolderAsAtChoice();
    // Whether the file at the path was made or changed after the choice kept for all was made.
    bool newerThanChoice(const std::string& relative) const;
    // The outcome of an item that ended, counted for the end's words.
    void countOutcome(const receive::Outcome& outcome);
    void generateAndSendReplyData();
    // The partial copy of the item in transit: how it is marked, whether one is here (and of this
    // version of the sender's file), a new one made, one dropped, one that became whole put under
    // the item's name.
    PartialMark markFor(const BluetoothData& record, const std::string& own, const std::string& target) const;
    struct FoundPartial {
        std::string relative;
        std::uint64_t size = 0;
        bool resumable = false;
        bool replaces = false;
        // The name it takes when whole.
        std::string target;
    };
    // Also removes an empty, unmarked file under the item's own copy's names (see there).
    std::optional<FoundPartial> findPartial();
    bool makePartial();
    void dropPartial();
    // The copy the item found of itself when it came goes.
    void dropFoundCopy();
    // The first name made from `name` that nothing in the folder has and no partial copy there is
    // to take.
    std::string freeName(const std::string& folder, const std::string& name);
    // The file at `name` holds the item whole: marked so, or, when that fails, the user is told that a
    // later Resume will not know it.
    void markReceived(const BluetoothData& r, const std::string& name);
    // The item arrived under `to` beside a file of its name that stays: the user is told.
    void tellArrivedBeside(const std::string& to);
    // Whether the file at the path is empty and carries no mark.
    bool isEmptyUnmarked(const std::string& relative) const;
    // Whether the file at the path is another item's unfinished partial copy.
    bool isAnotherPartial(const std::string& relative) const;
    // A peer packet this side cannot take: the item fails and the transfer ends on both sides.
    void refuseItem(const BluetoothData& record);
    // An item this side does not store: filed as a failure in `words`, and answered as one, so
    // that the sender files it as a failure too and goes on with its next item.
    void skipItem(BluetoothData& record, ItemFailure failure, const std::string& words);
    // The item in transit could not be written (`error` an errno value): it fails on both sides,
    // in words, and what it stored stays in its partial file for a resume.
    void failWrite(BluetoothData& record, int error);
    std::vector<receive::Action> failedWrite(int error);
    // The receipt refused an event of the item in transit: the item fails on both sides.
    void failRefused(BluetoothData& record);
    // A data packet refused only for characters its record cannot carry: its item fails.
    void answerDamagedItem(std::span<const std::uint8_t> data);
    // The user's cancel or disconnect.
    void endHere(bool disconnecting);
    // Files the item in transit as cancelled (or disconnected), with how much of it was stored
    // (sending: how much the peer confirmed).
    void fileCancelledItem(bool disconnected = false);
    // What the screen says when the peer cancelled or disconnected: who, and how far the transfer got.
    std::string cancelledByPeerWords(bool disconnected = false) const;
    std::string peerDisconnectedWords() const;
    static std::string endedWords(bool disconnected, std::uint64_t stored, std::uint64_t total);
    void addCancelHistory();
    // False when there was a history to file and it could not be written (the store logs why).
    bool saveHistory();
    // The receive folder's marks cannot be kept: told once per transfer, when first known.
    void tellMarksNotKept();
    void sendDataToPeers(const Bytes& packet);
    // Files the history, tells the delegate, then stops.
    void finish(const std::string& words);
    // The figures moved: the delegate hears of it once the packets of this turn are taken, if they
    // moved by a shown step.
    void tellProgress();
    // The thousandths of the total done, rounded as a line with a tenth of a percent shows them.
    std::uint64_t shownStep() const;

    TransferSessionDelegate& delegate_;
    PacketSink send_;
    std::shared_ptr<platform::peer::PeerSession> link_;
    std::string linkPeer_;
    // Progress told later answers only while the session lives, and only for the transfer it was
    // told in (stop() moves on to the next).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t transfer_ = 0;
    bool progressPosted_ = false;
    // The figures last told (none yet in this transfer: kNoStep).
    static constexpr std::uint64_t kNoStep = ~std::uint64_t{0};
    std::uint64_t toldStep_ = kNoStep;
    std::string toldName_;
    std::string ownPeerID_;
    std::string peerName_;
    ContactImporter contactImporter_;
    FolderOpener folderOpener_;

    bool isSending_ = false;
    bool isReceiving_ = false;
    bool isCancelSending_ = false;
    bool isSendCancelData_ = false;
    std::int32_t blueType_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t currentOffset_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t uniqueNumer_ = 0;
    std::string operationName_;

    // Sending.
    std::optional<std::deque<std::string>> sendFiles_;
    // From a transfer's start to its end: what can wait for it does.
    std::optional<platform::foundation::WorkUnderWay> underWay_;
    // The item being sent, open from its first chunk to its end.
    std::unique_ptr<SendFile> sendFile_;
    // The item after it, opened with its first chunk read while the peer stores the item before.
    std::unique_ptr<SendFile> nextFile_;
    // The data packet being sent; its room serves the next.
    Bytes packet_;
    SendFolder sendFolder_;
    BluetoothData::Ptr sendBluetoothData_;
    // The peer's reply to the message just sent (sending), or the item in transit (receiving).
    BluetoothData::Ptr receiveBluetoothData_;
    std::string parentPath_;
    // parentPath_ relative to the documents folder, as each record names it.
    std::string parentRelative_;
    std::vector<std::string> ownTemporary_;

    // Receiving.
    std::string receiveParentpath_;
    std::unique_ptr<ReceiveFolder> receiveFolder_;
    // The item being received, open from its first chunk to its end (closed before any removal).
    std::unique_ptr<ReceiveFolder::AppendFile> receiveFile_;
    // The item in transit on the receiving side, relative to the receive folder: the name it takes
    // when whole. Until then its bytes are in its partial copy beside it.
    std::string receiveTarget_;
    // Who sends: the key the peer proved, else its name.
    std::string senderKey_;
    PartialMark receiveMark_;
    // The item's partial copy, relative to the receive folder (empty while it has none).
    std::string receivePartial_;
    // What the item found of an earlier partial copy of its own when it came.
    std::optional<FoundPartial> foundPartial_;
    // The bytes of an item that came whole in its first packet: a file at its name still marked as its
    // copy is the item only when it holds them (the program may have stopped before marking it
    // received, and the file been written since).
    std::optional<Bytes> itemBytes_;
    // The name of a different file that stays while the item arrives beside it (empty: none).
    std::string differentFileName_;
    // The name a file took while the item arrived (empty: none).
    std::string takenMeanwhile_;
    // The decisions about each item; the choice last made for the item in transit.
    receive::ItemReceipt receipt_;
    std::size_t refusals_ = 0;
    std::string lastRefusal_;
    // While the chunk in hand was answered already; the item is to fail at its next chunk.
    bool replied_ = false;
    bool refusedAfterReply_ = false;
    // By folder (relative; "" for the receive folder itself).
    std::map<std::string, Listing> listings_;
    // When the choice kept for all was made, and the files of its item's folder as they were then.
    std::optional<std::int64_t> choiceTime_;
    std::string choiceFolder_;
    std::unordered_map<std::string, ReceiveFolder::Entry> asAtChoice_;
    // How the items of this transfer ended, for the end's words.
    std::map<receive::Ending, std::size_t> endings_;
    std::vector<std::string> arrivedAs_;
    // The items of this transfer that arrived but could not be marked received.
    std::vector<std::string> unmarked_;
    // What the user was told of the receive folder's marks that cannot be kept (empty: nothing yet).
    std::string marksNotKept_;
    std::int32_t receiveKind_ = 0;
    // The top-level name no item may take: the private folder, when the receive folder is the
    // documents folder itself.
    std::string privateTop_;
    // New names this side gave ("na"), by the item's own path: only these are accepted back.
    std::map<std::string, std::string> issuedNames_;
    std::int32_t transferType_ = kAsk;
    bool isApplyAll_ = false;

    // An item's line of the history, as plain fields while the transfer runs; made the record's
    // dictionary only when the history is written. Thousands of small dictionaries made one per
    // packet cost a transfer of small items more than their files' own work.
    struct HistoryItem {
        std::string actionPath;
        std::string itemName;
        std::string message;
        std::int32_t result = 0;
        bool isSuccess = false;
        // How it ended (an ending's token) and the name it got; empty for a folder.
        std::string outcome;
        std::string outcomeName;
    };
    void addHistory(const BluetoothData& record, bool isSuccess, std::string msg,
                    const std::optional<receive::Outcome>& outcome = std::nullopt);
    std::vector<HistoryItem> historyList_;
};

} // namespace vx
