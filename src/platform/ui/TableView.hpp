#pragma once

#include "platform/ui/ScrollIndicators.hpp"
#include "platform/ui/ScrollMotion.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/View.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    // May answer null (the row then shows nothing).
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, int /*section*/) { return std::nullopt; }
    // The index strip on the right; empty: none.
    virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) {
        return index;
    }
    virtual bool canEditRow(TableView&, const IndexPath&) { return true; }
    // The name typing jumps by (its first letters); nullopt: the row is skipped.
    virtual std::optional<std::string> titleForTypeAhead(TableView&, const IndexPath&) { return std::nullopt; }
    // Swipe-to-delete exists only for a data source that commits edits: answer true with the override.
    virtual bool answersCommitEditing() const { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::optional<double> heightForRow(TableView&, const IndexPath&) { return std::nullopt; }
    // True when heightForRow shares out the list's height: another height asks again.
    virtual bool rowHeightsFollowTheListsHeight() const { return false; }
    // Answers the row to select instead, or nullopt to select none.
    virtual std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual void didDeselectRow(TableView&, const IndexPath&) {}
    virtual void accessoryButtonTapped(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&) { return "Delete"; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void scrollViewDidScroll(TableView&) {}
    // The user let go of the list (`willDecelerate`: it coasts on), then it came to rest after
    // coasting; a wheel or trackpad step is a let-go that does not coast.
    virtual void scrollViewDidEndDragging(TableView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(TableView&) {}
    // A list that chooses several rows: Ctrl+click or Space toggles one row, Shift+click chooses the
    // rows from `from` to `to`. False: the list chooses no several rows (a plain tap instead).
    virtual bool toggleRow(TableView&, const IndexPath&) { return false; }
    virtual bool extendChoice(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) { return false; }
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// A scrolling list of sections of rows. Cells exist for the visible rows only: rows scrolled out
// give their cells back for reuse by identifier.
class TableView : public View {
public:
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    std::string className() const override { return "UITableView"; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Table; }

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
    static constexpr double kRowsPerWheelNotch = 3;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<View> view);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(rowCounts_.size()); }
    int numberOfRows(int section) const;
    std::optional<std::string> headerTitle(int section) const;
    std::vector<std::string> sectionIndexTitles() const { return indexTitles_; }

    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // A reused cell of that identifier, else a new one of the given style.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier,
                                                       TableViewCellStyle style);
    // The cell of a visible row, else null.
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    Rect rectForRow(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const;
    // Room added around the content: the offset may run from -top to the content's end plus bottom.
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets inset);
    void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // Selection in code: no delegate calls.
    void selectRow(const IndexPath& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }

    // The user taps a row (scrolled into view first): will select, select, did select.
    void tapRow(const IndexPath& indexPath);
    void tapAccessoryButton(const IndexPath& indexPath);
    // The user taps the index strip's entry.
    void tapSectionIndex(int index);

    // Swipe-to-delete: shows the row's delete button when the data source commits edits and the
    // row can be edited; confirmDelete then commits it.
    bool swipeToDelete(const IndexPath& indexPath);
    bool confirmDelete();
    std::optional<IndexPath> rowShowingDelete() const { return deleteRow_; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    void insertRows(const std::vector<IndexPath>&, int /*animation*/ = 0) { reloadData(); }
    void deleteRows(const std::vector<IndexPath>&, int /*animation*/ = 0) { reloadData(); }
    void reloadRows(const std::vector<IndexPath>&, int /*animation*/ = 0) { reloadData(); }

    void layoutSubviews() override;
    void draw(Painter& painter, Rect dirty) override;
    void drawOverlay(Painter& painter, Rect dirty) override;
    Rect overlayRect() const override;
    bool drawsOpaqueBounds() const override;
    // The index strip's entry at a point of the bounds, or -1 (the strip lies along the right edge).
    int sectionIndexAt(Point point) const;
    // The strip's least width, a letter's; it widens to its widest title (0 without an index).
    static constexpr double indexStripWidth = 16;
    double indexWidth() const { return indexWidth_; }

    // ---- Keyboard ------------------------------------------------------------------------------
    // The row keys act on, ringed while the table has the keyboard; a click moves it too.
    std::optional<IndexPath> focusedRow() const { return focused_; }
    void setFocusedRow(std::optional<IndexPath> row);
    bool canBecomeFirstResponder() const override;
    bool drawsOwnFocusRing() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Up/Down/Home/End/PageUp/PageDown move the focused row (and the highlight, outside edit mode),
    // Return taps it, Space toggles it in edit mode; other keys go up the chain.
    bool keyDown(const KeyEvent& key) override;
    // Typing jumps to the first row whose name starts with what was typed in the last second; the
    // same letter again steps through the names starting with it.
    bool insertText(const std::string& text) override;
    static constexpr double kTypeAheadSeconds = 1.0;

    // The row under a point of own (content) coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;

    // Touches on the rows: a tap selects (through the delegate), a drag past the slop scrolls and
    // coasts, a leftward stroke shows the row's delete button, a tap on that button deletes.
    bool interceptTouch(Touch& touch) override;
    bool scrollWheel(const ScrollEvent& event) override;
    bool isDragging() const { return motion_ && motion_->isDragging(); }
    bool isDecelerating() const { return motion_ && motion_->isDecelerating(); }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    // The indicator shows while a finger, momentum or a wheel moves the rows, then fades.
    bool isScrollIndicatorShown() const { return indicators_.isShown(); }

    static constexpr double deleteButtonWidth = 82;
    static constexpr double sectionIndexWidth = 30;
    static constexpr double swipeDistance = 30;
    static constexpr double plainHeaderHeight = 22;
    static constexpr double groupedHeaderHeight = 36;
    static constexpr double groupedSectionGap = 10;

private:
    struct Layout {
        double top;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        double bottom;
    };
    // Thumb: the scroll bar's thumb held by the pointer in a desktop window.
    enum class Gesture { None, Pending, Dragging, Swiped, Thumb };
    void computeLayout();
    // The height of one entry of the index strip, and where its letters lie (own coordinates; empty
    // without an index).
    double indexStep() const;
    Rect indexStrip() const;
    ScrollMotion& motion();
    void setOffsetUnclamped(Point offset);
    void tapAt(const Touch& touch);
    // Flips the switch a row shows beside its words, as a desktop's labelled check box does when its
    // words are clicked; false when the row has no switch.
    bool flipRowSwitch(const IndexPath& indexPath);
    // What a row shows in edit mode (none outside it or for a row that cannot be edited).
    TableViewCellEditingStyle editingStyleForRow(const IndexPath& indexPath);
    void updateVisibleCells();
    double clampOffset(double y) const;
    // The row `delta` rows from `from` in reading order, kept inside the table; nullopt without rows.
    std::optional<IndexPath> rowBy(const IndexPath& from, int delta) const;
    std::optional<IndexPath> lastRow() const;
    void moveFocus(std::optional<IndexPath> row);
    bool typeAhead(const std::string& text);
    // Ctrl+click toggles, Shift+click extends (answers whether the delegate took it).
    bool modifiedTap(const IndexPath& row, unsigned modifiers, std::optional<IndexPath> anchor);

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    double rowHeight_ = 44;
    std::shared_ptr<View> headerView_;
    std::shared_ptr<View> footerView_;
    std::vector<int> rowCounts_;
    std::vector<std::optional<std::string>> headerTitles_;
    std::vector<std::string> indexTitles_;
    double indexWidth_ = 0;
    std::vector<Layout> sections_;
    double contentHeight_ = 0;
    // The width the rows were measured at: a row's height may depend on it.
    double measuredWidth_ = -1;
    double measuredHeight_ = -1;
    EdgeInsets contentInset_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> deleteRow_;
    std::optional<IndexPath> focused_;
    std::string typed_;
    std::chrono::steady_clock::time_point typedAt_;
    bool allowsSelection_ = true;
    bool editing_ = false;
    bool loaded_ = false;
    bool scrollEnabled_ = true;
    std::unique_ptr<ScrollMotion> motion_;
    ScrollIndicators indicators_{*this, [this] { return isDragging() || isDecelerating(); }};
    Gesture gesture_ = Gesture::None;
    int finger_ = -1;
    bool stoppedCoasting_ = false;
};

} // namespace vx::platform::ui
