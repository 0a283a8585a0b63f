#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vx::receive {

// What the user chose for an item whose name is taken.
enum class Choice : std::uint8_t { Override, SizeDiffers, Resume, Rename, Skip };

// How an item ended, the same on both sides.
// Replaced: arrived, taking the place of a file here as its user chose. KeptSameSize: the file here
// stays because its size is the item's (it need not be the item; the sender may count it done).
enum class Ending : std::uint8_t {
    Arrived = 1,
    ArrivedAs,
    AlreadyHere,
    Skipped,
    Cancelled,
    Failed,
    Replaced,
    KeptSameSize
};
struct Outcome {
    Ending ending = Ending::Failed;
    // The name the item got (ArrivedAs), or the name it has here (AlreadyHere); relative.
    std::string name;
    // Why it failed, in words.
    std::string why;
    bool operator==(const Outcome&) const = default;
};
// The words a reply and a history file carry for an ending ("arrived", "skipped", ...), and back.
std::string_view endingToken(Ending ending);
std::optional<Ending> endingOfToken(std::string_view token);

// What a file received whole carries: which item it is, of which version of the sender's file, and
// what the file was when it arrived (its size and modification time), so that a later resume can
// tell that it is still the item.
struct ReceivedMark {
    std::string item;
    std::uint64_t total = 0;
    std::int64_t senderModified = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string text() const;
    static std::optional<ReceivedMark> parse(std::string_view text);
    bool operator==(const ReceivedMark&) const = default;
};

// The item as its first packet names it.
struct Item {
    // Where it goes, relative to the receive folder.
    std::string name;
    // Who sent which item (a PartialMark identity).
    std::string identity;
    std::uint64_t total = 0;
    // The sender's file's modification time (0: the sender said none).
    std::int64_t modified = 0;
    // A contact: it takes the place of a file of its name without a question; once whole, the
    // address book takes the person, and the question is whether one already there is taken again.
    bool replacesWithoutAsking = false;
    // Its first packet holds it whole: a copy of it is worth no question.
    bool wholeInOnePacket = false;
};

// What the folder holds of the item's name, as the session found it.
struct FileHere {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::optional<ReceivedMark> mark;
    bool operator==(const FileHere&) const = default;
};
struct CopyHere {
    std::uint64_t size = 0;
    // Of this version of the sender's file: it may go on.
    bool sameVersion = false;
    // Begun to take the place of the file of its name.
    bool replaces = false;
    // The name it takes when whole, where that is not the item's own (begun under a free name).
    std::string name;
    bool operator==(const CopyHere&) const = default;
};
struct Folder {
    std::optional<FileHere> file;
    std::optional<CopyHere> copy;
    // Another item's unfinished copy is to take the item's name.
    bool nameHeldByAnotherCopy = false;
    // A name beside it that nothing holds; empty when nothing is at the name to keep.
    std::string freeName;
    // The file of the name was not there as it is now when the choice kept for all was made (made,
    // put there or written since): that choice was not made for it.
    bool fileNewerThanChoice = false;
    // The files beside it under the names a free name is sought among ("name 2", "name 3", ...):
    // where the item may have arrived before, beside a file of the user's that may have gone since.
    std::vector<std::pair<std::string, FileHere>> besides;
};

// The question for the user, with everything the sheet says.
struct SameFileQuestion {
    std::string name;
    std::uint64_t comingSize = 0;
    std::int64_t comingModified = 0;
    std::optional<FileHere> here;
    std::optional<CopyHere> copy;
    // The file here is this item as it arrived whole before, unchanged since: Resume leaves it.
    bool received = false;
    // Where the item is here whole under another name it got before ("name 2.ext"), unchanged since:
    // Resume leaves it there and receives nothing.
    std::string receivedAs;
    bool operator==(const SameFileQuestion&) const = default;
};

// ---- actions: what the session is to do ----
struct Ask {
    SameFileQuestion question;
};
// The item's bytes come into its copy from `from` (0: a new copy, any copy of it dropped first).
// Whole, it takes its name, and the place of a file there only when `replaces`.
struct Take {
    std::uint64_t from = 0;
    bool replaces = false;
    // A different file of its name stays (Resume): the user hears where the item went.
    bool besideDifferentFile = false;
    // Resume found a copy of another version of the item: it goes, and the user hears so.
    bool copyNotResumed = false;
    // The file the choice to replace was made for, as the question showed it: only while the file of
    // the name is still that one is it replaced (none: any, for a contact).
    std::optional<FileHere> covers;
};
// The item comes again from its start under `name`; a file of its own name stays, and any copy of
// it goes.
struct TakeAs {
    std::string name;
    // Why: a different file of its name stays (Resume), or another item's copy holds the name.
    bool besideDifferentFile = false;
    bool nameHeld = false;
};
// The sender goes on from `from`, where the item's copy ends.
struct GoOnFrom {
    std::uint64_t from = 0;
};
// The copy holds the item whole: the session opens it and says its bytes written (written), and it
// is placed as `name`.
struct PlaceCopy {
    std::string name;
    bool replaces = false;
    bool besideDifferentFile = false;
};
// Whole: the copy takes `name`, replacing a file there only when `replaces`, and then only the file
// `covers` says (size and time); a file there that is not that one stays (the disk's answer is
// NameTaken).
struct Place {
    std::string name;
    bool replaces = false;
    std::optional<FileHere> covers;
};
// The item ended: the sender and the history are told. `dropCopy`: its copy is no part of anything.
struct End {
    Outcome outcome;
    bool dropCopy = false;
};
// An event the item's state has no place for: nothing is done, and the reason is logged.
struct Refused {
    std::string why;
};
// The contact's file is whole at its name: the address book takes the person in; with `check`, only
// where nobody of that record is in it yet (the answer says whether someone was).
struct Import {
    bool check = false;
};
using Action = std::variant<Ask, Take, TakeAs, GoOnFrom, PlaceCopy, Place, End, Refused, Import>;

// ---- events ----
// The disk's answer to a Place or a write.
enum class Disk : std::uint8_t { Written, NoSpace, IOError, NameTaken };
// What the session found at the name when the disk answered.
struct DiskFacts {
    // NameTaken: what holds the name (nothing known: not a plain file), and whether it is another
    // item's unfinished copy (never replaced).
    std::optional<FileHere> there;
    bool anotherCopy = false;
    // Written: a file was at the name and the item took its place.
    bool replacedFile = false;
};

// One transfer's items on the receiving side, one at a time: what each packet, answer, disk result
// and cancel means, and what is to be done. Knows no file, socket, clock or thread: the session
// looks at the folder and says what it found, and carries out the actions.
class ItemReceipt {
public:
    struct Waiting {};
    struct Asking {
        Item item;
        Folder folder;
    };
    struct Receiving {
        Item item;
        // The name it takes when whole, and whether it may take the place of a file there.
        std::string name;
        bool replaces = false;
        std::uint64_t have = 0;
        // The time of the empty file that was at the name when the item came: while it is still
        // that empty file, the item takes its place.
        std::optional<std::int64_t> emptyFile;
        // The file its user chose to replace (see Take).
        std::optional<FileHere> covers;
    };
    struct Placing {
        Item item;
        std::string name;
        bool replaces = false;
        std::optional<std::int64_t> emptyFile;
        std::optional<FileHere> covers;
    };
    struct Ended {
        Item item;
        Outcome outcome;
    };
    // A contact whole at its name, while the address book takes it (`asked`: while its user is asked
    // whether a person already there is taken again). `outcome`: how the file arrived.
    struct Importing {
        Item item;
        Outcome outcome;
        bool asked = false;
    };
    using State = std::variant<Waiting, Asking, Receiving, Placing, Ended, Importing>;

    const State& state() const { return state_; }
    // The choice kept for the rest of the transfer.
    const std::optional<Choice>& appliedToAll() const { return applied_; }
    // Whether an item is looked for where it arrived before even when its own name is free: the
    // offer's folder then needs the files under the numbered names too (Resume for all).
    bool looksForEarlierArrivals() const { return applied_ == Choice::Resume; }

    // The first packet of an item, and what the folder holds of its name.
    [[nodiscard]] std::vector<Action> offer(Item item, Folder folder);
    // The user's answer to Ask.
    [[nodiscard]] std::vector<Action> answer(Choice choice, bool applyToAll, const Folder& folder);
    // The item's bytes up to `end` of `total` are written (a sender whose file shrank or grew
    // while it was sent says its new size); at the total the copy is placed.
    [[nodiscard]] std::vector<Action> written(std::uint64_t end, std::uint64_t total);
    // The disk's answer to a write or a Place. `detail`: for NameTaken a free name beside it, for a
    // failure why (an ItemFailure token).
    [[nodiscard]] std::vector<Action> disk(Disk result, const std::string& detail = {},
                                           const DiskFacts& facts = {});
    // The sender is not where the item's copy ends (`from`): it is to go on from there.
    [[nodiscard]] std::vector<Action> restart(std::uint64_t from);
    // Someone else changed the item's copy while it arrived: it holds no longer the sender's bytes.
    [[nodiscard]] std::vector<Action> changedMeanwhile();
    // Either side cancelled: the item in transit ends cancelled (`why`: how far it got, in words).
    [[nodiscard]] std::vector<Action> cancel(const std::string& why = {});
    // The address book's answer to Import: whether a person of the contact was in it already (and
    // so not taken).
    [[nodiscard]] std::vector<Action> imported(bool alreadyThere);
    // The next item may come.
    void next() { state_ = Waiting{}; }

private:
    // `shown`: the file of the name as the question showed it (the one a choice to replace is for).
    std::vector<Action> decide(Choice choice, const Item& item, const Folder& folder,
                               const std::optional<FileHere>& shown);
    std::vector<Action> end(Item item, Outcome outcome, bool dropCopy);
    std::vector<Action> receive(Item item, std::string name, bool replaces, std::uint64_t from,
                                bool beside = false, std::optional<std::int64_t> emptyFile = std::nullopt,
                                std::optional<FileHere> covers = std::nullopt);
    std::vector<Action> refuse(std::string_view event) const;
    // The contact is whole: the address book takes it as the choice says.
    std::vector<Action> import(Item item, Outcome outcome);
    State state_ = Waiting{};
    std::optional<Choice> applied_;
};

} // namespace vx::receive
