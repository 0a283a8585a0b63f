/*
 * Checks the transfer history screens. BluetoothHistoryController lists saved transfers newest
 * first, opens one in a detail screen, deletes single rows and clears them all.
 * BluetoothHistoryDetailController shows one transfer's items and filters them through three tabs
 * whose titles carry counts. History is written through BluetoothUtil::saveHistory, with each item
 * built by record. The last test lays the detail screen out at phone width with real text
 * measuring.
 */
#include "transfer/BluetoothHistoryController.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "render/TextLayout.hpp"
#include "support/TempHome.hpp"
#include "transfer/session/BluetoothUtil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace vx;
namespace ui = vx::platform::ui;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::Value;

// One item as saveHistory stores it. A failed item gets the message Failure and Action Result 2; a
// successful one gets an empty message and 3.
Value record(const std::string& folder, const std::string& name, bool success) {
    return Value(Value::Dictionary{{"Action Path", Value(folder)},
                                   {"ItemName", Value(name)},
                                   {"IsSuccess", Value(success)},
                                   {"Error MSG", Value(success ? "" : "Failure")},
                                   {"Action Result", Value(success ? 3 : 2)}});
}

class BluetoothHistoryControllerTest : public ::testing::Test {
protected:
    // The shared application is reset on both sides, so no screen or navigation state from one
    // test reaches the next. Registration follows each reset.
    void SetUp() override {
        ui::Application::sharedApplication().reset();
        BluetoothHistoryController::registerScreens();
    }
    void TearDown() override { ui::Application::sharedApplication().reset(); }
    // History files are saved under this home, whose documents folder the detail test also uses
    // for a path that was never written.
    vx::tests::TempHome home;
};

TEST_F(BluetoothHistoryControllerTest, ListsTransfersNewestFirstAndDeletesThem) {
    const auto when = std::chrono::system_clock::now();
    // Ann's transfer is one hour older than Bob's, so Bob takes row 0 and Ann row 1.
    BluetoothUtil::saveHistory({{"Display Name", Value("Ann")}, {"Action Type", Value(0)}},
                               {record("/a", "/x.txt", true)}, when - std::chrono::hours(1));
    BluetoothUtil::saveHistory({{"Display Name", Value("Bob")}, {"Action Type", Value(1)}},
                               {record("", "/y.txt", true)}, when);
    auto list = std::make_shared<BluetoothHistoryController>();
    auto navigation = std::make_shared<ui::NavigationController>(list);
    // view() loads the screen and fills the table before its rows are read.
    list->view();
    EXPECT_EQ(list->title(), localizedString("History"));
    auto& table = *list->tableView();
    ASSERT_EQ(table.numberOfRows(0), 2);
    EXPECT_EQ(table.cellForRow({0, 0})->textLabel()->text(), "Bob");
    EXPECT_EQ(table.cellForRow({0, 1})->textLabel()->text(), "Ann");
    // The detail line is the stem of that row's history file, the second entry of files().
    EXPECT_EQ(table.cellForRow({0, 1})->detailTextLabel()->text(),
              std::filesystem::path(list->files()[1]).stem());

    // A row opens its transfer under the peer's name.
    list->didSelectRow(table, {0, 0});
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->viewControllers().back()->title(), "Bob");

    // Deleting row 0 removes Bob, leaving Ann as the only row.
    list->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    ASSERT_EQ(table.numberOfRows(0), 1);
    EXPECT_EQ(table.cellForRow({0, 0})->textLabel()->text(), "Ann");
    list->navigationItem().rightBarButtonItem()->tap(); // Clear
    EXPECT_EQ(table.numberOfRows(0), 0);
    list->ClearHistory(); // an empty history stays empty
    EXPECT_EQ(table.numberOfRows(0), 0);
}

TEST_F(BluetoothHistoryControllerTest, DetailFiltersItemsAndKeepsTheFirstCounts) {
    // Items a and c succeed while b, d and e fail, so the tabs read All(5), Successful(2) and
    // Failed(3). An empty Client Path gives / as the header.
    BluetoothUtil::saveHistory(
        {{"Display Name", Value("Ann")}, {"Action Type", Value(1)}, {"Client Path", Value("")}},
        {record("/in", "/a.txt", true), record("/in", "/b.txt", false), record("/in", "/c.txt", true),
         record("/in", "/d.txt", false), record("/in", "/e.txt", false)});
    auto detail = std::make_shared<BluetoothHistoryDetailController>();
    detail->setFullpath(BluetoothUtil::getActionHistoryFiles().at(0));
    detail->view();
    // Unlike the list with its Clear button, the detail screen has no right bar button.
    EXPECT_FALSE(detail->navigationItem().rightBarButtonItem());
    auto& table = *detail->tableView();
    EXPECT_EQ(table.numberOfRows(0), 5);
    EXPECT_EQ(detail->titleForHeader(table, 0), "/");
    // With Action Type 1 the row reads Receive To, followed by the folder and item joined in
    // quotes.
    EXPECT_EQ(table.cellForRow({0, 0})->textLabel()->text(),
              localizedString("Receive") + " " + localizedString("To") + " '/in/a.txt'");
    const std::vector<std::string> titles{localizedString("All") + "(5)",
                                          localizedString("Successful") + "(2)",
                                          localizedString("Failed") + "(3)"};
    ASSERT_EQ(detail->segments().size(), 3u);
    struct Case {
        int segment;
        int rows;
    } cases[] = {{2, 3}, {1, 2}, {0, 5}};
    // Tapping Failed, Successful, then All gives 3, 2 and 5 rows. The titles keep the counts of
    // all items whichever tab is chosen.
    for (const auto& c : cases) {
        detail->segments()[static_cast<std::size_t>(c.segment)]->sendActionsForControlEvents(
            ui::ControlEventTouchUpInside);
        EXPECT_EQ(detail->selectedSegment(), c.segment);
        EXPECT_EQ(table.numberOfRows(0), c.rows);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(detail->segments()[i]->titleForState(ui::ControlStateNormal), titles[i]);
    }

    // A file without records shows the bare words; one that vanished shows nothing.
    BluetoothUtil::removeActionHistoryAll();
    auto empty = std::make_shared<BluetoothHistoryDetailController>();
    // This path was never written, so there are no counts to show.
    empty->setFullpath(home.documents().string() + "/gone.plist");
    empty->view();
    EXPECT_EQ(empty->tableView()->numberOfRows(0), 0);
    EXPECT_EQ(empty->segments()[0]->titleForState(ui::ControlStateNormal), localizedString("All"));
}

// Each row says how its item ended and the name it got; a row filed before outcomes were kept
// reads as it did. A skip its user chose is no failure: not under "Failed".
TEST_F(BluetoothHistoryControllerTest, EachRowSaysHowItsItemEnded) {
    // withOutcome adds Outcome and Outcome Name to a plain item. Only arrived-as puts the new name
    // into the row.
    const auto withOutcome = [](const std::string& name, const char* outcome, const char* got, bool success) {
        auto item = record("/SF", name, success).asDictionary();
        item["Outcome"] = Value(outcome);
        item["Outcome Name"] = Value(got);
        return Value(item);
    };
    BluetoothUtil::saveHistory(
        {{"Display Name", Value("Ann")}, {"Action Type", Value(1)}},
        {withOutcome("/notes.txt", "arrived-as", "notes 2.txt", true),
         withOutcome("/b.txt", "skipped", "", false), withOutcome("/c.txt", "already-here", "c.txt", true),
         record("/SF", "/old.txt", true), withOutcome("/d.txt", "replaced", "d.txt", true),
         withOutcome("/e.txt", "failed", "", false)});
    auto detail = std::make_shared<BluetoothHistoryDetailController>();
    detail->setFullpath(BluetoothUtil::getActionHistoryFiles().at(0));
    detail->view();
    auto& table = *detail->tableView();
    const std::string to = localizedString("Receive") + " " + localizedString("To") + " ";
    const std::vector<std::string> rows{to + "'/SF/notes.txt': arrived as notes 2.txt",
                                        to + "'/SF/b.txt': skipped",
                                        to + "'/SF/c.txt': already here",
                                        to + "'/SF/old.txt'",
                                        to + "'/SF/d.txt': replaced",
                                        to + "'/SF/e.txt': failed"};
    ASSERT_EQ(table.numberOfRows(0), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(table.cellForRow({0, i})->textLabel()->text(), rows[static_cast<std::size_t>(i)]);
    // Only e.txt counts as Failed. b.txt was skipped, which is no failure even though its
    // IsSuccess is false.
    EXPECT_EQ(detail->segments()[2]->titleForState(ui::ControlStateNormal),
              localizedString("Failed") + "(1)");
    detail->segments()[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(table.numberOfRows(0), 1);
    EXPECT_EQ(table.cellForRow({0, 0})->textLabel()->text(), rows[5]);
}

// A phone's transfer of a thousand items: each filter tab shows its title whole, as the painter
// measures it, and the tabs still fill the bar from edge to edge, in the order of the filters.
TEST_F(BluetoothHistoryControllerTest, TheFilterTabsShowTheirTitlesWholeOnAPhone) {
    // Installs the render text layout as the measurer, so that widths match painting.
    // resetFunction at the end puts the default back.
    render::TextLayout::installAsMeasurer();
    Value::Array records;
    for (int i = 0; i < 1000; ++i)
        records.push_back(record("/Thousand/", "/file " + std::to_string(i) + ".txt", i % 7 != 0));
    BluetoothUtil::saveHistory({{"Display Name", Value("Thousand")}, {"Action Type", Value(0)}}, records);
    auto detail = std::make_shared<BluetoothHistoryDetailController>();
    detail->setFullpath(BluetoothUtil::getActionHistoryFiles().at(0));
    detail->view()->setFrame({0, 0, 320, 480});
    detail->view()->layoutIfNeeded();
    const auto& tabs = detail->segments();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[1]->currentTitle(), localizedString("Successful") + "(857)");
    double x = 0;
    // Each tab must start where the last one ended, within half a point. Its title must fit with 4
    // points to spare, and its font must stay at 12 points or more.
    for (const auto& tab : tabs) {
        const auto frame = tab->frame();
        EXPECT_NEAR(frame.x(), x, 0.5) << tab->currentTitle();
        x = frame.maxX();
        EXPECT_LE(
            ui::TextMeasurer::measure(tab->currentTitle(), tab->titleFont(), {}, ui::LineBreakMode::Clip)
                .width,
            frame.width() - 4)
            << tab->currentTitle() << " is cut";
        EXPECT_GE(tab->titleFont().pointSize, 12) << "and still easily read";
    }
    // The last tab ends at the 320-point width of the screen.
    EXPECT_NEAR(x, 320, 0.5);
    ui::TextMeasurer::resetFunction();
}

} // namespace
