/*
 * Tests the single-segment name check and batch renames on disk: successful swaps, rotations and
 * plain moves, refused runs, cancelled or failed runs, password locks that follow their files, and
 * recovery from a journal left by a run cut short. The fixture's helpers read files and list the
 * documents folder. The listing leaves out the "System" folder, where each test keeps the rename
 * journal. The crash and start-up tests write the journal by hand: a phase number, then each
 * item's source, parking name and target, every field ending in a NUL byte.
 */
#include "BrowserTestSupport.hpp"

#include "browser/ItemName.hpp"
#include "browser/jobs/BatchRename.hpp"
#include "common/FileManagerUtil.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>

using vx::FileManagerUtil;
using vx::browser::BatchRename;
using vx::browser::ItemName;

namespace fs = std::filesystem;

namespace {

TEST(ItemNameTest, OnlyOneFolderEntryPasses) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // The embedded-NUL case is built with an explicit length of 3; without it the literal would
    // stop at the NUL and the case would test "a". The 255 and 256 cases pin the longest accepted
    // name.
    const Case cases[] = {
        {"report.txt", true},
        {"a b", true},
        {"..a", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {std::string("a\0b", 3), false},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
    };
    // The size is printed because an embedded NUL or a run of 256 'x' cannot be told apart by eye
    // in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(ItemName::isSingleSegment(c.name), c.accepted)
            << "'" << c.name << "' size " << c.name.size();
}

class RenameDiskTest : public vx::tests::BrowserTest {
protected:
    std::string journalFolder() const { return doc("System"); }
    std::string read(const std::string& relative) const {
        std::ifstream in(doc(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name of the folder, the parking names of a run included.
    std::vector<std::string> listing(const std::string& relative = {}) const {
        std::vector<std::string> names;
        // "System" is skipped so the journal folder never shows up in a listing compared against
        // plain file names.
        for (const auto& entry : fs::directory_iterator(relative.empty() ? docs() : doc(relative)))
            if (entry.path().filename() != "System")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each case renames into names the list itself frees: a swap, a three-way rotation and a plain
// move beside an untouched file. Checking contents proves the data moved with the names. An exact
// listing proves no parking name is left, and the missing journal proves a finished run cleans up.
TEST_F(RenameDiskTest, NamesSwapRotateAndMoveTogether) {
    struct Case {
        std::map<std::string, std::string> before; // name -> content
        std::vector<std::pair<std::string, std::string>> renames;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {{{"a.txt", "A"}, {"b.txt", "B"}},
         {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}},
         {{"a.txt", "B"}, {"b.txt", "A"}}},
        {{{"1", "one"}, {"2", "two"}, {"3", "three"}},
         {{"1", "2"}, {"2", "3"}, {"3", "1"}},
         {{"1", "three"}, {"2", "one"}, {"3", "two"}}},
        {{{"x.txt", "X"}, {"keep.txt", "K"}}, {{"x.txt", "y.txt"}}, {{"y.txt", "X"}, {"keep.txt", "K"}}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty documents folder, so no file from the previous case can
        // block or satisfy this one.
        fs::remove_all(docs());
        for (const auto& [name, text] : c.before)
            file(name, text);
        std::vector<BatchRename::Item> items;
        for (const auto& [from, to] : c.renames)
            items.push_back({doc(from), doc(to)});
        EXPECT_EQ(BatchRename(journalFolder()).run(items), BatchRename::Outcome::Done);
        std::vector<std::string> expected;
        for (const auto& [name, text] : c.after) {
            EXPECT_EQ(read(name), text) << name;
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(), expected);
        // A fresh BatchRename on the same folder is asked for the path, so the check only needs
        // the path to depend on the journal folder.
        EXPECT_FALSE(exists(BatchRename(journalFolder()).journalPath()));
    }
}

// One disk state serves every case, because a refused run must leave it unchanged; that is also
// what the listing after each case checks.
TEST_F(RenameDiskTest, RefusedRunsTouchNothing) {
    file("a.txt", "A");
    file("b.txt", "B");
    file("taken.txt", "T");
    folder("sub");
    struct Case {
        const char* why;
        std::vector<BatchRename::Item> items;
    };
    const Case cases[] = {
        {"target held outside the list", {{doc("a.txt"), doc("taken.txt")}}},
        {"two items to one name", {{doc("a.txt"), doc("c.txt")}, {doc("b.txt"), doc("c.txt")}}},
        {"target in another folder", {{doc("a.txt"), doc("sub/a.txt")}}},
        {"source missing", {{doc("gone.txt"), doc("c.txt")}}},
    };
    for (const auto& c : cases) {
        // The cases are a target held by a file outside the list, two items aimed at one name, a
        // move into another folder and a missing source.
        EXPECT_EQ(BatchRename(journalFolder()).run(c.items), BatchRename::Outcome::Refused) << c.why;
        EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt", "sub", "taken.txt"})) << c.why;
        EXPECT_EQ(read("taken.txt"), "T");
    }
}

// In the first loop the callback returns true on call number stopAt; for example, stopAt 3 lets
// two checks pass and cancels at the third. Each run must roll back to the original names and
// contents, even partway through the swap.
TEST_F(RenameDiskTest, CancelAndFailureLeaveEveryOldName) {
    file("a.txt", "A");
    file("b.txt", "B");
    const std::vector<BatchRename::Item> swap{{doc("a.txt"), doc("b.txt")}, {doc("b.txt"), doc("a.txt")}};
    int asked = 0;
    // Cancelled at each point of the run in turn: parking, then settling.
    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
        // The counter is reset so that each run counts its own checks from zero.
        asked = 0;
        const auto outcome = BatchRename(journalFolder()).run(swap, [&] { return ++asked >= stopAt; });
        EXPECT_EQ(outcome, BatchRename::Outcome::Cancelled) << stopAt;
        EXPECT_EQ(read("a.txt"), "A");
        EXPECT_EQ(read("b.txt"), "B");
        EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
    // A target that appears while the run settles (another program) is never replaced.
    const std::vector<BatchRename::Item> two{{doc("a.txt"), doc("c.txt")}, {doc("b.txt"), doc("d.txt")}};
    int step = 0;
    // The callback never cancels. On its third call it creates d.txt, which is one of the targets,
    // so the run reports Failed rather than Cancelled. The rollback must leave the other program's
    // d.txt as it was.
    const auto outcome = BatchRename(journalFolder()).run(two, [&] {
        if (++step == 3)
            file("d.txt", "other");
        return false;
    });
    EXPECT_EQ(outcome, BatchRename::Outcome::Failed);
    EXPECT_EQ(read("a.txt"), "A");
    EXPECT_EQ(read("b.txt"), "B");
    EXPECT_EQ(read("d.txt"), "other");
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
}

// The password saved on a.txt must end up on b.txt, which now holds that content. a.txt, which now
// holds b's old content, must carry no lock.
TEST_F(RenameDiskTest, LocksFollowTheirItemsAcrossASwap) {
    file("a.txt", "A");
    file("b.txt", "B");
    FileManagerUtil::saveFilePassword(doc("a.txt"), std::string("pa"));
    EXPECT_EQ(BatchRename(journalFolder()).run({{doc("a.txt"), doc("b.txt")}, {doc("b.txt"), doc("a.txt")}}),
              BatchRename::Outcome::Done);
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("b.txt"), "pa"));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("a.txt")));
}

// A run cut short by a crash: the journal and the disk as they stood, then the start-up check.
TEST_F(RenameDiskTest, StartUpCheckRollsBackARunCutShort) {
    // phase is written as the journal's first field. For each item, parked and settled tell where
    // its file sat at the crash.
    struct Case {
        const char* when;
        int phase;
        // After the crash: which items sit under their parking name, which under their target.
        std::vector<bool> parked;
        std::vector<bool> settled;
    };
    const Case cases[] = {
        {"while parking", 1, {true, false}, {false, false}},
        {"after parking", 2, {true, true}, {false, false}},
        {"while settling", 2, {false, true}, {true, false}},
    };
    for (const auto& c : cases) {
        fs::remove_all(docs());
        folder("System");
        // a.txt -> b.txt and b.txt -> a.txt, parked as .vx-renaming-1 and -2.
        const std::vector<std::array<std::string, 3>> entries{
            {doc("a.txt"), doc(".vx-renaming-1"), doc("b.txt")},
            {doc("b.txt"), doc(".vx-renaming-2"), doc("a.txt")},
        };
        const char* contents[] = {"A", "B"};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A settled item is written under its target, a parked one under its parking name, and
            // any other under its source. For "while settling", a.txt's content "A" lands at
            // b.txt, and b's content sits at .vx-renaming-2.
            const std::string& at =
                c.settled[i] ? entries[i][2] : (c.parked[i] ? entries[i][1] : entries[i][0]);
            std::ofstream(at) << contents[i];
        }
        // For phase 2 the journal reads "2", NUL, then a.txt, .vx-renaming-1, b.txt, a.txt's swap
        // partner's three fields, and so on, each followed by a NUL.
        std::string journal = std::to_string(c.phase);
        journal.push_back('\0');
        for (const auto& entry : entries)
            for (const auto& part : entry) {
                journal += part;
                journal.push_back('\0');
            }
        std::ofstream(BatchRename(journalFolder()).journalPath(), std::ios::binary) << journal;

        // Recovery must bring every case back to the original a.txt "A" and b.txt "B" and delete
        // the journal.
        BatchRename(journalFolder()).recover();
        EXPECT_EQ(read("a.txt"), "A") << c.when;
        EXPECT_EQ(read("b.txt"), "B") << c.when;
        EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt"})) << c.when;
        EXPECT_FALSE(exists(BatchRename(journalFolder()).journalPath())) << c.when;
    }
}

TEST_F(RenameDiskTest, TamperedJournalMovesNothingButParkingNames) {
    folder("System");
    file("secret.txt", "S");
    std::string journal = "1";
    journal.push_back('\0');
    // The triple names secret.txt, an ordinary user file, in the parking-name slot, with
    // elsewhere.txt as source and x.txt as target.
    for (const auto& part : {doc("elsewhere.txt"), doc("secret.txt"), doc("x.txt")}) {
        journal += part;
        journal.push_back('\0');
    }
    std::ofstream(BatchRename(journalFolder()).journalPath(), std::ios::binary) << journal;
    BatchRename(journalFolder()).recover();
    // secret.txt stays put, and neither elsewhere.txt nor x.txt appears.
    EXPECT_EQ(listing(), (std::vector<std::string>{"secret.txt"}));
}

// A journal that a peer or the share could store (inside the documents folder), or one that names
// items outside the user's folders, renames nothing at start-up.
TEST_F(RenameDiskTest, StartUpActsOnlyOnItsOwnJournalAndTheUsersItems) {
    // outside is a sibling of the documents folder, so it lies beyond the user's documents.
    const fs::path outside = fs::path(docs()).parent_path() / "outside";
    const auto journalNaming = [](const std::string& folder) {
        // Phase 2: "victim" took its new name; recovery would park it and give it the old one.
        std::string journal = "2";
        journal.push_back('\0');
        for (const auto& part : {folder + "/old.txt", folder + "/.vx-renaming-1", folder + "/victim.txt"}) {
            journal += part;
            journal.push_back('\0');
        }
        return journal;
    };
    struct Case {
        const char* what;
        std::string journalFolder;
        std::string itemsFolder;
    };
    const Case cases[] = {
        {"stored in the documents' System folder", doc("System"), outside.string()},
        {"the app's own journal naming outside items", BatchRename::defaultJournalFolder(), outside.string()},
        {"the app's own journal naming System items", BatchRename::defaultJournalFolder(), doc("System")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are created first, because the default journal folder and the outside
        // folder may not exist yet.
        fs::create_directories(c.journalFolder);
        fs::create_directories(c.itemsFolder);
        std::ofstream(c.itemsFolder + "/victim.txt") << "V";
        // The journal is written as rename.journal in the folder under test, naming the items
        // folder's victim.txt as an item's target.
        std::ofstream(c.journalFolder + "/rename.journal", std::ios::binary) << journalNaming(c.itemsFolder);
        BatchRename::recoverAtStartUp();
        // After start-up recovery, victim.txt keeps its name, and neither the old name nor the
        // parking name exists.
        EXPECT_TRUE(exists(c.itemsFolder + "/victim.txt"));
        EXPECT_FALSE(exists(c.itemsFolder + "/old.txt"));
        EXPECT_FALSE(exists(c.itemsFolder + "/.vx-renaming-1"));
        // The journal is removed so that the next case's recovery, and later tests, do not see it.
        fs::remove(c.journalFolder + "/rename.journal");
    }
}

} // namespace
