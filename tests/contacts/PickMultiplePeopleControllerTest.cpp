/*
 * Exercises PickMultiplePeopleController, which lists the address book in indexed sections and
 * lets the user choose people to send to a delegate, delete, or back up as vCards into the
 * documents backup folder. Each test saves people through its own AddressBook, then present()
 * shows the picker in a navigation controller of its own over a root one. Helpers read back what
 * the table shows through the picker's data-source methods. Deletes and backups run as jobs
 * counted by Picker::runningJobs(). Tests wait for them on the main loop, JobGate holds a backup
 * before its first card, and TearDown waits for every job before releasing the picker.
 */
#include "ContactFixtures.hpp"

#include "common/FileOpertion.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/PickMultiplePeopleController.hpp"
#include "platform/addressbook/AddressBook.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Window.hpp"
#include "support/JobWait.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::tests {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using ab::RecordID;
using ab::RecordRef;
using platform::foundation::localizedString;
using platform::foundation::MainLoop;
using Picker = PickMultiplePeopleController;

// Records each delivery as record IDs in the order given. answer is returned to the picker, which
// re-enables its bars only when it is false.
class Receiver : public IPickMultiplePeopleController {
public:
    bool PickMultiplePeopleControllerFinished(const std::vector<RecordRef>& people) override {
        std::vector<RecordID> ids;
        for (const auto& person : people)
            ids.push_back(person->recordID());
        calls.push_back(ids);
        return answer;
    }
    bool answer = false;
    std::vector<std::vector<RecordID>> calls;
};

// Binary mode, so card bytes are compared unchanged.
std::string fileContents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PickMultiplePeopleTest : public ContactsTest {
protected:
    void SetUp() override {
        app().reset();
        // The documents folder must exist because backups are written below it.
        fs::create_directories(FileOpertion::applicationDocumentsDirectory());
        window = std::make_shared<ui::Window>(app().screenBounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        ui::ActionSheet::dismissAll();
        ui::AlertView::dismissAll();
        // Waits until no job is running before the picker and the application are released. EXPECT
        // is used rather than ASSERT so the rest of the teardown still runs after a timeout.
        EXPECT_TRUE(loop().runUntil([] { return Picker::runningJobs() == 0; }, std::chrono::seconds(60)));
        picker.reset();
        root.reset();
        window.reset();
        // Cancelled so that timers left by the picker cannot fire during the next test.
        loop().cancelAllTimers();
        loop().poll();
        app().reset();
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }
    static MainLoop& loop() { return MainLoop::main(); }

    // People saved in the order given; answers their identifiers.
    static std::vector<RecordID> save(const std::vector<RecordRef>& people) {
        // Saved through a book of its own; the picker, created later, lists what was saved.
        auto book = ab::AddressBook::create();
        for (const auto& person : people)
            EXPECT_TRUE(book->addRecord(person));
        EXPECT_TRUE(book->save());
        std::vector<RecordID> ids;
        // IDs are taken in the given order, so ids[i] belongs to the i-th person passed in.
        for (const auto& person : people)
            ids.push_back(person->recordID());
        return ids;
    }
    static PersonBuilder named(std::string first, std::string last = {}) {
        PersonBuilder b;
        b.text(abp::FirstName, std::move(first));
        // An empty last name stays unset, so named("7 Seas") has only a first name.
        if (!last.empty())
            b.text(abp::LastName, std::move(last));
        return b;
    }

    // Presented modally in a navigation controller of its own, as the transfer screen does.
    void present() {
        root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(root);
        picker = std::make_shared<Picker>();
        picker->setDelegate(&receiver);
        // Presented animated, then the picker's view is loaded directly so its table exists at
        // once.
        root->presentModalViewController(std::make_shared<ui::NavigationController>(picker), true);
        picker->view();
    }
    bool isPresented() const { return root->modalViewController() != nullptr; }

    std::vector<std::vector<std::string>> shownNames() {
        std::vector<std::vector<std::string>> names;
        auto& table = *picker->tableView();
        // Goes through the picker's own data-source methods, so the result is what the table would
        // display, one inner list per section.
        for (int s = 0; s < picker->numberOfSections(table); ++s) {
            names.emplace_back();
            for (int r = 0; r < picker->numberOfRows(table, s); ++r)
                names.back().push_back(picker->cellForRow(table, {s, r})->textLabel()->text());
        }
        return names;
    }
    // The index path of the row showing `name`.
    ui::IndexPath rowOf(const std::string& name) {
        const auto names = shownNames();
        for (int s = 0; s < static_cast<int>(names.size()); ++s)
            for (int r = 0; r < static_cast<int>(names[s].size()); ++r)
                if (names[s][r] == name)
                    return {s, r};
        // A missing name records a failure and returns a default IndexPath, so the test goes on.
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    void tap(const std::string& name) { picker->tableView()->tapRow(rowOf(name)); }
    std::vector<RecordID> chosenIDs() const {
        std::vector<RecordID> ids;
        for (const auto& person : picker->selectedRows())
            ids.push_back(person->recordID());
        return ids;
    }
    static std::vector<std::string> peopleInStore() {
        std::vector<std::string> names;
        for (const auto& person : ab::AddressBook::create()->people())
            names.push_back(ContactsUtil::getPersonName(person));
        return names;
    }
    // Taps a button of the sheet on screen by its title.
    void tapSheetButton(const std::string& title) {
        auto sheet = ui::ActionSheet::frontSheet();
        ASSERT_TRUE(sheet);
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == title)
                return sheet->tapButton(i);
        // FAIL returns only from this helper, and the caller continues.
        FAIL() << "no button " << title;
    }
    void waitForJob() {
        // Waits for both the job count and the searching state to clear, for up to 60 seconds.
        ASSERT_TRUE(loop().runUntil([&] { return Picker::runningJobs() == 0 && !picker->isSearching(); },
                                    std::chrono::seconds(60)));
    }
    static std::vector<std::string> folderEntries(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code form makes a folder that was never made read as an empty list.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string backupFolder() {
        // The documents folder joined with ContactsUtil::kBackupFolder.
        return FileOpertion::applicationDocumentsDirectory() + "/" + std::string(ContactsUtil::kBackupFolder);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<Picker> picker;
    Receiver receiver;
};

// ---- listing ----

TEST_F(PickMultiplePeopleTest, PeopleAreFiledInSortedIndexSectionsWithOtherLast) {
    // Eight people in an order unlike the sorted one: one with only a phone, one with only a Han
    // last name, one with no fields at all, and names with lower-case or marked first letters.
    save({named("bob", "Marsh"), named("Ann", "Lee"),
          PersonBuilder().phone("+44 20 7946", std::nullopt).build(), named("Émile", "Roux"),
          PersonBuilder().text(abp::LastName, "王").build(), PersonBuilder().build(), named("adam", "Zed"),
          named("7 Seas")});
    present();
    const auto noName = localizedString("No Name");
    // A letter with a mark files under its base letter, as the user's language sorts it.
    EXPECT_EQ(shownNames(), (std::vector<std::vector<std::string>>{{"adam Zed", "Ann Lee"},
                                                                   {"bob Marsh"},
                                                                   {"Émile Roux"},
                                                                   {noName},
                                                                   {"王"},
                                                                   {"+44 20 7946", "7 Seas"}}));
    // The no-name section's title is the first char of the localized "No Name". Names starting
    // with a digit or sign go under "#", the last section.
    const std::vector<std::string> titles{"A", "B", "E", std::string(1, noName.front()), "W", "#"};
    EXPECT_EQ(picker->collation(), titles);
    auto& table = *picker->tableView();
    // The same titles serve as the side index and as each section's header.
    EXPECT_EQ(table.sectionIndexTitles(), titles);
    for (int s = 0; s < static_cast<int>(titles.size()); ++s)
        EXPECT_EQ(table.headerTitle(s), titles[static_cast<std::size_t>(s)]);
    // The list keeps the book's own order.
    ASSERT_EQ(picker->list().size(), 8u);
    EXPECT_EQ(ContactsUtil::getPersonName(picker->list().front()), "bob Marsh");
    // With nothing chosen, the title is navigationTitle(0, 8).
    EXPECT_EQ(picker->title(), Picker::navigationTitle(0, 8));
}

TEST_F(PickMultiplePeopleTest, AnEmptyBookShowsNothingAndDisablesTheActions) {
    present();
    EXPECT_EQ(picker->numberOfSections(*picker->tableView()), 0);
    EXPECT_TRUE(picker->tableView()->sectionIndexTitles().empty());
    // The localized word is followed directly by the count in parentheses, with no space.
    EXPECT_EQ(picker->title(), localizedString("All Contacts") + "(0)");
    EXPECT_FALSE(picker->navigationItem().rightBarButtonItem()->isEnabled());
    EXPECT_FALSE(picker->actionItem()->isEnabled());
    // With no one to choose, Done, the action item and the delete item are all disabled.
    EXPECT_FALSE(picker->deleteBarItem()->isEnabled());
    // The toolbar: action, space, select all; the trash item is in none.
    const auto& items = picker->toolbarItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], picker->actionItem());
    EXPECT_EQ(items[1]->systemItem(), ui::SystemItemFlexibleSpace);
    EXPECT_EQ(items[2], picker->selectAllItem());
    // The picker shows its navigation controller's toolbar.
    EXPECT_FALSE(picker->navigationController()->isToolbarHidden());
}

TEST_F(PickMultiplePeopleTest, TitlesAndProgressTexts) {
    EXPECT_EQ(Picker::navigationTitle(0, 12), localizedString("All Contacts") + "(12)");
    // With a selection, the count is filled into the title, so no "%d" is left.
    const auto selected = Picker::navigationTitle(3, 12);
    EXPECT_NE(selected.find('3'), std::string::npos);
    EXPECT_EQ(selected.find("%d"), std::string::npos);

    const auto loading = localizedString("Loading...");
    struct Case {
        std::uint64_t done, total;
        std::string text, expected;
    } cases[] = {
        {0, 0, "", loading + " 0.0%..."},
        {1, 3, "", loading + " 33.3%..."},
        {3, 3, "x", loading + " 100.0%...x"},
        {7, 4, "", loading + " 100.0%..."}, // never above a hundred
    };
    // One decimal: 1 of 3 gives 33.3%, 0 of 0 reads 0.0% instead of dividing by zero, and 7 of 4
    // is held at 100.0%. Any text is appended after the dots.
    for (const auto& c : cases)
        EXPECT_EQ(Picker::progressText(c.done, c.total, c.text), c.expected) << c.done << "/" << c.total;
}

// ---- choosing and sending ----

TEST_F(PickMultiplePeopleTest, DoneSendsThePeopleInTheOrderTappedAndReopensTheBarsOnRefusal) {
    // Book order is Cy, Al, Bo, so ids[0] is Cy and ids[2] is Bo.
    const auto ids = save({named("Cy"), named("Al"), named("Bo")});
    present();
    tap("Bo");
    tap("Cy");
    tap("Al");
    tap("Al"); // a second tap takes the person back
    // An unchosen row shows the detail button, and a chosen row shows a checkmark.
    EXPECT_EQ(picker->cellForRow(*picker->tableView(), rowOf("Al"))->accessoryType(),
              ui::TableViewCellAccessoryType::DetailDisclosureButton);
    EXPECT_EQ(picker->cellForRow(*picker->tableView(), rowOf("Bo"))->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(picker->title(), Picker::navigationTitle(2, 3));
    EXPECT_TRUE(picker->navigationItem().rightBarButtonItem()->isEnabled());
    EXPECT_TRUE(picker->actionItem()->isEnabled());

    receiver.answer = false;
    picker->navigationItem().rightBarButtonItem()->tap();
    ASSERT_EQ(receiver.calls.size(), 1u);
    // Bo then Cy: the order tapped, not book or section order.
    EXPECT_EQ(receiver.calls[0], (std::vector<RecordID>{ids[2], ids[0]}));
    // A false answer re-enables the bars and leaves the picker up.
    EXPECT_TRUE(picker->barsUserInteractionEnabled());
    EXPECT_TRUE(isPresented());

    // The sheet's send button does the same; a receiver that takes the people keeps the bars off.
    receiver.answer = true;
    picker->actionItem()->tap();
    tapSheetButton(localizedString("Sync address book via bluetooth"));
    ASSERT_EQ(receiver.calls.size(), 2u);
    EXPECT_EQ(receiver.calls[1], (std::vector<RecordID>{ids[2], ids[0]}));
    // A true answer leaves the bars disabled.
    EXPECT_FALSE(picker->barsUserInteractionEnabled());
}

TEST_F(PickMultiplePeopleTest, SelectAllTakesTheBookOrderAndItsImageOnlyFollowsItsOwnTaps) {
    const auto ids = save({named("Cy"), named("Al"), named("Bo")});
    present();
    picker->selectAllItem()->tap();
    EXPECT_EQ(picker->selectAllImageName(), Picker::kDeselectAllImage);
    // Chosen in the book's order, Cy, Al, Bo.
    EXPECT_EQ(chosenIDs(), ids);
    for (const auto& name : {"Al", "Bo", "Cy"})
        EXPECT_EQ(picker->tableView()->cellForRow(rowOf(name))->accessoryType(),
                  ui::TableViewCellAccessoryType::Checkmark)
            << name;
    picker->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(receiver.calls.back(), ids);

    for (const auto& name : {"Al", "Bo", "Cy"})
        tap(name);
    // Taking each person back one at a time empties the choice.
    EXPECT_TRUE(picker->selectedRows().empty());
    // The image changes only on select-all's own taps, so it still reads deselect.
    EXPECT_EQ(picker->selectAllImageName(), Picker::kDeselectAllImage);
    EXPECT_FALSE(picker->actionItem()->isEnabled());

    tap("Bo");
    // Because the image says deselect, this tap clears the choice, including Bo chosen just
    // before.
    picker->selectAllItem()->tap(); // deselects all
    EXPECT_EQ(picker->selectAllImageName(), Picker::kSelectAllImage);
    EXPECT_TRUE(picker->selectedRows().empty());
    EXPECT_EQ(picker->tableView()->cellForRow(rowOf("Bo"))->accessoryType(),
              ui::TableViewCellAccessoryType::DetailDisclosureButton);
    EXPECT_EQ(picker->title(), Picker::navigationTitle(0, 3));
}

TEST_F(PickMultiplePeopleTest, TheChoiceFollowsPeopleWhenAnotherBookChangesTheStore) {
    const auto ids = save({named("Al"), named("Bo"), named("Cy")});
    present();
    tap("Bo");
    tap("Al");
    // Another book removes Bo and adds Di; the picker's list is read again.
    auto other = ab::AddressBook::create();
    // Removes Bo, ids[1], from the store through another book.
    ASSERT_TRUE(other->removeRecord(other->personWithRecordID(ids[1])));
    ASSERT_TRUE(other->addRecord(named("Di").build()));
    ASSERT_TRUE(other->save());
    // The picker picks up the store change on the main loop, so this waits until Di is shown as
    // the last section.
    ASSERT_TRUE(loop().runUntil([&] { return shownNames().back() == std::vector<std::string>{"Di"}; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(shownNames(), (std::vector<std::vector<std::string>>{{"Al"}, {"Cy"}, {"Di"}}));
    // Bo leaves the choice along with his record, and Al stays chosen.
    EXPECT_EQ(chosenIDs(), (std::vector<RecordID>{ids[0]}));
    EXPECT_EQ(picker->tableView()->cellForRow(rowOf("Al"))->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    // The title counts one chosen person out of three listed.
    EXPECT_EQ(picker->title(), Picker::navigationTitle(1, 3));
    picker->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(receiver.calls.back(), (std::vector<RecordID>{ids[0]}));
}

TEST_F(PickMultiplePeopleTest, TheDetailButtonShowsTheCardWithoutDefaultActions) {
    // The first phone is labelled mobile and the second has no label.
    save({named("Al").phone("555 0101", std::string(abl::Mobile)).phone("555 0102", std::nullopt)});
    present();
    auto cell = picker->tableView()->cellForRow({0, 0});
    // The detail line shows the first phone number.
    EXPECT_EQ(cell->detailTextLabel()->text(), "555 0101");
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    // The accessory button pushes the card onto the picker's navigation controller and does not
    // choose the row.
    picker->tableView()->tapAccessoryButton({0, 0});
    auto* nav = picker->navigationController();
    auto* card = dynamic_cast<ABPersonViewController*>(nav->topViewController());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->displayedPerson()->recordID(), picker->list().front()->recordID());
    EXPECT_TRUE(card->showsAllProperties());
    EXPECT_TRUE(card->allowsEditing());
    EXPECT_TRUE(card->allowsActions());
    // Tapping a phone value on the card performs no action.
    EXPECT_FALSE(card->tapValue(abp::Phone, 0));
    EXPECT_TRUE(picker->selectedRows().empty());
}

// ---- deleting ----

TEST_F(PickMultiplePeopleTest, SwipeDeleteRemovesThatPersonFromTheStoreAndTheChoice) {
    save({named("Al"), named("Bo"), named("Cy")});
    present();
    tap("Bo");
    tap("Cy");
    // Checked right after confirming, with no wait for a job.
    ASSERT_TRUE(picker->tableView()->swipeToDelete(rowOf("Bo")));
    ASSERT_TRUE(picker->tableView()->confirmDelete());
    EXPECT_EQ(peopleInStore(), (std::vector<std::string>{"Al", "Cy"}));
    EXPECT_EQ(shownNames(), (std::vector<std::vector<std::string>>{{"Al"}, {"Cy"}}));
    ASSERT_EQ(picker->selectedRows().size(), 1u);
    EXPECT_EQ(ContactsUtil::getPersonName(picker->selectedRows()[0]), "Cy");
    // The deletion is already saved to the store.
    EXPECT_FALSE(picker->addressBook()->hasUnsavedChanges());
}

TEST_F(PickMultiplePeopleTest, MultiDeleteAsksFirstAndRemovesExactlyTheChosenPeople) {
    const auto ids = save({named("Al"), named("Bo"), named("Cy"), named("Di")});
    present();
    tap("Bo");
    tap("Di");
    // The delete item first opens a confirmation sheet.
    picker->deleteBarItem()->tap();
    auto sheet = ui::ActionSheet::frontSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), localizedString("ConfirmDelete"));
    EXPECT_EQ(sheet->tag(), Picker::kDeleteSheetTag);
    // Cancel starts no job and deletes nothing.
    tapSheetButton(localizedString("Cancel"));
    EXPECT_FALSE(picker->isJobRunning());
    EXPECT_EQ(peopleInStore().size(), 4u);

    // The book changes under the picker before the user confirms: a new person takes the first row.
    auto other = ab::AddressBook::create();
    ASSERT_TRUE(other->addRecord(named("Aa").build()));
    ASSERT_TRUE(other->save());
    // Aa comes in from another book, and the picker's list grows to five.
    ASSERT_TRUE(loop().runUntil([&] { return picker->list().size() == 5; }, std::chrono::seconds(30)));

    const auto doneItem = picker->navigationItem().rightBarButtonItem();
    picker->deleteBarItem()->tap();
    // While the delete job runs, the right button is the list-or-cancel button.
    tapSheetButton(localizedString("OK"));
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), picker->listOrCancelButton());
    waitForJob();
    // Exactly Bo and Di are gone, and Aa, now in the first row, is untouched: deletion goes by the
    // chosen people, not by row positions.
    EXPECT_EQ(peopleInStore(), (std::vector<std::string>{"Al", "Cy", "Aa"}));
    // Aa files before Al in section A.
    EXPECT_EQ(shownNames(), (std::vector<std::vector<std::string>>{{"Aa", "Al"}, {"Cy"}}));
    EXPECT_TRUE(picker->selectedRows().empty());
    EXPECT_EQ(picker->title(), Picker::navigationTitle(0, 3));
    // Once the job ends, Done is back, the choice is empty, no alert shows and the picker stays
    // up.
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), doneItem);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(isPresented());
    (void)ids;
}

// ---- backup ----

TEST_F(PickMultiplePeopleTest, BackupWritesOneCardPerPersonReplacingEarlierCardsAndCloses) {
    const auto ids =
        save({named("Ann", "Lee").phone("1", std::nullopt), named("Bo"), named("Ann", "Lee"), named("Cy")});
    fs::create_directories(backupFolder());
    // A stale card under the first Ann Lee's file name, and an unrelated card that must survive.
    std::ofstream(backupFolder() + "/Ann Lee.vcf") << "old card";
    std::ofstream(backupFolder() + "/Keep.vcf") << "kept";
    present();
    tap("Bo");
    // Bo was tapped first, yet select all gives book order.
    picker->selectAllItem()->tap();
    ASSERT_EQ(chosenIDs(), ids);
    // With Cy taken back, three cards are expected.
    tap("Cy"); // Cy is not backed up
    picker->actionItem()->tap();
    auto sheet = ui::ActionSheet::frontSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), Picker::kActionSheetTag);
    // Two action buttons come first, with cancel at index 2.
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    tapSheetButton(localizedString("Bak address book"));
    // While the backup runs, the picker is searching and its right button is the list-or-cancel
    // button.
    EXPECT_TRUE(picker->isSearching());
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), picker->listOrCancelButton());
    // A successful backup dismisses the picker.
    ASSERT_TRUE(loop().runUntil([&] { return !isPresented(); }, std::chrono::seconds(60)));

    EXPECT_EQ(folderEntries(backupFolder()),
              (std::vector<std::string>{"Ann Lee 2.vcf", "Ann Lee.vcf", "Bo.vcf", "Keep.vcf"}));
    const auto first = fileContents(backupFolder() + "/Ann Lee.vcf");
    const auto second = fileContents(backupFolder() + "/Ann Lee 2.vcf");
    EXPECT_NE(first, "old card");
    EXPECT_NE(first.find("BEGIN:VCARD"), std::string::npos);
    // The card with the number is the first chosen one.
    EXPECT_NE(first.find("TEL"), std::string::npos);
    EXPECT_EQ(second.find("TEL"), std::string::npos);
    EXPECT_EQ(fileContents(backupFolder() + "/Keep.vcf"), "kept");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(PickMultiplePeopleTest, ACancelledBackupLeavesNoFileAndKeepsThePickerOpen) {
    save({named("Al"), named("Bo"), named("Cy")});
    present();
    picker->selectAllItem()->tap();
    const auto doneItem = picker->navigationItem().rightBarButtonItem();
    // The backup is held before its first card, so that the cancel comes while it runs.
    JobGate gate("contacts.backup");
    picker->actionItem()->tap();
    tapSheetButton(localizedString("Bak address book"));
    // Waits until the backup job has reached the gate.
    ASSERT_TRUE(gate.held());
    // Cancelled while held, and the picker shows Done again at once.
    picker->listOrCancelButton()->tap();
    // Released only after the cancel, so the cancel is already set when the job goes on.
    gate.open();
    EXPECT_FALSE(picker->isSearching());
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), doneItem);
    ASSERT_TRUE(loop().runUntil([] { return Picker::runningJobs() == 0; }, std::chrono::seconds(60)));
    // Runs anything the finished job posted back before checking.
    loop().poll();
    EXPECT_TRUE(folderEntries(backupFolder()).empty());
    EXPECT_TRUE(isPresented());
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem(), doneItem);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The choice survives the cancel.
    EXPECT_EQ(picker->selectedRows().size(), 3u);
}

TEST_F(PickMultiplePeopleTest, ABackupIntoAnUnusableFolderReportsFailureAndWritesNothing) {
    // Each case blocks the backup folder path: with a plain file, or with a link to a folder
    // outside.
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& outside)> spoil;
    } cases[] = {
        {"file in the way",
         [](const std::string& folder, const std::string&) { std::ofstream(folder) << "x"; }},
        {"link to elsewhere",
         [](const std::string& folder, const std::string& outside) {
             fs::create_directory_symlink(outside, folder);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // outside is made on each pass and must stay empty, so nothing is written through the
        // link.
        const auto outside = (home.root() / "outside").string();
        fs::create_directories(outside);
        std::error_code ec;
        fs::remove_all(backupFolder(), ec);
        c.spoil(backupFolder(), outside);
        // The store keeps people across passes, so Al is saved only once.
        if (peopleInStore().empty())
            save({named("Al")});
        // Each pass presents a fresh picker in place of the previous one.
        present();
        picker->selectAllItem()->tap();
        picker->actionItem()->tap();
        tapSheetButton(localizedString("Bak address book"));
        ASSERT_TRUE(loop().runUntil([&] { return !ui::AlertView::visibleAlerts().empty(); },
                                    std::chrono::seconds(60)));
        // Failure shows as an alert with the localized "Failure" message, while the picker stays
        // up and searching ends.
        EXPECT_EQ(ui::AlertView::frontAlert()->message(), localizedString("Failure"));
        EXPECT_TRUE(isPresented());
        EXPECT_FALSE(picker->isSearching());
        EXPECT_TRUE(folderEntries(outside).empty());
        ui::AlertView::dismissAll();
        waitForJob();
        // Clears whatever stands at the backup path before the next pass.
        fs::remove_all(backupFolder(), ec);
        fs::remove(backupFolder(), ec);
    }
}

TEST_F(PickMultiplePeopleTest, ClosingThePickerDuringABackupStopsItSafely) {
    save({named("Al"), named("Bo")});
    present();
    picker->selectAllItem()->tap();
    JobGate gate("contacts.backup");
    picker->actionItem()->tap();
    tapSheetButton(localizedString("Bak address book"));
    // The backup is held before its first card; the screen goes away under it.
    ASSERT_TRUE(gate.held());
    // cancelAct dismisses the picker while the job is held, and the last reference is dropped
    // next.
    picker->cancelAct();
    picker.reset();
    gate.open();
    // The job finishes without its screen and writes nothing.
    ASSERT_TRUE(loop().runUntil([] { return Picker::runningJobs() == 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(folderEntries(backupFolder()).empty());
    EXPECT_FALSE(isPresented());
}

} // namespace
} // namespace vx::tests

namespace vx::tests {
namespace {

TEST_F(PickMultiplePeopleTest, OnATabletOnlyTheConfirmingButtonDeletes) {
    // The tablet idiom changes how the sheets are built.
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    save({named("Al"), named("Bo")});
    present();
    tap("Al");
    picker->deleteBarItem()->tap();
    auto sheet = ui::ActionSheet::frontSheet();
    ASSERT_TRUE(sheet);
    // The delete sheet has the confirm button, cancel at index 1, and a filler with an empty title
    // at index 2.
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "");
    // Tapping the filler deletes nothing and starts no job.
    sheet->tapButton(2);
    EXPECT_EQ(Picker::runningJobs(), 0);
    EXPECT_EQ(peopleInStore().size(), 2u);

    // The action sheet gets its filler too; it starts nothing.
    picker->actionItem()->tap();
    sheet = ui::ActionSheet::frontSheet();
    // The action sheet gains a filler as its fourth button.
    ASSERT_EQ(sheet->numberOfButtons(), 4);
    sheet->tapButton(3);
    EXPECT_EQ(Picker::runningJobs(), 0);
    EXPECT_TRUE(receiver.calls.empty());
    EXPECT_TRUE(isPresented());
}

} // namespace
} // namespace vx::tests

namespace vx::tests {
namespace {

TEST_F(PickMultiplePeopleTest, TheTransferScreenMakesThePickerByItsName) {
    // Registers the picker's factory under kNibName in the shared registry.
    Picker::registerScreens();
    auto screen = ui::ScreenRegistry::shared().make(Picker::kNibName);
    // Unregistered at once so the shared registry is clean for later tests.
    ui::ScreenRegistry::shared().unregisterScreen(Picker::kNibName);
    auto* made = dynamic_cast<Picker*>(screen.get());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->selectedRows().empty());
    // Made by name, the picker starts with no delegate and no choice.
    EXPECT_EQ(made->delegate(), nullptr);
}

} // namespace
} // namespace vx::tests
