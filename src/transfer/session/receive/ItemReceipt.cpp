#include "transfer/session/receive/ItemReceipt.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace vx::receive {

namespace {

constexpr std::array<std::pair<Ending, std::string_view>, 6> kEndingTokens{{
    {Ending::Arrived, "arrived"},
    {Ending::ArrivedAs, "arrived-as"},
    {Ending::AlreadyHere, "already-here"},
    {Ending::Skipped, "skipped"},
    {Ending::Cancelled, "cancelled"},
    {Ending::Failed, "failed"},
}};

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

std::vector<Action> ItemReceipt::offer(Item item, Folder folder) {
    const bool fileKept = folder.file && folder.file->size > 0;
    const bool copyKept = folder.copy && folder.copy->size > 0;
    if (fileKept && folder.nameHeldByAnotherCopy) {
        // Asked, the user could only replace that item's copy or do without this one.
        const std::string name = folder.freeName;
        state_ = Receiving{std::move(item), name, false, 0};
        return {TakeAs{name, false, true}};
    }
    if (!fileKept && !copyKept)
        // An empty copy holds nothing of the item, and an empty file of its name nothing to keep.
        return receive(std::move(item), {}, folder.file.has_value(), 0);
    if (applied_)
        return decide(*applied_, item, folder);
    SameFileQuestion question{item.name, item.total, item.modified, folder.file, folder.copy,
                              folder.file && isReceivedItem(*folder.file, item)};
    state_ = Asking{std::move(item), std::move(folder)};
    return {Ask{std::move(question)}};
}

std::vector<Action> ItemReceipt::answer(Choice choice, bool applyToAll, const Folder& folder) {
    auto* asking = std::get_if<Asking>(&state_);
    if (!asking)
        return {};
    if (applyToAll)
        applied_ = choice;
    Item item = std::move(asking->item);
    return decide(choice, item, folder);
}

std::vector<Action> ItemReceipt::decide(Choice choice, const Item& item, const Folder& folder) {
    const auto& copy = folder.copy;
    const auto& file = folder.file;
    const bool copyWhole = copy && copy->sameVersion && copy->size == item.total;
    // Resume goes on with its own copy, and a file here stays unless that copy was begun to replace it.
    const bool beside = choice == Choice::Resume && file && file->size > 0 && copy && !copy->replaces;
    const auto placeCopy = [&](bool replaces) -> std::vector<Action> {
        state_ = Placing{item, item.name, replaces};
        return {PlaceCopy{replaces, beside}};
    };
    const auto takeAs = [&](bool beside) -> std::vector<Action> {
        state_ = Receiving{item, folder.freeName, false, 0};
        return {TakeAs{folder.freeName, beside, false}};
    };
    switch (choice) {
    case Choice::SizeDiffers:
        if (file && file->size == item.total)
            return end(item, {Ending::AlreadyHere, item.name, {}}, true);
        if (copyWhole)
            return placeCopy(true);
        return receive(item, {}, true, 0);
    case Choice::Resume:
        if (copy && copy->sameVersion && copy->size <= item.total) {
            if (copy->size == item.total)
                return placeCopy(copy->replaces);
            return receive(item, {}, copy->replaces, copy->size, beside);
        }
        if (file && isReceivedItem(*file, item))
            return end(item, {Ending::AlreadyHere, item.name, {}}, true);
        for (const auto& [name, beside] : folder.besides)
            if (isReceivedItem(beside, item))
                return end(item, {Ending::AlreadyHere, name, {}}, true);
        // Nothing here is known to be the start of this item: the file here may hold anything.
        if (file && file->size > 0)
            return takeAs(true);
        return receive(item, {}, false, 0);
    case Choice::Rename:
        return takeAs(false);
    case Choice::Skip:
        return end(item, {Ending::Skipped, {}, {}}, false);
    case Choice::Override:
        break;
    }
    return receive(item, {}, true, 0);
}

std::vector<Action> ItemReceipt::receive(Item item, std::string name, bool replaces, std::uint64_t from,
                                         bool beside) {
    if (name.empty())
        name = item.name;
    state_ = Receiving{std::move(item), std::move(name), replaces, from};
    return {Take{from, replaces, beside}};
}

std::vector<Action> ItemReceipt::end(Item item, Outcome outcome, bool dropCopy) {
    Outcome told = outcome;
    state_ = Ended{std::move(item), std::move(outcome)};
    return {End{std::move(told), dropCopy}};
}

std::vector<Action> ItemReceipt::written(std::uint64_t endOffset, std::uint64_t total) {
    auto* receiving = std::get_if<Receiving>(&state_);
    if (!receiving || endOffset < receiving->have || endOffset > total)
        return {};
    receiving->item.total = total;
    receiving->have = endOffset;
    if (endOffset < receiving->item.total)
        return {};
    Placing placing{std::move(receiving->item), std::move(receiving->name), receiving->replaces};
    Action place = Place{placing.name, placing.replaces};
    state_ = std::move(placing);
    return {std::move(place)};
}

std::vector<Action> ItemReceipt::disk(Disk result, const std::string& detail) {
    if (result == Disk::NoSpace || result == Disk::IOError) {
        Item* item = nullptr;
        if (auto* receiving = std::get_if<Receiving>(&state_))
            item = &receiving->item;
        else if (auto* placing = std::get_if<Placing>(&state_))
            item = &placing->item;
        if (!item)
            return {};
        // What did arrive stays in the copy, for a resume.
        return end(std::move(*item), {Ending::Failed, {}, detail}, false);
    }
    auto* placing = std::get_if<Placing>(&state_);
    if (!placing)
        return {};
    if (result == Disk::NameTaken) {
        // A file of the name came meanwhile, and nobody chose to replace it: it stays.
        placing->name = detail;
        placing->replaces = false;
        return {Place{detail, false}};
    }
    const bool asIs = placing->name == placing->item.name;
    Outcome outcome{asIs ? Ending::Arrived : Ending::ArrivedAs, placing->name, {}};
    return end(std::move(placing->item), std::move(outcome), false);
}

std::vector<Action> ItemReceipt::restart(std::uint64_t from) {
    if (auto* receiving = std::get_if<Receiving>(&state_); receiving && from <= receiving->item.total)
        receiving->have = from;
    return {};
}

std::vector<Action> ItemReceipt::cancel() {
    Item* item = nullptr;
    if (auto* asking = std::get_if<Asking>(&state_))
        item = &asking->item;
    else if (auto* receiving = std::get_if<Receiving>(&state_))
        item = &receiving->item;
    else if (auto* placing = std::get_if<Placing>(&state_))
        item = &placing->item;
    if (!item)
        return {};
    return end(std::move(*item), {Ending::Cancelled, {}, {}}, false);
}

} // namespace vx::receive
