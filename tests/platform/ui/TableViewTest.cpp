/*
 * Tests TableView cell reuse, row geometry, selection, swipe-to-delete, edit mode and the
 * recalculation of row heights. Each test drives a table through a Rows object that is both its
 * data source and its delegate. Rows holds its sections as strings, counts the cells it makes and
 * the cells it dequeues, and records the titles of selected rows. Single tests subclass Rows to
 * override the editing style or the row heights. A test reloads data, then scrolls, taps, swipes
 * or resizes, and reads back index paths, rects, cell state and counts.
 */
#include "UiTestSupport.hpp"

#include "platform/ui/TableView.hpp"

#include <string>
#include <vector>

using namespace vx::platform::ui;
using TableViewTest = vx::tests::UiTest;

namespace {

// The default data has three sections with the middle one empty. Section 1 has no header and no
// rows, section 2 refuses selection, and row 1 of any section refuses editing.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::vector<std::string>> sections{{"a", "b", "c"}, {}, {"d"}};
    int made = 0;
    int reused = 0;
    std::vector<std::string> selected;
    bool commits = false;

    int numberOfSections(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRows(TableView&, int s) override {
        return static_cast<int>(sections[static_cast<std::size_t>(s)].size());
    }
    // Dequeues by the identifier "row" first and makes a Subtitle cell only when none is free. The
    // made and reused counters let tests count each path.
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("row");
        if (cell)
            ++reused;
        else {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
            ++made;
        }
        cell->textLabel()->setText(
            sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int s) override {
        // Section 1 gets no header. Every other section is titled "S" followed by its index.
        return s == 1 ? std::nullopt : std::optional<std::string>("S" + std::to_string(s));
    }
    std::vector<std::string> sectionIndexTitles(TableView&) override { return {"A", "B", "C"}; }
    // The commits flag decides whether the source claims to answer commit editing. swipeToDelete
    // refuses until a test sets it.
    bool answersCommitEditing() const override { return commits; }
    bool canEditRow(TableView&, const IndexPath& p) override { return p.row != 1; }
    // Removes the row from the model before telling the table to delete it, so the table's recount
    // matches numberOfRows.
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& p) override {
        auto& rows = sections[static_cast<std::size_t>(p.section)];
        rows.erase(rows.begin() + p.row);
        table.deleteRows({p});
    }
    // Returning nullopt cancels any tap in section 2. Every other path passes through unchanged.
    std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& p) override {
        if (p.section == 2)
            return std::nullopt;
        return p;
    }
    void didSelectRow(TableView&, const IndexPath& p) override {
        selected.push_back(sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
    }
};

} // namespace

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndScrolledOutCellsAreReused) {
    Rows rows;
    rows.sections = {std::vector<std::string>(30, "x")};
    TableView table(Rect(0, 0, 320, 100)); // 22-point header, then 44-point rows
    table.setDataSource(&rows);
    table.reloadData();
    auto visible = table.indexPathsForVisibleRows();
    ASSERT_EQ(visible.size(), 2u); // rows at 22..66 and 66..110
    EXPECT_EQ(rows.made, 2);
    EXPECT_EQ(table.rectForRow({0, 1}), Rect(0, 66, 320, 44));
    table.scrollToRow({0, 20}, TableViewScrollPosition::Top, false);
    // The Top position puts row 20's top at the offset: the 22-point header plus 20 rows of 44
    // gives 902.
    EXPECT_EQ(table.contentOffset().y, 22 + 20 * 44);
    EXPECT_EQ(table.indexPathsForVisibleRows().front(), (IndexPath{0, 20}));
    EXPECT_EQ(rows.made, 3); // two old cells reused, one more made for the third visible row
    EXPECT_EQ(rows.reused, 2);
    EXPECT_EQ(table.visibleCells().size(), 3u);
    table.scrollToRow({0, 29}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(table.contentOffset().y, table.contentSize().height - 100); // clamped at the end
}

TEST_F(TableViewTest, TapsSelectThroughTheDelegate) {
    Rows rows;
    TableView table(Rect(0, 0, 320, 480), TableViewStyle::Grouped);
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    EXPECT_EQ(table.numberOfSections(), 3);
    EXPECT_EQ(table.numberOfRows(1), 0);
    // A tap goes through willSelectRow, then didSelectRow. Only {0,1} passes both, so "b" is the
    // only title recorded.
    table.tapRow({0, 1});
    table.tapRow({2, 0}); // refused by willSelectRow
    table.tapRow({5, 0}); // no such row
    EXPECT_EQ(rows.selected, std::vector<std::string>{"b"});
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 1}));
    EXPECT_TRUE(table.cellForRow({0, 1})->isSelected());
    table.tapSectionIndex(2);
    EXPECT_EQ(table.sectionIndexTitles().size(), 3u);
}

TEST_F(TableViewTest, SwipeToDeleteNeedsADataSourceThatCommits) {
    Rows rows;
    TableView table(Rect(0, 0, 320, 480));
    table.setDataSource(&rows);
    table.reloadData();
    // commits is still false, so the source does not answer commit editing and the swipe is
    // refused.
    EXPECT_FALSE(table.swipeToDelete({0, 0}));
    rows.commits = true;
    EXPECT_FALSE(table.swipeToDelete({0, 1})); // row refuses editing
    ASSERT_TRUE(table.swipeToDelete({0, 2}));
    EXPECT_TRUE(table.cellForRow({0, 2})->showsDeleteConfirmation());
    // Confirming calls commitEditingStyle, which removes "c" from the model and the table. Rows 0
    // and 1 stay "a" and "b".
    EXPECT_TRUE(table.confirmDelete());
    EXPECT_EQ(table.numberOfRows(0), 2);
    EXPECT_EQ(table.cellForRow({0, 1})->textLabel()->text(), "b");
    // The pending confirmation was used up, so a second confirm returns false.
    EXPECT_FALSE(table.confirmDelete());
}

TEST_F(TableViewTest, EditModeRowsChoosingSeveralShowACircleAndMoveTheirContentRight) {
    // Returns whatever style the test last set, so one table can switch between delete and
    // multiple selection before each swipe, mode change or reload.
    struct Choosing : Rows {
        TableViewCellEditingStyle style = TableViewCellEditingStyle::MultipleSelection;
        TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath&) override { return style; }
    } rows;
    TableView table(Rect(0, 0, 320, 480));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    auto contentX = [&](const IndexPath& p) { return table.cellForRow(p)->contentView()->frame().x(); };
    EXPECT_EQ(contentX({0, 0}), 0);
    rows.commits = true;
    rows.style = TableViewCellEditingStyle::Delete;
    // A delete swipe is left open so the next step can show edit mode hiding its button.
    ASSERT_TRUE(table.swipeToDelete({0, 0}));

    rows.style = TableViewCellEditingStyle::MultipleSelection;
    table.setEditing(true);
    EXPECT_FALSE(table.cellForRow({0, 0})->showsDeleteConfirmation()) << "edit mode hides the swiped button";
    EXPECT_TRUE(table.cellForRow({0, 0})->showsSelectionCircle());
    // The content moves right by editingIndent but still ends at 320, so it narrows instead of
    // overflowing the cell.
    EXPECT_EQ(contentX({0, 0}), TableViewCell::editingIndent);
    EXPECT_EQ(table.cellForRow({0, 0})->contentView()->frame().maxX(), 320);
    EXPECT_FALSE(table.cellForRow({0, 1})->showsSelectionCircle()) << "a row that cannot be edited";
    EXPECT_EQ(contentX({0, 1}), 0);
    table.reloadData();
    EXPECT_TRUE(table.cellForRow({0, 2})->showsSelectionCircle()) << "new cells come in edit mode";

    rows.style = TableViewCellEditingStyle::Delete;
    // Reloading under the Delete style drops the circle, which shows the style is asked again on
    // each reload.
    table.reloadData();
    EXPECT_FALSE(table.cellForRow({0, 0})->showsSelectionCircle());
    rows.style = TableViewCellEditingStyle::MultipleSelection;
    table.reloadData();
    // Leaving edit mode removes both the circle and the indent.
    table.setEditing(false);
    EXPECT_FALSE(table.cellForRow({0, 0})->showsSelectionCircle());
    EXPECT_EQ(contentX({0, 0}), 0);
}

// Rows whose height depends on the width, as wrapped text does: a narrower or wider table asks
// again and places its rows by the new heights; a change of height alone keeps them.
TEST_F(TableViewTest, RowHeightsAreAskedAgainWhenTheWidthChanges) {
    // Height is 8000 divided by the width: 20 at width 400 and 40 at width 200. The asked field
    // counts every query.
    struct WidthRows : Rows {
        int asked = 0;
        std::optional<double> heightForRow(TableView& table, const IndexPath&) override {
            ++asked;
            return 8000 / table.bounds().width();
        }
    } rows;
    rows.sections = {{"a", "b"}};
    TableView table(Rect(0, 0, 400, 300));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    // Row 1 starts after the 22-point header and row 0's 20 points.
    EXPECT_EQ(table.rectForRow({0, 1}), Rect(0, 22 + 20, 400, 20));
    table.setFrame(Rect(0, 0, 200, 300));
    EXPECT_EQ(table.rectForRow({0, 1}), Rect(0, 22 + 40, 200, 40));
    ASSERT_NE(table.cellForRow({0, 1}), nullptr);
    EXPECT_EQ(table.cellForRow({0, 1})->frame(), Rect(0, 22 + 40, 200, 40));
    // The count is saved so the height-only resize can be shown to ask for nothing.
    const int asked = rows.asked;
    table.setFrame(Rect(0, 0, 200, 250));
    EXPECT_EQ(rows.asked, asked) << "the same width needs no new heights";
}

// Rows that share out the list's height (a short question's choices) are asked again when only the
// height changes, and placed by the new heights.
TEST_F(TableViewTest, RowsSharingOutTheHeightAreAskedAgainWhenTheHeightChanges) {
    // Each of the two rows takes half the height left below the 22-point header: (122 - 22) / 2 =
    // 50, then (82 - 22) / 2 = 30.
    struct Sharing : Rows {
        std::optional<double> heightForRow(TableView& table, const IndexPath&) override {
            return (table.bounds().height() - 22) / 2;
        }
        // Declaring this makes a height-only change ask for heights again, which WidthRows does
        // not get.
        bool rowHeightsFollowTheListsHeight() const override { return true; }
    } rows;
    rows.sections = {{"a", "b"}};
    TableView table(Rect(0, 0, 200, 122));
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    EXPECT_EQ(table.rectForRow({0, 1}), Rect(0, 22 + 50, 200, 50));
    table.setFrame(Rect(0, 0, 200, 82));
    // Layout is forced so the checks read the new heights. The content height 22 + 30 + 30 = 82
    // exactly fills the bounds.
    table.layoutIfNeeded();
    EXPECT_EQ(table.rectForRow({0, 1}), Rect(0, 22 + 30, 200, 30));
    EXPECT_EQ(table.contentSize().height, 82);
}
