#include "transfer/session/receive/ItemReceipt.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace vx::receive {

namespace {

constexpr std::array<std::pair<Ending, std::string_view>, 8> kEndingTokens{{
    {Ending::Arrived, "arrived"},
    {Ending::ArrivedAs, "arrived-as"},
    {Ending::AlreadyHere, "already-here"},
    {Ending::Skipped, "skipped"},
    {Ending::Cancelled, "cancelled"},
    {Ending::Failed, "failed"},
    {Ending::Replaced, "replaced"},
    {Ending::KeptSameSize, "kept-same-size"},
}};

constexpr std::array<std::string_view, 6> kStateNames{"waiting", "asking", "receiving",
                                                      "placing", "ended",  "importing"};

constexpr std::string_view kReceivedVersion = "1";

template <typename Int> bool receiptNumber(std::string_view text, Int& value) {
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && done.ec == std::errc() && done.ptr == text.data() + text.size();
}

// The file here is the item as it arrived whole, untouched since.
bool isReceivedItem(const FileHere& file, const Item& item) {
    return file.mark && item.modified != 0 && file.mark->item == item.identity &&
           file.mark->total == item.total && file.mark->senderModified == item.modified &&
           file.mark->size == file.size && file.mark->modified == file.modified && file.size == item.total;
}

// Where the item is here whole as it arrived before: under its own name or a numbered one.
std::optional<std::string> earlierArrival(const Item& item, const Folder& folder) {
    if (folder.file && isReceivedItem(*folder.file, item))
        return item.name;
    for (const auto& [name, file] : folder.besides)
        if (isReceivedItem(file, item))
            return name;
    return std::nullopt;
}

} // namespace

std::string_view endingToken(Ending ending) {
    for (const auto& [each, token] : kEndingTokens)
        if (each == ending)
            return token;
    return {};
}

std::optional<Ending> endingOfToken(std::string_view token) {
    for (const auto& [each, text] : kEndingTokens)
        if (text == token)
            return each;
    return std::nullopt;
}

std::string ReceivedMark::text() const {
    return std::string(kReceivedVersion) + " " + item + " " + std::to_string(total) + " " +
           std::to_string(senderModified) + " " + std::to_string(size) + " " + std::to_string(modified);
}

std::optional<ReceivedMark> ReceivedMark::parse(std::string_view text) {
    std::array<std::string_view, 6> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto space = text.find(' ');
        if ((space == std::string_view::npos) != (i + 1 == fields.size()))
            return std::nullopt;
        fields[i] = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    ReceivedMark mark;
    if (fields[0] != kReceivedVersion || fields[1].empty() || !receiptNumber(fields[2], mark.total) ||
        !receiptNumber(fields[3], mark.senderModified) || !receiptNumber(fields[4], mark.size) ||
        !receiptNumber(fields[5], mark.modified))
        return std::nullopt;
    mark.item = fields[1];
    return mark;
}

std::vector<Action> ItemReceipt::refuse(std::string_view event) const {
    return {Refused{std::string(event) + " while " + std::string(kStateNames[state_.index()])}};
}

std::vector<Action> ItemReceipt::offer(Item item, Folder folder) {
    if (!std::holds_alternative<Waiting>(state_))
        return refuse("an item offered");
    if (item.replacesWithoutAsking)
        return receive(std::move(item), {}, true, 0);
    // Resume for all looks for the item wherever it arrived before, its own name free or not.
    if (looksForEarlierArrivals())
        if (auto name = earlierArrival(item, folder))
            return end(std::move(item), {Ending::AlreadyHere, std::move(*name), {}}, true);
    const bool fileKept = folder.file && folder.file->size > 0;
    const bool copyKept = folder.copy && folder.copy->size > 0;
    if (fileKept && folder.nameHeldByAnotherCopy) {
        // Asked, the user could only replace that item's copy or do without this one.
        const std::string name = folder.freeName;
        state_ = Receiving{std::move(item), name, false, 0, std::nullopt, std::nullopt};
        return {TakeAs{name, false, true}};
    }
    if (!fileKept && (!copyKept || item.wholeInOnePacket)) {
        // An empty copy holds nothing of the item, and an empty file nothing to keep while it stays so.
        std::optional<std::int64_t> empty;
        if (folder.file)
            empty = folder.file->modified;
        return receive(std::move(item), {}, false, 0, false, empty);
    }
    // A choice kept for all replaces only the files that were there when it was made: one made or
    // changed since is asked about.
    const bool wouldReplace = applied_ == Choice::Override ||
                              (applied_ == Choice::SizeDiffers && fileKept && folder.file->size != item.total);
    if (applied_ && !(wouldReplace && fileKept && folder.fileNewerThanChoice))
        return decide(*applied_, item, folder, folder.file);
    SameFileQuestion question{item.name,   item.total,  item.modified,
                              folder.file, folder.copy, folder.file && isReceivedItem(*folder.file, item),
                              {}};
    if (auto name = earlierArrival(item, folder); name && !question.received)
        question.receivedAs = std::move(*name);
    state_ = Asking{std::move(item), std::move(folder)};
    return {Ask{std::move(question)}};
}

std::vector<Action> ItemReceipt::answer(Choice choice, bool applyToAll, const Folder& folder) {
    if (auto* importing = std::get_if<Importing>(&state_); importing && importing->asked) {
        if (applyToAll)
            applied_ = choice;
        if (choice == Choice::Skip)
            return end(std::move(importing->item), {Ending::Skipped, {}, {}}, false);
        // Taken again, without asking the address book first.
        importing->asked = false;
        return {Import{false}};
    }
    auto* asking = std::get_if<Asking>(&state_);
    if (!asking)
        return refuse("an answer");
    if (applyToAll)
        applied_ = choice;
    Item item = std::move(asking->item);
    const auto shown = std::move(asking->folder.file);
    return decide(choice, item, folder, shown);
}

std::vector<Action> ItemReceipt::decide(Choice choice, const Item& item, const Folder& folder,
                                        const std::optional<FileHere>& shown) {
    const auto& copy = folder.copy;
    const auto& file = folder.file;
    const bool copyWhole = copy && copy->sameVersion && copy->size == item.total;
    // Resume goes on with its own copy, and a file here stays unless that copy was begun to replace it.
    const bool beside = choice == Choice::Resume && file && file->size > 0 && copy && !copy->replaces;
    const std::string copyName = copy && !copy->name.empty() ? copy->name : item.name;
    // A choice to replace is for the file the question showed; with none shown, it replaces nothing.
    const auto placeCopy = [&](const std::string& name, bool replaces,
                               const std::optional<FileHere>& covers) -> std::vector<Action> {
        replaces = replaces && covers;
        // Its bytes are all here: once the session has the copy open, it says so (written), and the
        // copy is placed as any item whose last bytes came.
        state_ = Receiving{item, name, replaces, copy->size, std::nullopt, replaces ? covers : std::nullopt};
        return {PlaceCopy{name, replaces, beside}};
    };
    const auto takeAs = [&](bool beside) -> std::vector<Action> {
        state_ = Receiving{item, folder.freeName, false, 0, std::nullopt, std::nullopt};
        return {TakeAs{folder.freeName, beside, false}};
    };
    const auto replace = [&](const std::optional<FileHere>& covers) {
        return receive(item, {}, covers.has_value(), 0, false, std::nullopt, covers);
    };
    switch (choice) {
    case Choice::SizeDiffers:
        if (file && file->size == item.total)
            return end(
                item,
                {isReceivedItem(*file, item) ? Ending::AlreadyHere : Ending::KeptSameSize, item.name, {}},
                true);
        if (copyWhole)
            return placeCopy(item.name, true, shown);
        return replace(shown);
    case Choice::Resume:
        // The item here whole, as it arrived: nothing of it comes again, and a copy of it is no use.
        if (auto name = earlierArrival(item, folder))
            return end(item, {Ending::AlreadyHere, std::move(*name), {}}, true);
        if (copy && copy->sameVersion && copy->size <= item.total) {
            // A copy begun under a free name goes on to take that name.
            // Begun to replace the file here, and it is still the file that choice was for.
            const std::string name = copy->replaces ? item.name : copyName;
            const auto covers = copy->replaces ? file : std::nullopt;
            if (copy->size == item.total)
                return placeCopy(name, copy->replaces, covers);
            return receive(item, name, copy->replaces && covers, copy->size, beside, std::nullopt, covers);
        }
        // Nothing here is known to be the start of this item: the file here may hold anything.
        if (file && file->size > 0)
            return takeAs(true);
        {
            auto actions =
                receive(item, {}, false, 0, false, file ? std::optional(file->modified) : std::nullopt);
            std::get<Take>(actions.front()).copyNotResumed = copy && copy->size > 0;
            return actions;
        }
    case Choice::Rename:
        // Nothing holds the name any more (the user moved the file while asked): the item takes it.
        if (!(file && file->size > 0) && !(copy && copy->size > 0))
            return receive(item, {}, false, 0);
        return takeAs(false);
    case Choice::Skip:
        return end(item, {Ending::Skipped, {}, {}}, false);
    case Choice::Override:
        break;
    }
    return replace(shown);
}

std::vector<Action> ItemReceipt::receive(Item item, std::string name, bool replaces, std::uint64_t from,
                                         bool beside, std::optional<std::int64_t> emptyFile,
                                         std::optional<FileHere> covers) {
    if (name.empty())
        name = item.name;
    if (!replaces)
        covers.reset();
    state_ = Receiving{std::move(item), std::move(name), replaces, from, emptyFile, covers};
    return {Take{from, replaces, beside, false, std::move(covers)}};
}

std::vector<Action> ItemReceipt::end(Item item, Outcome outcome, bool dropCopy) {
    Outcome told = outcome;
    state_ = Ended{std::move(item), std::move(outcome)};
    return {End{std::move(told), dropCopy}};
}

std::vector<Action> ItemReceipt::written(std::uint64_t endOffset, std::uint64_t total) {
    auto* receiving = std::get_if<Receiving>(&state_);
    if (!receiving)
        return refuse("bytes written");
    if (endOffset < receiving->have || endOffset > total)
        return {Refused{"bytes written out of order"}};
    receiving->item.total = total;
    receiving->have = endOffset;
    if (endOffset < receiving->item.total)
        return {};
    Placing placing{std::move(receiving->item), std::move(receiving->name), receiving->replaces,
                    receiving->emptyFile, std::move(receiving->covers)};
    Action place = Place{placing.name, placing.replaces, placing.covers};
    state_ = std::move(placing);
    return {std::move(place)};
}

std::vector<Action> ItemReceipt::disk(Disk result, const std::string& detail, const DiskFacts& facts) {
    if (result == Disk::NoSpace || result == Disk::IOError) {
        Item* item = nullptr;
        if (auto* receiving = std::get_if<Receiving>(&state_))
            item = &receiving->item;
        else if (auto* placing = std::get_if<Placing>(&state_))
            item = &placing->item;
        if (!item)
            return refuse("a failed write");
        // What did arrive stays in the copy, for a resume.
        return end(std::move(*item), {Ending::Failed, {}, detail}, false);
    }
    auto* placing = std::get_if<Placing>(&state_);
    if (!placing)
        return refuse(result == Disk::NameTaken ? "a name taken" : "a copy placed");
    if (result == Disk::NameTaken) {
        const bool stillEmpty = placing->emptyFile && facts.there && !facts.anotherCopy &&
                                facts.there->size == 0 && facts.there->modified == *placing->emptyFile;
        if (stillEmpty && placing->name == placing->item.name)
            // The empty file that was here when the item came: nothing of anyone's is lost.
            return {Place{placing->name, true, facts.there}};
        // A file of the name came meanwhile (or was written to), and nobody chose to replace it: it
        // stays.
        placing->name = detail;
        placing->replaces = false;
        placing->emptyFile.reset();
        placing->covers.reset();
        return {Place{detail, false, std::nullopt}};
    }
    const bool asIs = placing->name == placing->item.name;
    const Ending ending = !asIs                                     ? Ending::ArrivedAs
                          : placing->replaces && facts.replacedFile ? Ending::Replaced
                                                                    : Ending::Arrived;
    Outcome outcome{ending, placing->name, {}};
    if (placing->item.replacesWithoutAsking)
        return import(std::move(placing->item), std::move(outcome));
    return end(std::move(placing->item), std::move(outcome), false);
}

std::vector<Action> ItemReceipt::import(Item item, Outcome outcome) {
    // Skipped for all: nobody is taken into the address book. Any other choice for all takes each
    // person as is; with none, only a person not there yet.
    if (applied_ == Choice::Skip)
        return end(std::move(item), {Ending::Skipped, {}, {}}, false);
    const bool check = !applied_;
    state_ = Importing{std::move(item), std::move(outcome), false};
    return {Import{check}};
}

std::vector<Action> ItemReceipt::imported(bool alreadyThere) {
    auto* importing = std::get_if<Importing>(&state_);
    if (!importing || importing->asked)
        return refuse("an import");
    if (!alreadyThere)
        return end(std::move(importing->item), std::move(importing->outcome), false);
    importing->asked = true;
    return {Ask{SameFileQuestion{importing->item.name, importing->item.total, importing->item.modified,
                                 std::nullopt, std::nullopt, false, {}}}};
}

std::vector<Action> ItemReceipt::restart(std::uint64_t from) {
    auto* receiving = std::get_if<Receiving>(&state_);
    if (!receiving)
        return refuse("a restart");
    if (from > receiving->item.total)
        return {Refused{"a restart past the item's end"}};
    receiving->have = from;
    return {GoOnFrom{from}};
}

std::vector<Action> ItemReceipt::changedMeanwhile() {
    Receiving* receiving = std::get_if<Receiving>(&state_);
    if (auto* placing = std::get_if<Placing>(&state_)) {
        state_ = Receiving{std::move(placing->item), std::move(placing->name), placing->replaces, 0,
                           placing->emptyFile, std::move(placing->covers)};
        receiving = &std::get<Receiving>(state_);
    }
    if (!receiving)
        return refuse("a copy changed meanwhile");
    receiving->have = 0;
    return {Take{0, receiving->replaces, false, false, receiving->covers}};
}

std::vector<Action> ItemReceipt::cancel(const std::string& why) {
    Item* item = nullptr;
    if (auto* asking = std::get_if<Asking>(&state_))
        item = &asking->item;
    else if (auto* receiving = std::get_if<Receiving>(&state_))
        item = &receiving->item;
    else if (auto* placing = std::get_if<Placing>(&state_))
        item = &placing->item;
    else if (auto* importing = std::get_if<Importing>(&state_))
        item = &importing->item;
    if (!item)
        return refuse("a cancel");
    return end(std::move(*item), {Ending::Cancelled, {}, why}, false);
}

} // namespace vx::receive
