// The faults the receiving side once had, put back one at a time: the search through both real sessions
// finds each, and the same search finds nothing without it.
#include "transfer/planted/PlantedFault.hpp"
#include "common/FileOpertion.hpp"
#include "common/PartialMark.hpp"
#include "transfer/search/ReceiveWorld.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace receivesearch;
using vx::receive::PlantedFault;

// Fixture on SearchHome whose one addition is resetting plantedFault to None after each test. The
// flag is an inline global read by every test in the program, so a fault left set would change the
// searches of later tests; gtest runs TearDown even when an ASSERT ends the body early.
class PlantedFaults : public SearchHome {
protected:
    void TearDown() override {
        vx::receive::plantedFault = PlantedFault::None;
        SearchHome::TearDown();
    }
};

// Each fault is searched for with the events of the orders that show it, from a folder where they
// can: few events, so that the search stays short under the sanitizers too.
TEST_F(PlantedFaults, TheSearchFindsEachFaultPutBackAndNothingWithoutIt) {
    // A user's file of kChunk + 7 bytes of 'u', the "different file as long as the item" that the
    // SameSizeSaidHere start keeps under c.bin.
    const std::string sameSize(kChunk + 7, 'u');
    // The start folder for the cases that begin with no files of the user's.
    const std::map<std::string, std::string> empty;
    // The second name a copy of c.bin is made under, after "c.bin.part": the sender's item as the
    // receiver knows it.
    const std::string secondCopyName =
        "c.bin." +
        vx::PartialMark::identity("name Alpha", vx::FileOpertion::getDocumentRelativePath(src_.string()),
                                  "/c.bin", "c.bin")
            .substr(0, 16) +
        ".part";
    // One planted fault with the narrow search that shows it. Each case holds the folder the
    // search begins from, the only events it may use, how deep it goes, and a piece of text its
    // failure must contain.
    struct Case {
        PlantedFault fault;
        World::Start start;
        // Event names as the search knows them. The size check after keepOnly makes a name that
        // matches no event fail the test instead of quietly leaving that event out of the search.
        std::set<std::string> events;
        // The bound on the length of each order of events searched; kept small so the search stays
        // short under the sanitizers.
        std::size_t depth;
        // What the search says it found.
        const char* found;
    };
    const std::vector<Case> cases{
        {PlantedFault::EmptyFileReplaced,
         {"an empty file of the user's, written to while the item comes", {{"a.bin", ""}}, true},
         {"packet", "user writes a.bin"},
         8,
         "the user's a.bin replaced"},
        {PlantedFault::SameSizeSaidHere,
         {"a different file as long as the item, kept by its size", {{"c.bin", sameSize}}, true},
         {"packet", "answer 1"},
         14,
         "c.bin said already-here c.bin without its bytes there"},
        {PlantedFault::UnbrokenRunOnly,
         {"the item arrived beside two files of the user's, then one goes",
          {{"a.bin", "u"}, {"a 2.bin", "u2"}},
          true},
         {"packet", "answer 2", "user removes a 2.bin", "send again"},
         20,
         "Resume receives again /a.bin, here whole"},
        {PlantedFault::CopyUnderOwnNameOnly,
         {"the item's copy begun under a free name, cancelled", {{"a.bin", "u"}}, true},
         {"packet", "answer 2", "cancel here", "send again"},
         12,
         "Resume brings again what the copy of /a.bin holds"},
        {PlantedFault::PlacedBeforeMarked,
         {"the program stopped as a copy takes its name", empty, true},
         {"packet", "stop after 1 changes", "stop after 2 changes", "stop after 3 changes", "send again",
          "answer 2"},
         10,
         "Resume receives again /a.bin, here whole"},
        {PlantedFault::MarksLostWithoutStore,
         {"a folder that keeps no marks with its files, a transfer cancelled", empty, false},
         {"packet", "cancel here"},
         6,
         "a copy nothing takes up: a.bin.part"},
        {PlantedFault::SkipSaidFailed,
         {"a file of the user's, the item skipped", {{"c.bin", "u"}}, true},
         {"packet", "answer 4"},
         14,
         "c.bin was skipped as its user chose and said failed"},
        {PlantedFault::OverrideSaidArrived,
         {"a file of the user's, the item chosen to take its place", {{"c.bin", "u"}}, true},
         {"packet", "answer 0"},
         14,
         "c.bin took the place of the user's c.bin and said arrived"},
        {PlantedFault::UnmarkedCopyLeft,
         {"the program stopped between making a copy and marking it", empty, true},
         {"packet", "stop after 1 changes", "send again", "answer 2"},
         24,
         "a copy nothing takes up: c.bin.part"},
        {PlantedFault::EarlierArrivalOnlyBesideFile,
         {"the item arrived beside a file of the user's that went since, Resume for all",
          {{"b.txt", "u"}},
          true},
         {"packet", "answer 2", "user removes b.txt", "send again", "answer Resume for all"},
         24,
         "Resume brought b.txt again as b.txt beside b 2.txt"},
        {PlantedFault::LastResortCopyLeft,
         {"the item's copy names are the user's, the program stopped between making a copy and marking it",
          {{"c.bin.part", "u"}, {secondCopyName, "u2"}},
          true},
         {"packet", "stop after 1 changes", "send again", "answer 2"},
         24,
         "a copy nothing takes up: c.bin."},
        {PlantedFault::WholeCopyNeverPlaced,
         {"the program stopped between a copy's last write and its rename", empty, true},
         {"packet", "stop after 1 changes", "stop after 2 changes", "send again", "answer 2", "answer 1"},
         16,
         "the receipt refused"},
        {PlantedFault::ChoiceOutlivesItsFile,
         {"a file of the user's chosen to be replaced, written again while the item comes",
          {{"b.txt", "user"}},
          true},
         {"packet", "answer 0", "user writes b.txt"},
         12,
         "the user's b.txt replaced"},
        {PlantedFault::ReceivedMarkFailureUnsaid,
         {"a received mark that cannot be written", empty, true},
         {"packet", "mark fails"},
         12,
         "a received mark failed unsaid"},
    };
    // Each case runs twice. Without the fault the search must report no failure, and its failed
    // path is printed if it does. With the fault, the failure text must contain `found`.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.start.name);
        for (const bool put : {false, true}) {
            // Set before the Search is built and explored, because the receiving code checks the
            // global through planted() while events are replayed.
            vx::receive::plantedFault = put ? each.fault : PlantedFault::None;
            Search search;
            search.src = src_;
            search.start = each.start;
            search.depth = each.depth;
            search.budget = 1;
            // Limits the events to this case's names; every other event is left out of the search.
            search.keepOnly(each.events);
            ASSERT_EQ(search.all.size(), each.events.size());
            // Exploration begins from the state reached by replaying no events, that is, from the
            // start folder alone.
            search.explore(search.replay({}));
            // The events of the failing order joined with "; ", for the message shown when the run
            // without the fault fails.
            std::string path;
            for (const auto& step : search.failedPath)
                path += step + "; ";
            if (put)
                EXPECT_NE(search.failure.find(each.found), std::string::npos) << search.failure;
            else
                EXPECT_EQ(search.failure, "") << "after: " << path;
        }
    }
}

// The faults where the machine meets the session, and one transfer the next, are found by the search
// as CI runs it: from the general starts, with every event, at its depth.
TEST_F(PlantedFaults, TheGeneralSearchFindsTheFaultsWhereThePiecesMeet) {
    // Faults that show only where the pieces meet, searched from every general start at the
    // general depth, with every event allowed rather than a chosen few.
    const std::pair<PlantedFault, const char*> cases[] = {
        {PlantedFault::WholeCopyNeverPlaced, "the receipt refused"},
        {PlantedFault::ChoiceOutlivesItsFile, "replaced"},
        {PlantedFault::ReceivedMarkFailureUnsaid, "a received mark failed unsaid"},
    };
    // For each fault, only the failure text of the first failing search is checked, so a general
    // search that fails for an unrelated reason can still match.
    for (const auto& [fault, found] : cases) {
        SCOPED_TRACE(found);
        vx::receive::plantedFault = fault;
        // Stays empty when no start fails, and an empty string contains none of the expected
        // texts, so the expectation below then fails.
        std::string failure;
        // Stops at the first start whose search reports a failure; the remaining starts are not
        // searched for this fault.
        for (const auto& start : generalStarts()) {
            Search search;
            search.src = src_;
            search.start = start;
            // generalSearchDepth's value is converted to the size_t that Search::depth holds.
            search.depth = static_cast<std::size_t>(generalSearchDepth());
            search.explore(search.replay({}));
            if (!search.failure.empty()) {
                failure = search.failure;
                break;
            }
        }
        // For ChoiceOutlivesItsFile only the word "replaced" is required, so any failure text
        // containing it passes.
        EXPECT_NE(failure.find(found), std::string::npos) << failure;
    }
}

} // namespace
