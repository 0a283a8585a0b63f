#include "ReceiptWorld.hpp"
#include "support/SearchDepth.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <concepts>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using namespace receipttest;

// A key's text, written as a stream writes it, without a stream: formatting through one cost more than
// the rest of a step.
struct KeyText {
    std::string text;
    KeyText& operator<<(std::string_view words) {
        text += words;
        return *this;
    }
    KeyText& operator<<(char c) {
        text += c;
        return *this;
    }
    KeyText& operator<<(bool flag) {
        text += flag ? '1' : '0';
        return *this;
    }
    // Flags and characters take their own forms above, as a stream's.
    template <std::integral Number> KeyText& operator<<(Number number) {
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
        return *this;
    }
};

// The whole world in words: two orders of events that reach the same world are searched once.
const std::string& key(const World& w, KeyText& out) {
    out.text.clear();
    for (const auto& [name, file] : w.files)
        out << name << '=' << file.owner << ',' << file.size << ',' << file.modified << ','
            << (file.mark ? file.mark->text() : "-") << ';';
    for (const auto& [item, copy] : w.copies)
        out << item << ':' << copy.size << ',' << copy.replaces << ';';
    std::visit(
        [&](const auto& state) {
            using S = std::decay_t<decltype(state)>;
            out << '|' << w.receipt.state().index();
            if constexpr (std::is_same_v<S, ItemReceipt::Receiving>)
                out << state.item.name << ',' << state.name << ',' << state.replaces << ',' << state.have;
            else if constexpr (std::is_same_v<S, ItemReceipt::Placing>)
                out << state.item.name << ',' << state.name << ',' << state.replaces;
            else if constexpr (std::is_same_v<S, ItemReceipt::Asking>)
                out << state.item.name;
            else if constexpr (std::is_same_v<S, ItemReceipt::Ended>)
                out << state.item.name << ',' << static_cast<int>(state.outcome.ending) << state.outcome.name;
        },
        w.receipt.state());
    out << '|' << (w.receipt.appliedToAll() ? static_cast<int>(*w.receipt.appliedToAll()) : -1) << ','
        << w.transfer << ',' << w.running << ',' << w.index << ',' << w.offset << ',' << w.sendingAs << ','
        << w.waitingForUser << ',' << w.diskFull << w.fills << w.made << w.restarts << w.touches << ','
        << (w.choice ? static_cast<int>(*w.choice) : -1) << '|';
    for (const auto* histories : {&w.senderHistory, &w.receiverHistory})
        for (const auto& lines : *histories) {
            for (const auto& line : lines)
                out << line.item << static_cast<int>(line.outcome.ending) << line.outcome.name << ',';
            out << '/';
        }
    for (const auto& [item, name] : w.arrived)
        out << item << '>' << name << ',';
    return out.text;
}

// Every order of packets, answers (each choice, alone or for all), cancels, a full disk, a file of
// the name made meanwhile, a received file changed, and the folder sent again after its end, from
// each folder the receiver may start with: in every world reached, what World::broken() names never
// holds, and the search reaches the second transfer's end.
struct Search {
    // The most events one order holds: every order, unsanitized; under the sanitizers, orders past the
    // first transfer's end and into the second.
    int depth = vx::test::searchDepth(std::numeric_limits<int>::max(), 16);
    // Each world reached, with the most events it had left to go then.
    std::unordered_map<std::size_t, int> seen;
    std::string failure;
    std::vector<std::string> path;
    std::size_t finished = 0;
    KeyText keyText;
    // One world per level, each next one copied into it: an assigned copy keeps the memory the world
    // had, where a new one made and freed it again at every step.
    std::vector<std::unique_ptr<World>> levels;

    void explore(const World& world, int left) {
        if (!failure.empty())
            return;
        const auto [at, fresh] = seen.try_emplace(std::hash<std::string>{}(key(world, keyText)), left);
        if (!fresh) {
            if (at->second >= left)
                return;
            at->second = left;
        }
        if (const std::string broken = world.broken(); !broken.empty()) {
            failure = broken;
            return;
        }
        if (world.closed()) {
            ++finished;
            return;
        }
        if (left == 0)
            return;
        const auto next = [&](const std::string& name, const std::function<bool(World&)>& event) {
            if (!failure.empty())
                return;
            const std::size_t level = path.size();
            if (levels.size() <= level)
                levels.push_back(std::make_unique<World>());
            World& after = *levels[level];
            after = world;
            if (!event(after))
                return;
            path.push_back(name);
            explore(after, left - 1);
            if (failure.empty())
                path.pop_back();
        };
        next("packet", [](World& w) { return w.packet(); });
        for (const auto choice :
             {Choice::Override, Choice::SizeDiffers, Choice::Resume, Choice::Rename, Choice::Skip})
            for (const bool all : {false, true})
                next("answer " + std::to_string(static_cast<int>(choice)) + (all ? " all" : ""),
                     [=](World& w) { return w.answer(choice, all); });
        next("cancel", [](World& w) { return w.cancel(); });
        next("send again", [](World& w) { return w.sendAgain(); });
        next("disk full", [](World& w) { return w.fillDisk(); });
        next("user makes a file of the name", [](World& w) { return w.userMakesFile(); });
        for (const auto& [name, file] : world.files)
            next("user changes " + name, [name = name](World& w) { return w.userTouches(name); });
    }
};

TEST(ReceiptWorlds, NoOrderOfEventsReplacesTheUsersFileReceivesTwiceOrTellsTheSidesApart) {
    struct Start {
        const char* name;
        std::map<std::string, World::File> files;
    } const starts[] = {
        {"an empty folder", {}},
        {"the user's files of two names",
         {{"b", {"user", World::kSize, 1, std::nullopt}}, {"c", {"user", 1, 2, std::nullopt}}}},
        {"an empty file of the user's", {{"a", {"user", 0, 3, std::nullopt}}}},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        World world;
        world.files = start.files;
        Search search;
        search.explore(world, search.depth);
        std::string path;
        for (const auto& step : search.path)
            path += step + "; ";
        EXPECT_EQ(search.failure, "") << "after: " << path;
        EXPECT_GT(search.finished, 0u);
    }
}

} // namespace
