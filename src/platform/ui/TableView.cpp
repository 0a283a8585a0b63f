/*
 * Implements a scrolling list of sectioned rows. It asks its data source for counts, titles and
 * cells, and its delegate for heights, selection and editing choices. reloadData caches the counts
 * and titles, and computeLayout turns them into row tops and heights. updateVisibleCells keeps in
 * visible_ only the cells whose rows meet the scrolled bounds and returns the rest to
 * per-identifier reuse pools, which dequeueReusableCell draws from. interceptTouch sorts each
 * touch into a tap, a leftward swipe to delete, a drag handed to ScrollMotion, or a drag of the
 * scroll thumb; keys and typed text move a focused row that is kept apart from the selected one.
 */
#include "platform/ui/TableView.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Touch.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace vx::platform::ui {

namespace {
// The type of the index strip's titles.
Font indexStripFont() {
    // Both the width measured in reloadData and the titles drawn in drawOverlay use this font, so
    // the strip is as wide as its widest title.
    return Font::boldSystemFont(11);
}
} // namespace

TableView::TableView(Rect frame, TableViewStyle style) : View(frame), style_(style) {}

// The old header leaves the view first. Once data has loaded, reloadData places the rows again
// below the new header's height.
void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (headerView_)
        headerView_->removeFromSuperview();
    headerView_ = std::move(view);
    if (headerView_)
        addSubview(headerView_);
    if (loaded_)
        reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (footerView_)
        footerView_->removeFromSuperview();
    footerView_ = std::move(view);
    if (footerView_)
        addSubview(footerView_);
    if (loaded_)
        reloadData();
}

void TableView::reloadData() {
    // The flag is set first, so layoutSubviews stops starting its own reload once the table has
    // data.
    loaded_ = true;
    rowCounts_.clear();
    headerTitles_.clear();
    indexTitles_.clear();
    // A pending delete button may point at a row that no longer exists after the reload, so it is
    // dropped.
    deleteRow_.reset();
    // Every visible cell goes back to its reuse pool deselected, and the data source can dequeue
    // it again for the new rows.
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        cell->setSelected(false, false);
        reuse_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    if (dataSource_) {
        // Negative counts from the data source are treated as zero.
        const int sections = std::max(0, dataSource_->numberOfSections(*this));
        for (int s = 0; s < sections; ++s) {
            rowCounts_.push_back(std::max(0, dataSource_->numberOfRows(*this, s)));
            headerTitles_.push_back(dataSource_->titleForHeader(*this, s));
        }
        indexTitles_ = dataSource_->sectionIndexTitles(*this);
    }
    // Titles are read whole ("Documents" in a type order), not cut to a letter's width.
    indexWidth_ = 0;
    // The strip is never narrower than indexStripWidth. A title measuring 30.2 points gives
    // ceil(30.2) + 4 = 35 when that exceeds the minimum. With no titles the width stays 0.
    for (const auto& title : indexTitles_)
        indexWidth_ = std::max({indexWidth_, indexStripWidth,
                                std::ceil(TextMeasurer::measure(title, indexStripFont()).width) + 4});
    // A selection past the new end is dropped rather than moved.
    if (selected_ &&
        (selected_->section >= numberOfSections() || selected_->row >= numberOfRows(selected_->section)))
        selected_.reset();
    // The focused row stays where it was, or on the last row when the list got shorter.
    if (focused_ && (focused_->section >= numberOfSections() || focused_->row >= numberOfRows(focused_->section)))
        focused_ = rowBy(*focused_, 0);
    // Layout must come before the clamp, because clampOffset reads the new contentHeight_. Cells
    // are then placed from the clamped offset.
    computeLayout();
    setContentOffset({0, clampOffset(contentOffset().y)});
    updateVisibleCells();
    // Section headers and the index are drawn by the table itself: what they showed before has to go.
    setNeedsDisplay();
}

// Out-of-range sections, negative ones included, count as empty, so callers can probe without
// checking first.
int TableView::numberOfRows(int section) const {
    return section >= 0 && section < numberOfSections() ? rowCounts_[static_cast<std::size_t>(section)] : 0;
}

std::optional<std::string> TableView::headerTitle(int section) const {
    return section >= 0 && section < numberOfSections() ? headerTitles_[static_cast<std::size_t>(section)]
                                                        : std::nullopt;
}

void TableView::computeLayout() {
    sections_.clear();
    measuredWidth_ = bounds().width();
    measuredHeight_ = bounds().height();
    // A header of wrapped words may take another height at the new width: its height is read after.
    if (headerView_)
        headerView_->setFrame({0, 0, bounds().width(), headerView_->frame().height()});
    // Rows start below the header view. A grouped section adds a gap plus a title band when
    // titled; a plain section adds a band only when titled. For example, a plain table with no
    // header and a titled section 0 of two 44-point rows puts its rows at plainHeaderHeight and
    // plainHeaderHeight + 44.
    double y = headerView_ ? headerView_->frame().height() : 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        Layout layout;
        const bool titled = headerTitles_[static_cast<std::size_t>(s)].has_value();
        if (style_ == TableViewStyle::Grouped)
            y += groupedSectionGap + (titled ? groupedHeaderHeight : 0);
        else if (titled)
            y += plainHeaderHeight;
        layout.top = y;
        for (int r = 0; r < rowCounts_[static_cast<std::size_t>(s)]; ++r) {
            // Each row defaults to rowHeight_, and the delegate's optional height overrides it row
            // by row.
            double h = rowHeight_;
            if (delegate_)
                if (auto custom = delegate_->heightForRow(*this, {s, r}))
                    h = *custom;
            layout.rowTops.push_back(y);
            layout.rowHeights.push_back(h);
            y += h;
        }
        layout.bottom = y;
        sections_.push_back(std::move(layout));
    }
    // A grouped table ends with one more gap below its last section, before the footer.
    if (style_ == TableViewStyle::Grouped && !sections_.empty())
        y += groupedSectionGap;
    if (footerView_) {
        footerView_->setFrame({0, y, bounds().width(), footerView_->frame().height()});
        y += footerView_->frame().height();
    }
    // contentHeight_ covers the header, sections and footer, and both clampOffset and contentSize
    // read it.
    contentHeight_ = y;
}

Size TableView::contentSize() const {
    return {bounds().width(), contentHeight_};
}

// Paths outside the computed layout give an empty rect, which scrollToRow and the focus ring treat
// as nothing to do. An index 10 points wider than indexStripWidth narrows every row by 10.
Rect TableView::rectForRow(const IndexPath& p) const {
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size()))
        return {};
    const auto& s = sections_[static_cast<std::size_t>(p.section)];
    if (p.row < 0 || p.row >= static_cast<int>(s.rowTops.size()))
        return {};
    // Rows leave room for a letter's strip already; a wider one takes the rest from them.
    return {0, s.rowTops[static_cast<std::size_t>(p.row)],
            bounds().width() - (indexWidth_ - std::min(indexWidth_, indexStripWidth)),
            s.rowHeights[static_cast<std::size_t>(p.row)]};
}

// A row counts as visible when any part of it overlaps the scrolled bounds. Paths come out in
// section-then-row order, and updateVisibleCells searches them with binary_search.
std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    const double top = contentOffset().y, bottom = top + bounds().height();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& sec = sections_[static_cast<std::size_t>(s)];
        for (int r = 0; r < static_cast<int>(sec.rowTops.size()); ++r) {
            const double y = sec.rowTops[static_cast<std::size_t>(r)],
                         h = sec.rowHeights[static_cast<std::size_t>(r)];
            if (y + h > top && y < bottom)
                out.push_back({s, r});
        }
    }
    return out;
}

void TableView::updateVisibleCells() {
    if (!dataSource_)
        return;
    const auto paths = indexPathsForVisibleRows();
    // In the first pass, cells scrolled out leave the view and join their identifier's pool. erase
    // returns the next iterator, so the loop stays valid.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!std::binary_search(paths.begin(), paths.end(), it->first)) {
            it->second->removeFromSuperview();
            reuse_[it->second->reuseIdentifier()].push_back(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    // In the second pass, only rows without a cell ask the data source. A null cell leaves the row
    // blank, and the row is asked for again on the next update.
    for (const auto& p : paths) {
        if (visible_.count(p))
            continue;
        auto cell = dataSource_->cellForRow(*this, p);
        if (!cell)
            continue;
        // Frame, selection, delete button and editing state are all set before willDisplayCell, so
        // the delegate sees the cell as it will be shown.
        cell->setFrame(rectForRow(p));
        cell->setSelected(selected_ && *selected_ == p, false);
        cell->setShowsDeleteConfirmation(deleteRow_ && *deleteRow_ == p);
        cell->setEditing(editing_, editingStyleForRow(p));
        if (delegate_)
            delegate_->willDisplayCell(*this, *cell, p);
        addSubview(cell);
        // Layout is forced so the cell's subviews are placed before it is drawn.
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        visible_[p] = cell;
    }
}

// Pools are last-in, first-out, and prepareForReuse runs on the way out. A missing or empty pool
// gives null.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty())
        return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier,
                                                              TableViewCellStyle style) {
    auto cell = dequeueReusableCell(identifier);
    // This overload never returns null: with an empty pool it makes a new cell of the given style.
    return cell ? cell : std::make_shared<TableViewCell>(style, identifier);
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, c] : visible_)
        out.push_back(c);
    return out;
}

// Only visible cells are searched, so a cell sitting in a reuse pool has no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [p, c] : visible_)
        if (c.get() == cell)
            return p;
    return std::nullopt;
}

// The offset may rise to the top inset above the content and fall until the content's end plus the
// bottom inset meets the bounds' bottom. Content shorter than the view pins to minY: with a top
// inset of 64, content of 300 and bounds of 500, the range is -64 to -64.
double TableView::clampOffset(double y) const {
    const double minY = -contentInset_.top;
    const double maxY = std::max(minY, contentHeight_ + contentInset_.bottom - bounds().height());
    return std::clamp(y, minY, maxY);
}

void TableView::setContentInset(EdgeInsets inset) {
    contentInset_ = inset;
    // Applying the current offset again clamps it to the new insets.
    setContentOffset(contentOffset());
}

// x is always forced to 0 because the list scrolls only vertically; the animated flag is ignored.
void TableView::setContentOffset(Point offset, bool) {
    setOffsetUnclamped({0, clampOffset(offset.y)});
}

// motion() calls this directly, so its offsets reach the bounds without clampOffset.
// scrollViewDidScroll fires only when the offset really changed.
void TableView::setOffsetUnclamped(Point offset) {
    const Point old = contentOffset();
    scrollBoundsTo({0, offset.y});
    updateVisibleCells();
    if (old != contentOffset() && delegate_)
        delegate_->scrollViewDidScroll(*this);
}

void TableView::scrollToRow(const IndexPath& p, TableViewScrollPosition position, bool animated) {
    const Rect r = rectForRow(p);
    if (r.isEmpty())
        return;
    const double h = bounds().height(), top = contentOffset().y;
    double y = top;
    switch (position) {
    case TableViewScrollPosition::Top:
        y = r.y();
        break;
    case TableViewScrollPosition::Middle:
        y = r.midY() - h * 0.5;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - h;
        break;
    // None scrolls only as far as needed: a row above the view aligns to the top, a row below
    // aligns to the bottom, and a fully shown row stays put.
    case TableViewScrollPosition::None:
        if (r.y() < top)
            y = r.y();
        else if (r.maxY() > top + h)
            y = r.maxY() - h;
        break;
    }
    // The target is clamped, so asking for Bottom on the first row of a short list stays at minY.
    setContentOffset({0, y}, animated);
}

// The previous selection's cell is unmarked first if it is on screen. An off-screen row picks up
// its mark later, from selected_, in updateVisibleCells.
void TableView::selectRow(const IndexPath& p, bool animated, TableViewScrollPosition position) {
    if (selected_)
        if (auto c = cellForRow(*selected_))
            c->setSelected(false, animated);
    selected_ = p;
    if (position != TableViewScrollPosition::None)
        scrollToRow(p, position, animated);
    if (auto c = cellForRow(p))
        c->setSelected(true, animated);
}

void TableView::deselectRow(const IndexPath& p, bool animated) {
    if (!selected_ || *selected_ != p)
        return;
    selected_.reset();
    if (auto c = cellForRow(p))
        c->setSelected(false, animated);
}

// The order is fixed. A pending delete is dismissed and the tap consumed; otherwise the row
// scrolls into full view and willSelectRow may redirect or refuse it. Then the old row is
// deselected with didDeselectRow, and the new one is selected with didSelectRow.
void TableView::tapRow(const IndexPath& tapped) {
    if (!allowsSelection_ || tapped.section >= numberOfSections() ||
        tapped.row >= numberOfRows(tapped.section))
        return;
    if (deleteRow_) {
        // A tap elsewhere only hides the delete button.
        if (auto c = cellForRow(*deleteRow_))
            c->setShowsDeleteConfirmation(false);
        deleteRow_.reset();
        return;
    }
    scrollToRow(tapped, TableViewScrollPosition::None, false);
    std::optional<IndexPath> p = tapped;
    if (delegate_)
        p = delegate_->willSelectRow(*this, tapped);
    if (!p)
        return;
    // Tapping the row that is already selected skips deselection but still selects it again, so
    // didSelectRow fires.
    if (selected_ && *selected_ != *p) {
        const IndexPath old = *selected_;
        deselectRow(old, false);
        if (delegate_)
            delegate_->didDeselectRow(*this, old);
    }
    selectRow(*p, false, TableViewScrollPosition::None);
    if (delegate_)
        delegate_->didSelectRow(*this, *p);
}

void TableView::tapAccessoryButton(const IndexPath& p) {
    if (delegate_)
        delegate_->accessoryButtonTapped(*this, p);
}

// The data source maps the title to a section, and an out-of-range answer is ignored. The offset
// targets the top of that section's title band, so the header shows above its first row.
void TableView::tapSectionIndex(int index) {
    if (!dataSource_ || index < 0 || index >= static_cast<int>(indexTitles_.size()))
        return;
    const int section =
        dataSource_->sectionForSectionIndexTitle(*this, indexTitles_[static_cast<std::size_t>(index)], index);
    if (section < 0 || section >= numberOfSections())
        return;
    const auto& s = sections_[static_cast<std::size_t>(section)];
    const double headerTop =
        s.top - (headerTitles_[static_cast<std::size_t>(section)]
                     ? (style_ == TableViewStyle::Grouped ? groupedHeaderHeight : plainHeaderHeight)
                     : 0);
    setContentOffset({0, headerTop});
}

// Refused without a data source that commits edits, while editing, for a row out of range or not
// editable, or when the delegate's style for the row is not Delete.
bool TableView::swipeToDelete(const IndexPath& p) {
    if (!dataSource_ || !dataSource_->answersCommitEditing() || editing_ || p.section >= numberOfSections() ||
        p.row >= numberOfRows(p.section) || !dataSource_->canEditRow(*this, p))
        return false;
    if (delegate_ && delegate_->editingStyleForRow(*this, p) != TableViewCellEditingStyle::Delete)
        return false;
    // The row is remembered even when its cell is off screen, and updateVisibleCells shows the
    // button when the cell appears.
    deleteRow_ = p;
    if (auto c = cellForRow(p)) {
        if (delegate_)
            c->setDeleteConfirmationTitle(delegate_->titleForDeleteConfirmationButton(*this, p));
        c->setShowsDeleteConfirmation(true);
    }
    return true;
}

// The button is hidden and deleteRow_ cleared before commitEditingStyle runs, so the table's own
// state is settled before the data source changes its rows.
bool TableView::confirmDelete() {
    if (!deleteRow_ || !dataSource_)
        return false;
    const IndexPath p = *deleteRow_;
    if (auto c = cellForRow(p))
        c->setShowsDeleteConfirmation(false);
    deleteRow_.reset();
    dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, p);
    return true;
}

// Either change dismisses a shown delete button, and visible cells take the new style at once.
// Cells made later get it in updateVisibleCells.
void TableView::setEditing(bool editing, bool) {
    editing_ = editing;
    if (deleteRow_)
        if (auto c = cellForRow(*deleteRow_))
            c->setShowsDeleteConfirmation(false);
    deleteRow_.reset();
    for (auto& [p, cell] : visible_)
        cell->setEditing(editing_, editingStyleForRow(p));
}

// The style is None outside edit mode or for rows the data source will not edit. Otherwise it is
// the delegate's choice, or Delete when there is no delegate.
TableViewCellEditingStyle TableView::editingStyleForRow(const IndexPath& p) {
    if (!editing_ || (dataSource_ && !dataSource_->canEditRow(*this, p)))
        return TableViewCellEditingStyle::None;
    return delegate_ ? delegate_->editingStyleForRow(*this, p) : TableViewCellEditingStyle::Delete;
}

void TableView::draw(Painter& painter, Rect dirty) {
    const bool grouped = style_ == TableViewStyle::Grouped;
    const Rect b = bounds();
    // A table with no colour or pattern of its own paints grouped grey or white, which
    // drawsOpaqueBounds counts on.
    if (backgroundColor().alpha > 0 || backgroundPatternImage())
        View::draw(painter, dirty);
    else
        painter.fillRect(b, grouped ? style::groupedBackground() : Color::white(1));
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& title = headerTitles_[static_cast<std::size_t>(s)];
        if (!title)
            continue;
        const double top = sections_[static_cast<std::size_t>(s)].top;
        if (grouped) {
            const Font font = Font::systemFont(13);
            const double h = TextMeasurer::lineHeight(font);
            painter.drawText(
                *title, {15, top - h - 7, b.width() - 30, h},
                {font, style::secondaryText(), TextAlignment::Left, LineBreakMode::TailTruncation, 1});
        } else {
            // Plain headers outside the dirty rect are skipped; grouped titles are always drawn.
            const Rect header{0, top - plainHeaderHeight, b.width(), plainHeaderHeight};
            if (!header.intersects(dirty))
                continue;
            painter.fillRect(header, Color::rgb(0.969, 0.969, 0.969));
            const Font font = Font::boldSystemFont(15);
            const double h = TextMeasurer::lineHeight(font);
            painter.drawText(
                *title, {15, header.midY() - h / 2, b.width() - 30, h},
                {font, Color::rgb(0.2, 0.2, 0.2), TextAlignment::Left, LineBreakMode::TailTruncation, 1});
        }
    }
    // A plain table ruled on below its last row, as an empty list looks on the platform.
    if (!grouped && rowHeight_ > 0 && !footerView_) {
        // Extra rules fall every rowHeight_ from one row below the content's end down to the
        // bounds' bottom, drawn only inside the dirty rect. With content of 88 and 44-point rows,
        // rules land at 132, 176 and so on.
        for (double y = contentHeight_ + rowHeight_; y < b.maxY(); y += rowHeight_)
            if (y >= dirty.y() && y <= dirty.maxY() + 1)
                painter.fillRect({15, y - 0.5, b.width() - 15, 0.5}, style::separator());
    }
}

// Each title gets up to 16 points and fewer when the view is short: 30 titles in a 416-point view
// get (416 - 16) / 30 ≈ 13.3. The callers in this file check for titles first, since this divides
// by their count.
double TableView::indexStep() const {
    return std::min(16.0, (bounds().height() - 16) / static_cast<double>(indexTitles_.size()));
}

// The strip is centred vertically against the right edge.
Rect TableView::indexStrip() const {
    const Rect b = bounds();
    if (indexTitles_.empty())
        return {};
    const double height = indexStep() * static_cast<double>(indexTitles_.size());
    return {b.maxX() - indexWidth_, b.y() + (b.height() - height) / 2, indexWidth_, height};
}

void TableView::drawOverlay(Painter& painter, Rect) {
    const Rect b = bounds();
    // The ring shows only while the table holds the keyboard, inset 2 points so it stays inside
    // the row.
    if (focused_ && isFirstResponder())
        if (const Rect r = rectForRow(*focused_); !r.isEmpty())
            painter.strokeRoundedRect({r.x() + 2, r.y() + 1, r.width() - 4, r.height() - 2}, 4, 2, style::focusRing());
    // Beside the index strip rather than over its letters.
    indicators_.draw(painter, b, contentSize(), true, false, indexWidth_);
    if (indexTitles_.empty())
        return;
    const double step = indexStep();
    const double top = b.y() + (b.height() - step * static_cast<double>(indexTitles_.size())) / 2;
    for (std::size_t i = 0; i < indexTitles_.size(); ++i)
        painter.drawText(indexTitles_[i],
                         {b.maxX() - indexWidth_, top + step * static_cast<double>(i), indexWidth_, step},
                         {indexStripFont(), style::tint(), TextAlignment::Center, LineBreakMode::Clip, 1});
}

// The area redrawn above the cells is the index strip joined with the indicators.
Rect TableView::overlayRect() const {
    return indexStrip().united(indicators_.area(bounds(), contentSize(), true, false, indexWidth_));
}

bool TableView::drawsOpaqueBounds() const {
    // Without a background of its own the table fills itself white.
    return View::drawsOpaqueBounds() ||
           (backgroundColor().alpha <= 0 && !backgroundPatternImage() && cornerRadius() <= 0);
}

// A point more than 8 points left of the strip misses. A point in the margin above or below the
// entries gives -1.
int TableView::sectionIndexAt(Point point) const {
    const Rect b = bounds();
    if (indexTitles_.empty() || point.x < b.maxX() - indexWidth_ - 8)
        return -1;
    const double step = indexStep();
    const double top = b.y() + (b.height() - step * static_cast<double>(indexTitles_.size())) / 2;
    const int index = static_cast<int>(std::floor((point.y - top) / step));
    return index >= 0 && index < static_cast<int>(indexTitles_.size()) ? index : -1;
}

// The first layout with a data source loads the data instead of laying it out.
void TableView::layoutSubviews() {
    if (!loaded_ && dataSource_) {
        reloadData();
        return;
    }
    // Text that wraps needs another height at another width, and rows that share out the list's
    // height another one at another height: the delegate is asked again.
    if (loaded_ && delegate_ &&
        (bounds().width() != measuredWidth_ ||
         (delegate_->rowHeightsFollowTheListsHeight() && bounds().height() != measuredHeight_))) {
        // Recomputing moves every row, so the offset is clamped again before the cells are placed.
        computeLayout();
        setContentOffset({0, clampOffset(contentOffset().y)});
    }
    // Existing cells are reframed from the current layout before updateVisibleCells adds and
    // removes cells.
    for (auto& [p, c] : visible_)
        c->setFrame(rectForRow(p));
    updateVisibleCells();
}

} // namespace vx::platform::ui

namespace vx::platform::ui {

// A linear scan over every row. Points in headers, gaps or beyond the last row match nothing.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    for (int s = 0; s < numberOfSections(); ++s)
        for (int r = 0; r < numberOfRows(s); ++r)
            if (rectForRow({s, r}).contains(point))
                return IndexPath{s, r};
    return std::nullopt;
}

// The motion is built on first use and kept. Its target reads and writes the offset through
// setOffsetUnclamped and reports the end of a drag and the moment of rest to the delegate.
ScrollMotion& TableView::motion() {
    if (!motion_) {
        ScrollMotion::Target target;
        target.offset = [this] { return contentOffset(); };
        target.setOffset = [this](Point p) {
            setOffsetUnclamped(p);
            indicators_.contentMoved();
        };
        // Clamping extreme values yields the two ends of the scroll range.
        target.minimum = [this] { return Point{0, clampOffset(-1e12)}; };
        target.maximum = [this] { return Point{0, clampOffset(1e12)}; };
        target.horizontal = false;
        target.letGo = [this](bool coasting) {
            if (delegate_)
                delegate_->scrollViewDidEndDragging(*this, coasting);
        };
        target.rested = [this] {
            if (delegate_)
                delegate_->scrollViewDidEndDecelerating(*this);
        };
        motion_ = std::make_unique<ScrollMotion>(std::move(target));
    }
    return *motion_;
}

// Touches are tried in this order: a control inside a row, the index column, a pending delete
// button, focus and modifier taps, the detail disclosure accessory, a row's switch, and last an
// ordinary row tap.
void TableView::tapAt(const Touch& touch) {
    // A touch on a control inside a row is the control's.
    for (const View* v = touch.view; v && v != this; v = v->superview())
        if (dynamic_cast<const Control*>(v))
            return;
    const Point at = touch.locationInView(this);
    // The hit column is the wider of sectionIndexWidth and the measured strip.
    if (!indexTitles_.empty() && at.x >= bounds().maxX() - std::max(sectionIndexWidth, indexWidth_)) {
        // The entry drawn under the finger; off the entries, one by where along the column it is.
        int index = sectionIndexAt(at);
        if (index < 0) {
            // Off the entries, the full height is shared out evenly. In a 400-point view with 20
            // titles, a touch 250 points below the bounds' top gives 12.5, which picks index 12.
            const double h = bounds().height() / static_cast<double>(indexTitles_.size());
            index = std::clamp(static_cast<int>((at.y - bounds().y()) / h), 0,
                               static_cast<int>(indexTitles_.size()) - 1);
        }
        tapSectionIndex(index);
        return;
    }
    const auto row = indexPathForRowAtPoint(at);
    if (deleteRow_) {
        const Rect r = rectForRow(*deleteRow_);
        // Only a touch on the delete row within deleteButtonWidth of its right edge confirms.
        // Other touches fall through, and unless a modifier tap takes them, tapRow dismisses the
        // button.
        if (row == deleteRow_ && at.x >= r.maxX() - deleteButtonWidth) {
            confirmDelete();
            return;
        }
    }
    if (!row)
        return;
    // In the window a click puts the keyboard on the list, as on any desktop.
    const auto anchor = focused_;
    // The focus saved just above becomes the anchor for a Shift range, and typed_ is cleared so
    // the next type-ahead starts afresh.
    focused_ = row;
    typed_.clear();
    setNeedsDisplay();
    if (Application::sharedApplication().isInDesktopWindow())
        becomeFirstResponder();
    // A Control or Shift tap belongs to the delegate when modifiedTap handles it; otherwise it
    // carries on as a plain tap.
    if (touch.modifiers & (ModifierControl | ModifierShift)) {
        if (modifiedTap(*row, touch.modifiers, anchor))
            return;
    }
    if (auto cell = cellForRow(*row)) {
        const Rect r = rectForRow(*row);
        const auto accessory = cell->accessoryType();
        // The detail disclosure button answers in the row's right 44 points, but not while a
        // delete is pending.
        if (!deleteRow_ && at.x >= r.maxX() - 44 &&
            (accessory == TableViewCellAccessoryType::DetailDisclosureButton)) {
            tapAccessoryButton(*row);
            return;
        }
    }
    if (!deleteRow_ && flipRowSwitch(*row))
        return;
    tapRow(*row);
}

// A row whose accessory is a Switch belongs to the switch. Calling toggle also sends the switch's
// value-changed actions.
bool TableView::flipRowSwitch(const IndexPath& p) {
    const auto cell = cellForRow(p);
    auto* control = cell ? dynamic_cast<Switch*>(cell->accessoryView().get()) : nullptr;
    if (!control)
        return false;
    // The words belong to the switch: a switch that cannot be flipped chooses no row either.
    if (control->isEnabled() && control->isUserInteractionEnabled())
        control->toggle();
    return true;
}

bool TableView::interceptTouch(Touch& touch) {
    View::interceptTouch(touch);
    // Only the finger that began the gesture is followed, and touches of other fingers are not
    // taken.
    if (finger_ >= 0 && touch.finger != finger_)
        return false;
    // Holds the table alive until the touch is handled, even if a callback drops the last outside
    // reference.
    const auto keep = shared_from_this();
    switch (touch.phase) {
    case TouchPhase::Began:
        finger_ = touch.finger;
        gesture_ = Gesture::Pending;
        // A touch that stops a coasting list is only a stop, and its lift will not tap a row.
        stoppedCoasting_ = isDecelerating();
        if (motion_)
            motion_->stop();
        // A touch on the scroll thumb drags the thumb rather than the content.
        if (scrollEnabled_ && indicators_.grabThumb(touch.locationInView(this), touch.locationInWindow.y,
                                                    bounds(), contentSize(), indexWidth_)) {
            gesture_ = Gesture::Thumb;
            return true;
        }
        return false;
    case TouchPhase::Moved: {
        if (gesture_ == Gesture::Thumb) {
            setContentOffset(
                {0, indicators_.draggedOffset(touch.locationInWindow.y, bounds(), contentSize())});
            return true;
        }
        if (gesture_ == Gesture::Dragging) {
            motion().drag(touch.locationInWindow, touch.timestamp);
            return true;
        }
        // Until the finger moves past the slop, the gesture stays undecided, and a touch that
        // already swiped stays claimed.
        if (gesture_ != Gesture::Pending || touch.distanceFromStart() <= GestureRecognizer::slop)
            return gesture_ == Gesture::Swiped;
        const double dx = touch.locationInWindow.x - touch.startLocationInWindow.x;
        const double dy = touch.locationInWindow.y - touch.startLocationInWindow.y;
        // For mostly sideways movement, a leftward move beyond swipeDistance asks for delete on
        // the row under the starting point. A smaller or rightward move is not taken and stays
        // pending.
        if (std::abs(dx) > std::abs(dy)) {
            if (dx > -swipeDistance)
                return false;
            const auto row = indexPathForRowAtPoint(convertPointFrom(touch.startLocationInWindow, nullptr));
            gesture_ = Gesture::Swiped;
            if (row)
                swipeToDelete(*row);
            return true;
        }
        if (!scrollEnabled_)
            return false;
        // Otherwise the touch becomes a drag, begun at its start point and time so the first
        // movement counts.
        gesture_ = Gesture::Dragging;
        motion().beginDrag(touch.startLocationInWindow, touch.startTime);
        motion().drag(touch.locationInWindow, touch.timestamp);
        return true;
    }
    case TouchPhase::Ended: {
        const Gesture g = gesture_;
        gesture_ = Gesture::None;
        finger_ = -1;
        indicators_.releaseThumb();
        if (g == Gesture::Thumb)
            return true;
        if (g == Gesture::Dragging) {
            motion().endDrag(touch.timestamp);
            return true;
        }
        // A lift with no decided gesture is a tap, unless the touch stopped a coasting list.
        if (g == Gesture::Pending && !stoppedCoasting_)
            tapAt(touch);
        return g == Gesture::Swiped;
    }
    case TouchPhase::Cancelled:
        if (gesture_ == Gesture::Dragging)
            motion().endDrag(touch.timestamp);
        indicators_.releaseThumb();
        gesture_ = Gesture::None;
        finger_ = -1;
        return false;
    case TouchPhase::Stationary:
        break;
    }
    // Stationary touches are kept only by a content drag or a thumb drag.
    return gesture_ == Gesture::Dragging || gesture_ == Gesture::Thumb;
}

bool TableView::scrollWheel(const ScrollEvent& event) {
    if (!scrollEnabled_)
        return View::scrollWheel(event);
    Point delta = event.deltaInPoints();
    // A notch of the wheel moves a list by three rows, as desktop lists do; a trackpad moves it by
    // the points it reports.
    if (!event.precise)
        delta.y = event.dy * kRowsPerWheelNotch * rowHeight_;
    motion().scrollBy(delta);
    return true;
}

} // namespace vx::platform::ui

namespace vx::platform::ui {

// ---- Keyboard ------------------------------------------------------------------------------------

std::optional<IndexPath> TableView::rowBy(const IndexPath& from, int delta) const {
    // The sections are flattened into one run of rows. at is from's position in that run; the
    // target is clamped between the first and last row and then mapped back. With sections of 3
    // and 2 rows, from {1,0} and delta -2 gives at 3 and target 1, which is {0,1}. A row past its
    // section's end counts as that section's last row, and a section past the end counts every row
    // before it.
    int total = 0, at = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        if (s < from.section)
            at += numberOfRows(s);
        total += numberOfRows(s);
    }
    if (total == 0)
        return std::nullopt;
    if (from.section < numberOfSections())
        at += std::min(from.row, std::max(0, numberOfRows(from.section) - 1));
    int target = std::clamp(at + delta, 0, total - 1);
    for (int s = 0; s < numberOfSections(); ++s) {
        if (target < numberOfRows(s))
            return IndexPath{s, target};
        target -= numberOfRows(s);
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::lastRow() const {
    return rowBy({numberOfSections(), 0}, 0);
}

// The row is snapped into range through rowBy, so an out-of-range row focuses the nearest one.
void TableView::setFocusedRow(std::optional<IndexPath> row) {
    focused_ = row ? rowBy(*row, 0) : std::nullopt;
    setNeedsDisplay();
}

// A null row leaves focus where it is, so keys on an empty list do nothing.
void TableView::moveFocus(std::optional<IndexPath> row) {
    if (!row)
        return;
    focused_ = row;
    // A highlighted row (the one last opened) moves with the ring: two marked rows would leave a
    // person guessing which one the keys act on. Rows chosen in edit mode stay chosen.
    if (selected_ && !editing_ && *selected_ != *row)
        selectRow(*row, false, TableViewScrollPosition::None);
    // The row scrolls just far enough to come into view.
    scrollToRow(*row, TableViewScrollPosition::None, false);
    setNeedsDisplay();
}

// Only a touchable, selectable list with at least one row takes the keyboard.
bool TableView::canBecomeFirstResponder() const {
    return isUserInteractionEnabled() && allowsSelection_ && rowBy({0, 0}, 0).has_value();
}

bool TableView::becomeFirstResponder() {
    if (!View::becomeFirstResponder())
        return false;
    setNeedsDisplay();
    return true;
}

// Always reports success after the base call, and clears any type-ahead.
bool TableView::resignFirstResponder() {
    typed_.clear();
    View::resignFirstResponder();
    setNeedsDisplay();
    return true;
}

bool TableView::keyDown(const KeyEvent& key) {
    // Any other key ends a name being typed.
    typed_.clear();
    // Modified keys are shortcuts of the screen (Alt+Up, Ctrl+A).
    if (key.control() || key.alt())
        return View::keyDown(key);
    const auto keep = shared_from_this();
    // Without a focused row the first key lands on the first row in sight.
    const auto visible = indexPathsForVisibleRows();
    const std::optional<IndexPath> start = focused_ ? focused_ : visible.empty() ? rowBy({0, 0}, 0) : visible.front();
    // A page is one row fewer than fits in the view, and at least 1: a 440-point view with
    // 44-point rows pages 9 rows.
    const int page = std::max(1, static_cast<int>(bounds().height() / std::max(1.0, rowHeight_)) - 1);
    switch (key.key) {
    case Key::Up:
        // With no focus, the first arrow only places focus on start rather than stepping past it.
        moveFocus(focused_ ? rowBy(*start, -1) : start);
        return true;
    case Key::Down:
        moveFocus(focused_ ? rowBy(*start, 1) : start);
        return true;
    case Key::PageUp:
        moveFocus(start ? rowBy(*start, -page) : start);
        return true;
    case Key::PageDown:
        moveFocus(start ? rowBy(*start, page) : start);
        return true;
    case Key::Home:
        moveFocus(rowBy({0, 0}, 0));
        return true;
    case Key::End:
        moveFocus(lastRow());
        return true;
    case Key::Return:
        if (!focused_)
            return View::keyDown(key);
        // Return flips the row's switch if it has one; otherwise it taps the row as a touch would.
        if (!flipRowSwitch(*focused_))
            tapRow(*focused_);
        return true;
    default:
        return View::keyDown(key);
    }
}

bool TableView::insertText(const std::string& text) {
    const auto keep = shared_from_this();
    const auto now = foundation::MainLoop::main().now();
    // A pause longer than kTypeAheadSeconds since the last typed text starts a new name.
    if (std::chrono::duration<double>(now - typedAt_).count() > kTypeAheadSeconds)
        typed_.clear();
    // Space chooses the focused row in edit mode, unless it continues a name being typed.
    if (text == " " && typed_.empty() && focused_) {
        // Space first toggles the focused row through the delegate, as a Control tap would.
        // Failing that, it taps the row in edit mode; otherwise it is not handled.
        if (modifiedTap(*focused_, ModifierControl, focused_))
            return true;
        if (editing_) {
            tapRow(*focused_);
            return true;
        }
        return false;
    }
    // The time is stamped only for type-ahead text, never for a handled space.
    typedAt_ = now;
    return typeAhead(text);
}

bool TableView::typeAhead(const std::string& text) {
    if (!dataSource_)
        return false;
    typed_ += text;
    auto folded = [](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        u.foldCase();
        return u;
    };
    // Every row is looked at once, starting at flat index from and wrapping round to the first
    // row. A row matches when its case-folded title starts with the folded prefix; rows with no
    // title are passed over.
    auto search = [&](const icu::UnicodeString& prefix, int from) -> std::optional<IndexPath> {
        const auto first = rowBy({0, 0}, 0);
        if (!first)
            return std::nullopt;
        int total = 0;
        for (int s = 0; s < numberOfSections(); ++s)
            total += numberOfRows(s);
        for (int i = 0; i < total; ++i) {
            const auto row = rowBy(*first, (from + i) % total);
            if (const auto title = dataSource_->titleForTypeAhead(*this, *row);
                title && folded(*title).startsWith(prefix))
                return row;
        }
        return std::nullopt;
    };
    // current is the focused row's flat index, or -1 when nothing is focused.
    int current = 0;
    if (focused_)
        for (int s = 0; s < focused_->section; ++s)
            current += numberOfRows(s);
    current += focused_ ? focused_->row : -1;
    // The first name that starts with what was typed; a longer name keeps the row it matched.
    const bool continuing = typed_.size() > text.size();
    // A continued name searches from the focused row itself, so focus stays put while that row
    // still matches; a new first letter searches from the top.
    auto found = search(folded(typed_), continuing ? std::max(0, current) : 0);
    // The same letter again steps through the names starting with it.
    if (!found && typed_.size() > 1 &&
        std::all_of(typed_.begin(), typed_.end(), [&](char c) { return c == typed_.front(); }))
        found = search(folded(typed_.substr(0, 1)), current + 1);
    if (found)
        moveFocus(found);
    // Typed text is always consumed, whether or not a row matched.
    return true;
}

// Shift extends the choice from the anchor, or from the row itself when there is none; any other
// modifier toggles the row. Without a delegate nothing is handled, and the caller carries on.
bool TableView::modifiedTap(const IndexPath& row, unsigned modifiers, std::optional<IndexPath> anchor) {
    if (!delegate_)
        return false;
    if (modifiers & ModifierShift)
        return delegate_->extendChoice(*this, anchor ? *anchor : row, row);
    return delegate_->toggleRow(*this, row);
}

} // namespace vx::platform::ui
