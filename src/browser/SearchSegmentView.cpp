/*
 * Builds a listing header with an optional search text field at the top and the sort segment below
 * it, and draws the bar background and the field's rounded well. The view is the field's delegate
 * and relays each field event to the SearchBarDelegate when one is set. On the phone it also
 * widens the segment's last title at construction and at each layout, because that width follows
 * the header's width.
 */
#include "browser/SearchSegmentView.hpp"

#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"

#include <algorithm>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

SearchSegmentView::SearchSegmentView(ui::Rect frame, bool withSearchBar) : View(frame) {
    // The segment follows the header's width and height; with a search bar it starts 44 below the
    // top.
    constexpr unsigned kResizing = ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleHeight;
    double top = 0;
    if (withSearchBar) {
        // The field is the rounded well's inside right of the magnifier, where its text belongs.
        const ui::Rect well = searchWell(frame.size.width);
        searchBar_ = std::make_shared<ui::TextField>(
            ui::Rect(well.x() + kMagnifierSpace, well.y(), well.width() - kMagnifierSpace - 6, well.height()));
        searchBar_->setAutoresizingMask(ui::FlexibleWidth);
        searchBar_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        searchBar_->setDelegate(this);
        addSubview(searchBar_);
        top = kSearchBarHeight;
    }
    segment_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{localizedString("Name"), localizedString("Date"), localizedString("Type"),
                                 localizedString("Size")},
        ui::Rect(0, top, frame.size.width, frame.size.height - top));
    segment_->setAutoresizingMask(kResizing);
    // Style 2 is the bar style in SegmentedControl's numbering.
    segment_->setSegmentedControlStyle(2);
    widenLastSegment();
    addSubview(segment_);
}

ui::Rect SearchSegmentView::searchWell(double width) {
    // Insets 8 at each side and 7 at top and bottom; the width never drops below 0 in a narrow
    // header.
    return {8, 7, std::max(0.0, width - 16), kSearchBarHeight - 14};
}

double SearchSegmentView::getLastSize() const {
    // A 320-wide header gives 80 + 20 = 100.
    return bounds().size.width * 0.25 + 20;
}

void SearchSegmentView::layoutSubviews() {
    // Reapplied here because the width depends on the current bounds.
    View::layoutSubviews();
    widenLastSegment();
}

void SearchSegmentView::widenLastSegment() {
    // The phone's narrow header would cut the longest title short.
    if (!ui::Application::sharedApplication().isPad())
        segment_->setWidth(getLastSize(), segment_->numberOfSegments() - 1);
}

void SearchSegmentView::tapCancelButton() {
    // All three are needed; without a field, a shown cancel button or a listener, the tap is
    // ignored.
    if (searchBar_ && showsCancelButton_ && searchDelegate_)
        searchDelegate_->searchBarCancelButtonClicked();
}

bool SearchSegmentView::textFieldShouldBeginEditing(ui::TextField&) {
    return !searchDelegate_ || searchDelegate_->searchBarShouldBeginEditing();
}

void SearchSegmentView::textFieldDidBeginEditing(ui::TextField&) {
    if (searchDelegate_)
        searchDelegate_->searchBarTextDidBeginEditing();
}

bool SearchSegmentView::textFieldShouldEndEditing(ui::TextField&) {
    return !searchDelegate_ || searchDelegate_->searchBarShouldEndEditing();
}

bool SearchSegmentView::shouldChangeCharacters(ui::TextField& field, std::size_t location, std::size_t length,
                                               const std::string& replacement) {
    if (searchDelegate_) {
        std::string text = field.text();
        location = std::min(location, text.size());
        // Builds the text the field will hold, with the range clamped to it: "cat" with location
        // 3, length 0 and "s" gives "cats". The listener hears it before the field applies the
        // change.
        text.replace(location, std::min(length, text.size() - location), replacement);
        searchDelegate_->searchBarTextDidChange(text);
    }
    // Always true, so the field always accepts the edit.
    return true;
}

bool SearchSegmentView::textFieldShouldReturn(ui::TextField&) {
    if (searchDelegate_)
        searchDelegate_->searchBarSearchButtonClicked();
    return true;
}

void SearchSegmentView::draw(ui::Painter& painter, ui::Rect dirty) {
    const ui::Rect b = bounds();
    painter.fillRect(b, ui::style::barBackground());
    painter.fillRect({0, b.height() - 0.5, b.width(), 0.5}, ui::style::barHairline());
    if (!searchBar_ || searchBar_->isHidden())
        return;
    // The search field's rounded well with its magnifier; the field draws its text inside.
    const ui::Rect well = searchWell(b.width());
    painter.fillRoundedRect(well, 8, ui::Color::rgb(0.89, 0.89, 0.91));
    painter.drawNamedImage("bar-search", {well.x() + 6, well.midY() - 8, 16, 16}, ui::style::secondaryText());
    // The localised "Search" hint is drawn only when the field is empty, has no placeholder of its
    // own and is not being edited.
    if (searchBar_->text().empty() && searchBar_->placeholder().empty() && !searchBar_->isEditing()) {
        const ui::Font font = ui::Font::systemFont(15);
        const double h = ui::TextMeasurer::lineHeight(font);
        painter.drawText(localizedString("Search"),
                         {well.x() + kMagnifierSpace, well.midY() - h / 2, well.width() - kMagnifierSpace - 8, h},
                         {font, ui::style::secondaryText(), ui::TextAlignment::Left,
                          ui::LineBreakMode::TailTruncation, 1});
    }
    (void)dirty;
}

} // namespace vx::browser
