/*
 * Models one receiver session against a scripted sender and a folder kept in maps, so that events
 * can drive an ItemReceipt: packets, user answers, cancels, a full disk, a file appearing or
 * changing, and a second sending. Each event method returns false when it cannot happen in the
 * current state. Events that apply feed the receipt's actions through perform(), which changes
 * files and copies, writes chunks, places whole copies and files outcomes through ended(). A rule
 * broken along the way is stored in fault, and broken() adds checks across both sides' histories.
 * Files, copies and arrived survive start(), so a second transfer sees what the first left behind.
 */
#pragma once

#include "transfer/session/receive/ItemReceipt.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace receipttest {

using namespace vx::receive;

// A sender of a folder of items, a receiver's ItemReceipt and a model of its folder, joined so that
// a script decides what happens next: the next packet, the user's answer, a cancel, a full disk, a
// file of the name made meanwhile, the user changing a received file, the transfer sent again.
// Copyable: a search of every order of events branches by copying the world.
struct World {
    static constexpr std::uint64_t kSize = 2; // chunks per item

    // A file in the modelled folder; size counts chunks, as kSize does, and place() gives it a
    // mark, while a file the user makes has none.
    struct File {
        // "user" or the identity of the item whose bytes it holds.
        std::string owner;
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        std::optional<ReceivedMark> mark;
    };
    // The receiver's unfinished copy of an item: size is the chunks written so far, and replaces
    // is whether it was begun to take the place of a file at the item's name.
    struct Copy {
        std::uint64_t size = 0;
        bool replaces = false;
    };
    // One outcome filed for an item, by either side.
    struct Line {
        std::string item;
        Outcome outcome;
    };

    std::vector<std::string> items{"a", "b", "c"};
    // The folder by name; it keeps its contents across start(), as copies and arrived do.
    std::map<std::string, File> files;
    std::map<std::string, Copy> copies; // by item
    // Each file change takes the next tick, so a touched file's modified time never equals the
    // time its mark recorded.
    std::int64_t clock = 1000;

    ItemReceipt receipt;
    // Counts calls to start(), the constructor's included.
    int transfer = 0;
    bool running = false;
    std::size_t index = 0;    // the sender's item
    std::uint64_t offset = 0; // its next chunk
    std::string sendingAs;    // the name the receiver gave it
    bool waitingForUser = false;
    bool diskFull = false;
    // fills, made, restarts and touches let each of those events happen at most once, which bounds
    // how many branches a world has.
    int fills = 0;
    int made = 0;
    int restarts = 0;
    int touches = 0;
    // The choice that let the item in transit take the place of a file of the user's.
    std::optional<Choice> choice;
    // What each side filed, per transfer.
    std::vector<std::vector<Line>> senderHistory, receiverHistory;
    // Items that arrived whole, by item: the name they got.
    std::map<std::string, std::string> arrived;
    // Set by any check that perform() and its helpers make; a later fault overwrites an earlier
    // one.
    std::string fault;

    World() { start(); }

    static std::string identity(const std::string& item) { return "id-" + item; }
    // A fixed sender time per item, taken from its first letter, so items starting with different
    // letters get different times.
    static std::int64_t senderTime(const std::string& item) { return 100 + item[0]; }

    // Resets only the session and the sender's position, and opens a new pair of history lists for
    // the new transfer.
    void start() {
        receipt = ItemReceipt{};
        running = true;
        index = 0;
        offset = 0;
        sendingAs.clear();
        waitingForUser = false;
        choice.reset();
        senderHistory.emplace_back();
        receiverHistory.emplace_back();
        ++transfer;
    }
    // True only once the second transfer has stopped.
    bool closed() const { return !running && restarts > 0; }

    Item item() const { return {items[index], identity(items[index]), kSize, senderTime(items[index])}; }

    // Counts from 2 until a name is free: with "a 2" taken and "a 3" free, freeName("a") gives "a
    // 3".
    std::string freeName(const std::string& name) const {
        for (int n = 2;; ++n) {
            const std::string candidate = name + " " + std::to_string(n);
            if (!files.contains(candidate))
                return candidate;
        }
    }
    // Builds what the receiver sees for a name: the file there, this item's own copy looked up by
    // the name's identity, the next free numbered name, and the numbered files beside it.
    Folder folderFor(const std::string& name) const {
        Folder folder;
        if (const auto it = files.find(name); it != files.end())
            folder.file = FileHere{it->second.size, it->second.modified, it->second.mark};
        if (const auto it = copies.find(identity(name)); it != copies.end())
            folder.copy = CopyHere{it->second.size, true, it->second.replaces, {}};
        folder.freeName = freeName(name);
        // Collects "name 2", "name 3" and so on, stopping at the first gap, so "a 4" is not listed
        // when "a 3" is absent.
        for (int n = 2;; ++n) {
            const std::string beside = name + " " + std::to_string(n);
            const auto it = files.find(beside);
            if (it == files.end())
                break;
            folder.besides.push_back(
                {beside, FileHere{it->second.size, it->second.modified, it->second.mark}});
        }
        return folder;
    }

    // ---- events ----
    bool packet() {
        // An event that cannot happen now returns false, and that branch is dropped.
        if (!running || waitingForUser)
            return false;
        // Past the last item the sender has nothing more, and the transfer stops.
        if (index == items.size()) {
            running = false;
            return true;
        }
        // An item is offered on its first packet or after the previous item ended; any other
        // packet carries a chunk.
        const bool first = offset == 0 && std::holds_alternative<ItemReceipt::Waiting>(receipt.state());
        if (first || std::holds_alternative<ItemReceipt::Ended>(receipt.state())) {
            if (!first)
                receipt.next();
            // A choice an earlier answer applied to all counts as this item's choice for the
            // checks in perform().
            choice = receipt.appliedToAll();
            // packetStart is true, so a Take from the start also writes this packet's first chunk.
            return perform(receipt.offer(item(), folderFor(items[index])), true);
        }
        return write();
    }
    bool answer(Choice chosen, bool all) {
        if (!running || !waitingForUser)
            return false;
        waitingForUser = false;
        // Kept so that perform() can check a replace or resume against what the user chose.
        choice = chosen;
        return perform(receipt.answer(chosen, all, folderFor(items[index])), false);
    }
    bool cancel() {
        if (!running)
            return false;
        // ended() files the current item's End first and, on Cancelled, leaves index where it is.
        perform(receipt.cancel(), false);
        waitingForUser = false;
        // The sender files what it had not sent yet as cancelled too.
        auto& told = senderHistory.back();
        // The none_of check keeps the current item, already filed above, from being filed twice.
        for (; index < items.size(); ++index)
            if (std::none_of(told.begin(), told.end(), [&](const Line& l) { return l.item == items[index]; }))
                told.push_back({items[index], {Ending::Cancelled, {}, {}}});
        running = false;
        return true;
    }
    bool sendAgain() {
        if (running || restarts > 0)
            return false;
        ++restarts;
        start();
        return true;
    }
    bool fillDisk() {
        // The disk fills once, during receiving; the next write() then reports no space instead of
        // writing.
        if (fills > 0 || !running || !std::holds_alternative<ItemReceipt::Receiving>(receipt.state()))
            return false;
        ++fills;
        diskFull = true;
        return true;
    }
    // The user puts a file of the item's name meanwhile.
    bool userMakesFile() {
        const auto* receiving = std::get_if<ItemReceipt::Receiving>(&receipt.state());
        if (made > 0 || !running || !receiving || files.contains(receiving->name))
            return false;
        ++made;
        // Size 1, a fresh time and no mark: a nonempty file of the user's at the name the copy is
        // meant for.
        files[receiving->name] = {"user", 1, ++clock, std::nullopt};
        return true;
    }
    // The user changes a file that arrived, between the transfers.
    bool userTouches(const std::string& name) {
        auto it = files.find(name);
        // Only a received file, only between transfers and only once; its new time makes
        // arrivedAndUntouched() false for it.
        if (touches > 0 || running || it == files.end() || it->second.owner == "user")
            return false;
        ++touches;
        it->second.modified = ++clock;
        return true;
    }

    // ---- the receiver's side: what the session does with each action ----
    bool perform(std::vector<Action> actions, bool packetStart) {
        // Applies the receipt's actions in order; it returns false only when the write a Take
        // starts finds no copy.
        for (auto& action : actions) {
            if (const auto* ask = std::get_if<Ask>(&action)) {
                // An Ask ends the walk, leaving any later actions unapplied, and the world waits
                // for answer().
                if (ask->question.name != items[index])
                    fault = "asked about another item";
                waitingForUser = true;
                return true;
            }
            if (std::holds_alternative<GoOnFrom>(action) || std::holds_alternative<Refused>(action))
                continue;
            // A Resume must not take again an item that arrived whole and has not changed since.
            if (std::holds_alternative<Take>(action) || std::holds_alternative<TakeAs>(action))
                if (choice == Choice::Resume && arrivedAndUntouched(items[index]))
                    fault = "Resume receives again an item that arrived whole";
            if (const auto* take = std::get_if<Take>(&action)) {
                const std::string id = identity(items[index]);
                const auto& here = files.find(items[index]);
                const auto copy = copies.find(id);
                // Its own copy goes on (an empty one too, as it was begun).
                const bool goesOn = copy != copies.end() && copy->second.size == take->from &&
                                    (take->from > 0 || copy->second.replaces == take->replaces);
                // A fresh start begins a new empty copy, over any copy of its own that did not
                // match.
                if (take->from == 0 && !goesOn) {
                    // Replacing a nonempty file of the user's needs Override or SizeDiffers; an
                    // empty one may be replaced without them.
                    if (take->replaces && here != files.end() && here->second.owner == "user" &&
                        here->second.size > 0 && choice != Choice::Override && choice != Choice::SizeDiffers)
                        fault = "a copy begun to replace the user's file without Override";
                    copies[id] = {0, take->replaces};
                } else if (!goesOn) {
                    fault = "goes on from where no copy of its own ends";
                }
                sendingAs = items[index];
                // The sender goes on from there; the first packet's bytes count only from the start.
                offset = take->from;
                // Only the offer's own packet writes here; a Take from an answer waits for the
                // next packet, and one going on from a later chunk writes nothing yet.
                if (packetStart && take->from == 0)
                    return write();
                continue;
            }
            if (const auto* as = std::get_if<TakeAs>(&action)) {
                // The new name must be free; the item's copy starts over empty and not replacing.
                if (files.contains(as->name))
                    fault = "renamed to a name that is taken";
                copies[identity(items[index])] = {0, false};
                sendingAs = as->name;
                offset = 0;
                continue;
            }
            if (const auto* placeCopy = std::get_if<PlaceCopy>(&action)) {
                // The copy already holds every chunk, so the sender has none left to send.
                offset = kSize;
                // Placing reports back to the receipt, and its actions are performed in turn; a
                // placing that faults yields none.
                if (!perform(place(placeCopy->name, placeCopy->replaces), false))
                    return false;
                continue;
            }
            if (const auto* place = std::get_if<Place>(&action)) {
                if (!perform(this->place(place->name, place->replaces), false))
                    return false;
                continue;
            }
            if (const auto* end = std::get_if<End>(&action))
                ended(*end);
        }
        return true;
    }
    bool write() {
        const std::string id = identity(items[index]);
        auto copy = copies.find(id);
        // A chunk needs a copy to go into; without one the branch stops with a fault.
        if (copy == copies.end()) {
            fault = "bytes written with no copy";
            return false;
        }
        // This write uses up the full disk: no chunk is written, offset stays, and the receipt
        // hears NoSpace.
        if (diskFull) {
            diskFull = false;
            return perform(receipt.disk(Disk::NoSpace, "no-space"), false);
        }
        if (copy->second.size != offset)
            fault = "a chunk written at another place than where the copy ends";
        // One chunk per packet: from offset 0 the copy grows to 1 and written(1, 2) is reported,
        // then 2 of 2.
        copy->second.size = ++offset;
        return perform(receipt.written(offset, kSize), false);
    }
    std::vector<Action> place(const std::string& name, bool replaces) {
        const std::string id = identity(items[index]);
        auto copy = copies.find(id);
        // Only a whole copy of kSize chunks can become a file.
        if (copy == copies.end() || copy->second.size != kSize) {
            fault = "placed without all its bytes";
            return {};
        }
        const auto there = files.find(name);
        const bool replacing = there != files.end();
        if (there != files.end()) {
            if (!replaces)
                // Numbered as the item's own name is, where a later resume looks for it.
                return receipt.disk(
                    Disk::NameTaken, freeName(items[index]),
                    {FileHere{there->second.size, there->second.modified, there->second.mark}, false, false});
            if (there->second.owner == "user" && there->second.size > 0 && !copy->second.replaces)
                fault = "the user's file replaced without Override";
        }
        // Braced initializers run in order, so the mark records the same clock value as the file's
        // modified time.
        files[name] = {id, kSize, ++clock, ReceivedMark{id, kSize, senderTime(items[index]), kSize, clock}};
        copies.erase(copy);
        // replacing tells the receipt whether a file stood at the name before.
        return receipt.disk(Disk::Written, {}, {std::nullopt, false, replacing});
    }
    void ended(const End& end) {
        const std::string item = items[index];
        const std::string id = identity(item);
        const Outcome& outcome = end.outcome;
        // Once the copy is erased, a later transfer finds no copy of its own to go on from.
        if (end.dropCopy)
            copies.erase(id);
        receiverHistory.back().push_back({item, outcome});
        if (outcome.ending == Ending::Arrived || outcome.ending == Ending::ArrivedAs ||
            outcome.ending == Ending::Replaced) {
            const auto file = files.find(outcome.name);
            if (file == files.end() || file->second.owner != id || file->second.size != kSize)
                fault = "said to have arrived without all its bytes at its name";
            // The outcome is ArrivedAs exactly when the name differs from the item's.
            if ((outcome.ending != Ending::ArrivedAs) != (outcome.name == item))
                fault = "arrived under a name the outcome does not say";
            arrived[id] = outcome.name;
        }
        // The sender hears it in the reply.
        senderHistory.back().push_back({item, outcome});
        // A cancelled item keeps index, so cancel() sees that it was filed and files only the
        // rest.
        if (outcome.ending == Ending::Cancelled)
            return;
        choice.reset();
        waitingForUser = false;
        ++index;
        offset = 0;
        sendingAs.clear();
    }

    // What must hold in every world reached; empty when it does.
    std::string broken() const {
        if (!fault.empty())
            return fault;
        for (std::size_t t = 0; t < receiverHistory.size(); ++t) {
            const auto& theirs = senderHistory[t];
            const auto& ours = receiverHistory[t];
            for (const auto& line : ours) {
                // Within one transfer the receiver files each item at most once.
                const auto count = std::count_if(ours.begin(), ours.end(),
                                                 [&](const Line& l) { return l.item == line.item; });
                if (count != 1)
                    return "an item filed twice by the receiver";
                const auto told = std::find_if(theirs.begin(), theirs.end(),
                                               [&](const Line& l) { return l.item == line.item; });
                // Compares against the sender's first line for the item; a second line for it on
                // the sender's side is counted below once the transfer is over.
                if (told == theirs.end() || !(told->outcome == line.outcome))
                    return "the sides tell different outcomes for " + line.item;
            }
            // Earlier transfers are over, and the last one is once it stops running; only then
            // must the sender hold exactly one line per item.
            const bool over = t + 1 < receiverHistory.size() || !running;
            if (over)
                for (const auto& name : items)
                    if (std::count_if(theirs.begin(), theirs.end(),
                                      [&](const Line& l) { return l.item == name; }) != 1)
                        return "the sender ended without one outcome for " + name;
        }
        return {};
    }
    // The item arrived whole in an earlier transfer and is untouched since.
    bool arrivedAndUntouched(const std::string& item) const {
        const auto it = arrived.find(identity(item));
        if (it == arrived.end())
            return false;
        const auto file = files.find(it->second);
        // The file at the arrived name must still be this item's own, with a mark whose time
        // matches the file's.
        return file != files.end() && file->second.mark &&
               file->second.mark->modified == file->second.modified && file->second.owner == identity(item);
    }
};

} // namespace receipttest
