#include "transfer/session/receive/ItemReceipt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using namespace vx::receive;

// An action in a few words: "take 0 replacing", "take as a 2.bin", "place copy", "end already-here".
std::string words(const std::vector<Action>& actions) {
    std::string out;
    for (const auto& action : actions) {
        if (!out.empty())
            out += "; ";
        if (const auto* take = std::get_if<Take>(&action))
            out += "take " + std::to_string(take->from) + (take->replaces ? " replacing" : "");
        else if (const auto* as = std::get_if<TakeAs>(&action))
            out += "take as " + as->name;
        else if (const auto* copy = std::get_if<PlaceCopy>(&action))
            out += std::string("place copy") + (copy->name == "a.bin" ? "" : " as " + copy->name) +
                   (copy->replaces ? " replacing" : "");
        else if (const auto* go = std::get_if<GoOnFrom>(&action))
            out += "from " + std::to_string(go->from);
        else if (std::holds_alternative<Refused>(action))
            out += "refused";
        else if (const auto* place = std::get_if<Place>(&action))
            out += "place " + place->name + (place->replaces ? " replacing" : "");
        else if (const auto* import = std::get_if<Import>(&action))
            out += import->check ? "import checked" : "import";
        else if (const auto* end = std::get_if<End>(&action))
            out += "end " + std::string(endingToken(end->outcome.ending)) +
                   (end->outcome.name.empty() ? "" : " " + end->outcome.name);
        else
            out += "ask";
    }
    return out;
}

constexpr std::int64_t kSent = 77;
const Item kItem{"a.bin", "id", 100, kSent};

Folder fileOf(std::uint64_t size, std::optional<ReceivedMark> mark = std::nullopt,
              std::int64_t modified = 5) {
    Folder folder;
    folder.file = FileHere{size, modified, std::move(mark)};
    folder.freeName = "a 2.bin";
    return folder;
}
Folder copyOf(std::uint64_t size, bool replaces, std::optional<std::uint64_t> file, bool sameVersion = true,
              std::string name = {}) {
    Folder folder = file ? fileOf(*file) : Folder{};
    folder.copy = CopyHere{size, sameVersion, replaces, std::move(name)};
    folder.freeName = "a 2.bin";
    return folder;
}
// The mark a file received whole as kItem carries, made when it had `size` bytes at time 5.
ReceivedMark markOf(std::uint64_t size, std::string item = "id", std::int64_t sent = kSent) {
    return {std::move(item), 100, sent, size, 5};
}

// What each choice does with what is here: only a choice whose words say it replaces lets the item
// take the place of the file here; Resume goes on only with the item's own copy, and finds the item
// itself where it arrived whole before and nobody changed it since.
TEST(ItemReceipt, OnlyAChoiceThatSaysSoReplacesTheFileHereAndResumeFindsWhatArrived) {
    Folder besides = fileOf(31);
    besides.besides.push_back({"a 2.bin", FileHere{100, 5, markOf(100)}});
    struct Case {
        const char* name;
        Choice choice;
        Folder folder;
        const char* expected;
    } const cases[] = {
        {"override", Choice::Override, fileOf(31), "take 0 replacing"},
        // A different file that happens to be as long is kept, and not said to be the item.
        {"size differs, same size", Choice::SizeDiffers, fileOf(100), "end kept-same-size a.bin"},
        {"size differs, the item as it arrived", Choice::SizeDiffers, fileOf(100, markOf(100)),
         "end already-here a.bin"},
        {"size differs, other size", Choice::SizeDiffers, fileOf(31), "take 0 replacing"},
        {"size differs, own copy whole", Choice::SizeDiffers, copyOf(100, false, 31), "place copy replacing"},
        {"resume, shorter file", Choice::Resume, fileOf(31), "take as a 2.bin"},
        {"resume, longer file", Choice::Resume, fileOf(600), "take as a 2.bin"},
        {"resume, file of the same length", Choice::Resume, fileOf(100), "take as a 2.bin"},
        {"resume, empty file", Choice::Resume, copyOf(10, false, 0, false), "take 0"},
        {"resume, own copy alone", Choice::Resume, copyOf(40, false, std::nullopt), "take 40"},
        {"resume, own copy beside a file", Choice::Resume, copyOf(40, false, 31), "take 40"},
        {"resume, own copy begun to replace", Choice::Resume, copyOf(40, true, 31), "take 40 replacing"},
        {"resume, own copy whole beside a file", Choice::Resume, copyOf(100, false, 31), "place copy"},
        // Begun under a free name beside the user's file: it goes on there.
        {"resume, own copy under a free name", Choice::Resume, copyOf(40, false, 31, true, "a 2.bin"),
         "take 40"},
        {"resume, own copy whole under a free name", Choice::Resume, copyOf(100, false, 31, true, "a 2.bin"),
         "place copy as a 2.bin"},
        {"resume, copy of another version", Choice::Resume, copyOf(40, false, std::nullopt, false), "take 0"},
        {"resume, the item arrived whole", Choice::Resume, fileOf(100, markOf(100)),
         "end already-here a.bin"},
        {"resume, the item arrived beside", Choice::Resume, besides, "end already-here a 2.bin"},
        {"resume, arrived and changed since", Choice::Resume, fileOf(100, markOf(100), 6), "take as a 2.bin"},
        {"resume, arrived and grown since", Choice::Resume, fileOf(120, markOf(100)), "take as a 2.bin"},
        {"resume, another item's mark", Choice::Resume, fileOf(100, markOf(100, "other")), "take as a 2.bin"},
        {"resume, another version's mark", Choice::Resume, fileOf(100, markOf(100, "id", 78)),
         "take as a 2.bin"},
        {"rename", Choice::Rename, fileOf(31), "take as a 2.bin"},
        {"skip", Choice::Skip, fileOf(31), "end skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemReceipt receipt;
        ASSERT_EQ(words(receipt.offer(kItem, c.folder)), "ask");
        EXPECT_EQ(words(receipt.answer(c.choice, false, c.folder)), c.expected);
    }
}

// The file went while its question was open: Rename has nothing to go around, and the item takes its
// own name, rather than a name nobody gave it.
TEST(ItemReceipt, RenameOnceTheFileHasGoneTakesTheItemsOwnName) {
    ItemReceipt receipt;
    ASSERT_EQ(words(receipt.offer(kItem, fileOf(31))), "ask");
    EXPECT_EQ(words(receipt.answer(Choice::Rename, false, Folder{})), "take 0");
}

// One contact from its offer to its end: the address book answers a checked import with `there`, and
// the user answers its question with `choice` (for all when `all`). What the receipt does, in words.
std::string contactGoes(ItemReceipt& receipt, bool there, std::optional<Choice> choice = {},
                        bool all = false) {
    Item contact = kItem;
    contact.replacesWithoutAsking = true;
    receipt.next();
    std::string out = words(receipt.offer(contact, fileOf(31)));
    out += "; " + words(receipt.written(100, 100));
    DiskFacts facts;
    facts.replacedFile = true;
    for (auto next = receipt.disk(Disk::Written, {}, facts); !next.empty();) {
        out += "; " + words(next);
        const Action action = next.back();
        if (const auto* import = std::get_if<Import>(&action))
            next = receipt.imported(import->check && there);
        else if (std::holds_alternative<Ask>(action) && choice)
            next = receipt.answer(*choice, all, {});
        else
            next.clear();
    }
    return out;
}

// A contact takes the place of a file of its name, then the address book takes the person: checked
// first, and a person already there only as the user chooses; a choice for all answers every later
// contact, Skip taking nobody in.
TEST(ItemReceipt, AContactIsTakenIntoTheAddressBookAsItsUserChose) {
    const std::string arrives = "take 0 replacing; place a.bin replacing; ";
    struct Case {
        const char* name;
        bool there;
        std::optional<Choice> choice;
        bool all;
        const char* expected;
        // A second contact after it, the person there too.
        const char* next;
    } const cases[] = {
        {"a new person", false, std::nullopt, false, "import checked; end replaced a.bin",
         "import checked; ask"},
        {"a person there, skipped", true, Choice::Skip, false, "import checked; ask; end skipped",
         "import checked; ask"},
        {"a person there, taken again", true, Choice::Resume, false,
         "import checked; ask; import; end replaced a.bin", "import checked; ask"},
        {"skipped for all", true, Choice::Skip, true, "import checked; ask; end skipped", "end skipped"},
        {"taken again for all", true, Choice::Resume, true, "import checked; ask; import; end replaced a.bin",
         "import; end replaced a.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemReceipt receipt;
        EXPECT_EQ(contactGoes(receipt, c.there, c.choice, c.all), arrives + c.expected);
        EXPECT_EQ(contactGoes(receipt, true), arrives + c.next);
    }
    // A cancel while its user is asked ends it so; an import's answer out of turn is refused.
    ItemReceipt receipt;
    ASSERT_EQ(contactGoes(receipt, true), arrives + "import checked; ask");
    EXPECT_EQ(words(receipt.imported(false)), "refused");
    EXPECT_EQ(words(receipt.cancel("why")), "end cancelled");
}

// The sender's time unknown (an older peer): nothing tells the file here from another version.
TEST(ItemReceipt, WithoutTheSendersTimeAMarkedFileIsNotTakenForTheItem) {
    ItemReceipt receipt;
    Item item = kItem;
    item.modified = 0;
    const Folder folder = fileOf(100, markOf(100, "id", 0));
    ASSERT_EQ(words(receipt.offer(item, folder)), "ask");
    EXPECT_EQ(words(receipt.answer(Choice::Resume, false, folder)), "take as a 2.bin");
}

// An item goes from its first packet to its end: written, placed (under a free name when its own
// was taken meanwhile), ended as it went; a full disk or a cancel ends it so, once; any event its
// state has no place for is refused.
TEST(ItemReceipt, AnItemEndsOnceAsItWentAndRefusesWhatComesOutOfTurn) {
    ItemReceipt receipt;
    EXPECT_EQ(words(receipt.written(1, 100)), "refused");
    EXPECT_EQ(words(receipt.answer(Choice::Override, false, {})), "refused");
    EXPECT_EQ(words(receipt.offer(kItem, {})), "take 0");
    EXPECT_EQ(words(receipt.offer(kItem, {})), "refused");
    EXPECT_EQ(words(receipt.written(60, 100)), "");
    EXPECT_EQ(words(receipt.written(30, 100)), "refused");
    EXPECT_EQ(words(receipt.restart(30)), "from 30");
    EXPECT_EQ(words(receipt.written(60, 100)), "");
    // The sender's file shrank while it was sent: it ends where the sender says.
    EXPECT_EQ(words(receipt.written(90, 90)), "place a.bin");
    EXPECT_EQ(words(receipt.disk(Disk::NameTaken, "a 2.bin")), "place a 2.bin");
    EXPECT_EQ(words(receipt.disk(Disk::Written)), "end arrived-as a 2.bin");
    EXPECT_EQ(words(receipt.cancel()), "refused");

    receipt.next();
    EXPECT_EQ(words(receipt.offer(kItem, {})), "take 0");
    EXPECT_EQ(words(receipt.disk(Disk::NoSpace, "no-space")), "end failed");
    EXPECT_EQ(words(receipt.disk(Disk::Written)), "refused");

    receipt.next();
    const Folder here = fileOf(31);
    EXPECT_EQ(words(receipt.offer(kItem, here)), "ask");
    EXPECT_EQ(words(receipt.cancel()), "end cancelled");
    EXPECT_EQ(words(receipt.answer(Choice::Override, false, here)), "refused");
}

// An empty file of the item's name is no question: the item takes its place only while it is still
// that empty file; written to meanwhile, it is the user's and stays.
TEST(ItemReceipt, AnEmptyFileIsReplacedOnlyWhileItStaysEmpty) {
    const Folder empty = fileOf(0, std::nullopt, 9);
    struct Case {
        const char* name;
        FileHere there;
        bool anotherCopy;
        const char* expected;
    } const cases[] = {
        {"still the empty file", {0, 9, std::nullopt}, false, "place a.bin replacing"},
        {"written to meanwhile", {12, 10, std::nullopt}, false, "place a 2.bin"},
        {"emptied and made anew", {0, 11, std::nullopt}, false, "place a 2.bin"},
        {"another item's copy", {0, 9, std::nullopt}, true, "place a 2.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemReceipt receipt;
        ASSERT_EQ(words(receipt.offer(kItem, empty)), "take 0");
        ASSERT_EQ(words(receipt.written(100, 100)), "place a.bin");
        EXPECT_EQ(words(receipt.disk(Disk::NameTaken, "a 2.bin", {c.there, c.anotherCopy, false})),
                  c.expected);
        // Replacing an empty file is no replacing the user chose.
        EXPECT_EQ(words(receipt.disk(Disk::Written, {}, {std::nullopt, false, true})),
                  std::string(c.expected).ends_with("replacing") ? "end arrived a.bin"
                                                                 : "end arrived-as a 2.bin");
    }
}

// A copy that holds the whole item (the program stopped between its last write and its rename, or the
// rename failed) is placed by Resume and by "Override if the size differs": once the session has it
// open and says its bytes are there, it takes its name and the item ends, never waiting for more.
TEST(ItemReceipt, AWholeCopyIsPlacedAndTheItemEnds) {
    struct Case {
        const char* name;
        Choice choice;
        Folder folder;
        const char* placed;
        const char* ended;
    } const cases[] = {
        {"resume, nothing else here", Choice::Resume, copyOf(100, false, std::nullopt), "place a.bin",
         "end arrived a.bin"},
        {"resume, begun to replace the file here", Choice::Resume, copyOf(100, true, 31), "place a.bin replacing",
         "end replaced a.bin"},
        {"resume, beside a file of the user's", Choice::Resume, copyOf(100, false, 31, true, "a 2.bin"),
         "place a 2.bin", "end arrived-as a 2.bin"},
        {"size differs", Choice::SizeDiffers, copyOf(100, false, 31), "place a.bin replacing",
         "end replaced a.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemReceipt receipt;
        ASSERT_EQ(words(receipt.offer(kItem, c.folder)), "ask");
        ASSERT_EQ(words(receipt.answer(c.choice, false, c.folder)).substr(0, 10), "place copy");
        EXPECT_EQ(words(receipt.written(100, 100)), c.placed);
        EXPECT_EQ(words(receipt.disk(Disk::Written, {}, {std::nullopt, false, true})), c.ended);
    }
}

// A choice to replace is for the file the question showed, as it was then: the item replaces that
// file only (the session checks its size and time before the rename), and where the question showed
// none, or a copy's earlier choice was for a file that is gone, it replaces nothing.
TEST(ItemReceipt, AChoiceToReplaceCoversOnlyTheFileTheQuestionShowed) {
    const auto placed = [](ItemReceipt& receipt) {
        const auto actions = receipt.written(100, 100);
        EXPECT_EQ(actions.size(), 1u);
        return std::get<Place>(actions.front());
    };
    {
        SCOPED_TRACE("override, the file written again before the answer");
        ItemReceipt receipt;
        ASSERT_EQ(words(receipt.offer(kItem, fileOf(31))), "ask");
        ASSERT_EQ(words(receipt.answer(Choice::Override, false, fileOf(40, std::nullopt, 9))),
                  "take 0 replacing");
        const auto place = placed(receipt);
        EXPECT_TRUE(place.replaces);
        EXPECT_EQ(place.covers, (FileHere{31, 5, std::nullopt}));
        // Not that file any more at the name: the session finds it taken, and it stays.
        EXPECT_EQ(words(receipt.disk(Disk::NameTaken, "a 2.bin", {FileHere{40, 9, std::nullopt}, false, false})),
                  "place a 2.bin");
    }
    {
        SCOPED_TRACE("override, only a copy shown");
        ItemReceipt receipt;
        const Folder copy = copyOf(50, false, std::nullopt);
        ASSERT_EQ(words(receipt.offer(kItem, copy)), "ask");
        EXPECT_EQ(words(receipt.answer(Choice::Override, false, copy)), "take 0");
        EXPECT_EQ(words(receipt.written(100, 100)), "place a.bin");
    }
    {
        SCOPED_TRACE("resume, the copy's choice for a file that is gone");
        ItemReceipt receipt;
        const Folder copy = copyOf(50, true, std::nullopt);
        ASSERT_EQ(words(receipt.offer(kItem, copy)), "ask");
        EXPECT_EQ(words(receipt.answer(Choice::Resume, false, copy)), "take 50");
        EXPECT_EQ(words(receipt.written(100, 100)), "place a.bin");
    }
}

// The question says where Resume finds the item when it is here whole under a numbered name.
TEST(ItemReceipt, TheQuestionSaysWhereTheItemIsHereWhole) {
    Folder here = fileOf(31);
    here.besides.push_back({"a 3.bin", FileHere{100, 5, markOf(100)}});
    ItemReceipt receipt;
    const auto actions = receipt.offer(kItem, here);
    ASSERT_EQ(words(actions), "ask");
    EXPECT_EQ(std::get<Ask>(actions.front()).question.receivedAs, "a 3.bin");
    EXPECT_EQ(words(receipt.answer(Choice::Resume, false, here)), "end already-here a 3.bin");
}

// Override that took the place of a file says "replaced"; where nothing was there, "arrived".
TEST(ItemReceipt, OverrideThatReplacedAFileSaysSo) {
    for (const bool replaced : {true, false}) {
        ItemReceipt receipt;
        const Folder here = fileOf(31);
        ASSERT_EQ(words(receipt.offer(kItem, here)), "ask");
        ASSERT_EQ(words(receipt.answer(Choice::Override, false, here)), "take 0 replacing");
        ASSERT_EQ(words(receipt.written(100, 100)), "place a.bin replacing");
        EXPECT_EQ(words(receipt.disk(Disk::Written, {}, {std::nullopt, false, replaced})),
                  replaced ? "end replaced a.bin" : "end arrived a.bin");
    }
}

// Apply to all answers every later item whose name is taken, and only those.
TEST(ItemReceipt, ApplyToAllAnswersTheLaterItems) {
    ItemReceipt receipt;
    const Folder here = fileOf(31);
    ASSERT_EQ(words(receipt.offer(kItem, here)), "ask");
    EXPECT_EQ(words(receipt.answer(Choice::Skip, true, here)), "end skipped");
    receipt.next();
    EXPECT_EQ(words(receipt.offer(kItem, here)), "end skipped");
    receipt.next();
    EXPECT_EQ(words(receipt.offer(kItem, {})), "take 0");
}

// A choice kept for all that replaces covers only the files that were there when it was made: a later
// item whose file was made or changed since is asked about; one the choice would keep is not.
TEST(ItemReceipt, AChoiceForAllReplacesNoFileNewerThanItself) {
    Folder newer = fileOf(31);
    newer.fileNewerThanChoice = true;
    Folder newerSameSize = fileOf(100);
    newerSameSize.fileNewerThanChoice = true;
    struct Case {
        Choice choice;
        Folder later;
        const char* expected;
    } const cases[] = {
        {Choice::Override, fileOf(31), "take 0 replacing"},
        {Choice::Override, newer, "ask"},
        {Choice::SizeDiffers, newer, "ask"},
        {Choice::SizeDiffers, newerSameSize, "end kept-same-size a.bin"},
        {Choice::Rename, newer, "take as a 2.bin"},
        {Choice::Skip, newer, "end skipped"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>('0' + static_cast<int>(each.choice))) + " " +
                     (each.later.fileNewerThanChoice ? "newer" : "as it was"));
        ItemReceipt receipt;
        ASSERT_EQ(words(receipt.offer(kItem, fileOf(31))), "ask");
        (void)receipt.answer(each.choice, true, fileOf(31));
        receipt.next();
        EXPECT_EQ(words(receipt.offer(kItem, each.later)), each.expected);
    }
}

// Resume for all looks for a later item where it arrived before also when its own name is free (the
// file it arrived beside went since), one whole in its first packet too; without it, a free name is
// simply taken.
TEST(ItemReceipt, ResumeForAllFindsAnItemWhereItArrivedAlsoWhenItsOwnNameIsFree) {
    Folder arrivedBeside;
    arrivedBeside.besides = {{"a 3.bin", FileHere{100, 5, markOf(100)}}};
    Folder besideEmptyFile = arrivedBeside;
    besideEmptyFile.file = FileHere{0, 5, std::nullopt};
    Item wholeInOnePacket = kItem;
    wholeInOnePacket.wholeInOnePacket = true;
    const struct {
        const char* name;
        Item item;
        Folder folder;
        const char* resumed;
        const char* renamed;
    } cases[] = {
        {"its name free", kItem, arrivedBeside, "end already-here a 3.bin", "take 0"},
        {"whole in one packet", wholeInOnePacket, arrivedBeside, "end already-here a 3.bin", "take 0"},
        {"an empty file at its name", kItem, besideEmptyFile, "end already-here a 3.bin", "take 0"},
        {"here under its own name", kItem, fileOf(100, markOf(100)), "end already-here a.bin",
         "take as a 2.bin"},
    };
    for (const auto& c : cases)
        for (const Choice choice : {Choice::Resume, Choice::Rename}) {
            SCOPED_TRACE(std::string(c.name) + (choice == Choice::Resume ? ", Resume" : ", Rename"));
            ItemReceipt receipt;
            ASSERT_EQ(words(receipt.offer(kItem, fileOf(31))), "ask");
            (void)receipt.answer(choice, true, fileOf(31));
            receipt.next();
            EXPECT_EQ(words(receipt.offer(c.item, c.folder)),
                      choice == Choice::Resume ? c.resumed : c.renamed);
        }
}

TEST(ItemReceipt, MarksAndOutcomesReadBackAsWritten) {
    const ReceivedMark mark{"abc", 100, -5, 100, 1765000000123456789};
    EXPECT_EQ(ReceivedMark::parse(mark.text()), mark);
    for (const char* bad :
         {"", "1 abc 100 5 100", "2 abc 100 5 100 6", "1 abc 100 5 100 6 7", "1 abc x 5 100 6"})
        EXPECT_FALSE(ReceivedMark::parse(bad)) << bad;
    for (const auto ending : {Ending::Arrived, Ending::ArrivedAs, Ending::AlreadyHere, Ending::Skipped,
                              Ending::Cancelled, Ending::Failed, Ending::Replaced, Ending::KeptSameSize})
        EXPECT_EQ(endingOfToken(endingToken(ending)), ending);
    EXPECT_FALSE(endingOfToken("done"));
}

} // namespace
