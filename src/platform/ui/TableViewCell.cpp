/*
 * Builds and paints a table row. The constructor creates a content view holding an image view and
 * a text label, plus a detail label for every style but the default, and layoutSubviews places
 * them by style beside whatever fills the right edge. The setters for the accessory, editing mode
 * and delete confirmation store their state, lay out at once and ask for a redraw, so layout and
 * drawing read the same fields. The cell paints its own background, bottom separator,
 * multiple-selection circle and built-in accessory glyphs, and passes a tap on its delete button
 * to the table it sits in directly.
 */
#include "platform/ui/TableViewCell.hpp"

#include "platform/graphics/Image.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TableView.hpp"

namespace vx::platform::ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    // The content view starts at the cell's 320×44 bounds and resizes with it; layoutSubviews
    // later narrows it for the accessory, the delete button or the editing indent.
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFont(20));
    // Labels show the cell's own background, selected or not.
    textLabel_->setBackgroundColor(Color::clear());
    contentView_->addSubview(textLabel_);
    // Only the non-default styles get a detail label, so detailTextLabel_ stays null for Default
    // and layoutSubviews touches it only in the other three cases; Subtitle uses 14-point detail
    // text, Value1 and Value2 17-point.
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 14 : 17));
        detailTextLabel_->setBackgroundColor(Color::clear());
        detailTextLabel_->setTextColor(style::secondaryText());
        contentView_->addSubview(detailTextLabel_);
    }
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // The old accessory view leaves the cell before it is replaced, so two accessories never share
    // the right edge; passing null just clears it.
    if (accessoryView_)
        accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_)
        addSubview(accessoryView_);
    // Laying out at once lets the content view give up, or win back, the accessory's width before
    // the next draw.
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    displayChanged();
}

void TableViewCell::setEditing(bool editing, TableViewCellEditingStyle style) {
    // Both the flag and the style must match to skip, because changing the editing style while
    // editing moves the content (only MultipleSelection indents it).
    if (editing_ == editing && editingStyle_ == style)
        return;
    editing_ = editing;
    editingStyle_ = style;
    setNeedsLayout();
    layoutIfNeeded();
    displayChanged();
}

void TableViewCell::setShowsDeleteConfirmation(bool shown) {
    if (deleteShown_ == shown)
        return;
    deleteShown_ = shown;
    // Any existing button is dropped first, so each showing builds a fresh button with the current
    // title.
    if (deleteButton_) {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
    }
    if (shown) {
        auto button = std::make_shared<Button>(ButtonType::Custom);
        button->setTitle(deleteTitle_);
        button->setTitleColor(Color::white(1));
        button->setTitleFont(Font::systemFont(17));
        button->setBackgroundColor(style::destructive());
        button->addTarget(
            this,
            [this](Control&) {
                // The delete is confirmed only when the cell's direct superview is a TableView;
                // otherwise the tap does nothing.
                if (auto* table = dynamic_cast<TableView*>(superview()))
                    table->confirmDelete();
            },
            ControlEventTouchUpInside);
        deleteButton_ = button;
        addSubview(button);
    }
    // Layout gives the delete button the rightmost 82 points and shrinks the content view to
    // match.
    setNeedsLayout();
    layoutIfNeeded();
    displayChanged();
}

void TableViewCell::draw(Painter& painter, Rect dirty) {
    const Rect b = bounds();
    // Selection and highlight both light the row unless the selection style is None; a lit row
    // gets the selection colour instead of its own background, and a fully transparent background
    // falls back to white.
    const bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (lit)
        painter.fillRect(b, style::selection());
    else if (backgroundColor().alpha > 0)
        View::draw(painter, dirty);
    else
        painter.fillRect(b, Color::white(1));
    // The separator starts under the text label when that is offset in the content view, else 15
    // points in; in multiple-selection editing the content view sits at 38 and the label at 10 (no
    // image), so the 0.5-point line runs from 48 to the right edge.
    const double left =
        textLabel_->frame().x() > 0 ? contentView_->frame().x() + textLabel_->frame().x() : 15;
    painter.fillRect({left, b.height() - 0.5, b.width() - left, 0.5}, style::separator());
    if (showsSelectionCircle()) {
        const double side = selectionCircleSide;
        // The circle is centred in the 38-point indent, x = (38 − 22) / 2 = 8, and vertically in
        // the row; a selected row gets a filled tint circle with a white check, an unselected one
        // a grey outline.
        const Rect circle{(editingIndent - side) / 2, (b.height() - side) / 2, side, side};
        if (selected_) {
            painter.fillEllipse(circle, style::tint());
            const Point m{circle.midX(), circle.midY()};
            painter.strokeLine({m.x - 5, m.y}, {m.x - 1.5, m.y + 3.5}, 2, Color::white(1));
            painter.strokeLine({m.x - 1.5, m.y + 3.5}, {m.x + 5, m.y - 4}, 2, Color::white(1));
        } else {
            painter.strokeRoundedRect(circle, side / 2, 1, Color::rgb(0.78, 0.78, 0.8));
        }
    }
    // An accessory view or the delete button already fills the right edge, so the built-in glyph
    // is drawn only when neither is present.
    if (accessoryView_ || deleteShown_)
        return;
    // The glyphs are drawn leftward from 15 points inside the right edge, at the row's vertical
    // centre.
    const double x = b.width() - 15, y = b.height() / 2;
    switch (accessoryType_) {
    case TableViewCellAccessoryType::DisclosureIndicator: {
        const Color grey = Color::rgb(0.78, 0.78, 0.8);
        painter.strokeLine({x - 8, y - 7}, {x - 1, y}, 2, grey);
        painter.strokeLine({x - 1, y}, {x - 8, y + 7}, 2, grey);
        break;
    }
    case TableViewCellAccessoryType::Checkmark:
        painter.strokeLine({x - 14, y}, {x - 9, y + 5}, 2.5, style::tint());
        painter.strokeLine({x - 9, y + 5}, {x, y - 6}, 2.5, style::tint());
        break;
    case TableViewCellAccessoryType::DetailDisclosureButton: {
        // The detail button is a 22-point tint disc ending at that same x, with a white chevron at
        // its centre.
        const Rect circle{x - 22, y - 11, 22, 22};
        painter.fillEllipse(circle, style::tint());
        painter.strokeLine({circle.midX() - 2, y - 5}, {circle.midX() + 3, y}, 2, Color::white(1));
        painter.strokeLine({circle.midX() + 3, y}, {circle.midX() - 2, y + 5}, 2, Color::white(1));
        break;
    }
    case TableViewCellAccessoryType::None:
        break;
    }
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double accessoryWidth = 0;
    if (accessoryView_) {
        const Rect f = accessoryView_->frame();
        // A custom accessory keeps its own size, sits 10 points from the right edge and reserves
        // its width plus 20; the built-in types reserve 43 for the detail button or 30 for the
        // others.
        accessoryWidth = f.width() + 20;
        accessoryView_->setFrame(
            {b.width() - f.width() - 10, (b.height() - f.height()) * 0.5, f.width(), f.height()});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        accessoryWidth = accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton ? 43 : 30;
    }
    // The delete button replaces any accessory width, since it covers the right 82 points at the
    // row's full height.
    if (deleteButton_) {
        deleteButton_->setFrame({b.width() - deleteButtonWidth, 0, deleteButtonWidth, b.height()});
        accessoryWidth = deleteButtonWidth;
    }
    const double indent = showsSelectionCircle() ? editingIndent : 0;
    // The content view is one point shorter than the cell so it never covers the separator; a
    // 320×44 row with a disclosure indicator, not editing, gets a 290×43 content view.
    contentView_->setFrame({indent, 0, b.width() - accessoryWidth - indent, b.height() - 1});
    const Rect c = contentView_->bounds();
    // With an image, the text starts 10 points after it and the image is vertically centred at x
    // 0; without one, the image view collapses to an empty frame. Either way 10 points stay free
    // on the right.
    double x = 10;
    if (const auto& img = imageView_->image()) {
        imageView_->setFrame({0, (c.height() - img->height()) * 0.5, img->width(), img->height()});
        x = img->width() + 10;
    } else {
        imageView_->setFrame({});
    }
    const double w = c.width() - x - 10;
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame({x, 0, w, c.height()});
        break;
    case TableViewCellStyle::Subtitle:
        textLabel_->setFrame({x, 2, w, c.height() * 0.55});
        detailTextLabel_->setFrame({x, c.height() * 0.55, w, c.height() * 0.4});
        break;
    case TableViewCellStyle::Value1:
        // Value1 splits the text width in half: with the 290-wide content and no image, w = 270,
        // so the text label is 135 wide at 10 and the detail label 135 wide at 145.
        textLabel_->setFrame({x, 0, w * 0.5, c.height()});
        detailTextLabel_->setFrame({x + w * 0.5, 0, w * 0.5, c.height()});
        break;
    case TableViewCellStyle::Value2:
        // Value2 gives the text label a fixed 67 points and starts the detail label 73 points
        // after x, leaving a 6-point gap.
        textLabel_->setFrame({x, 0, 67, c.height()});
        detailTextLabel_->setFrame({x + 73, 0, w - 73, c.height()});
        break;
    }
}

} // namespace vx::platform::ui

namespace vx::platform::ui {

namespace {
// Depth-first search of the subviews in order, skipping hidden views and everything below them,
// returning the first non-empty label text or an empty string.
std::string firstLabelText(const View& view) {
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden())
            continue;
        if (const auto* label = dynamic_cast<const Label*>(sub.get()); label && !label->text().empty())
            return label->text();
        if (auto text = firstLabelText(*sub); !text.empty())
            return text;
    }
    return {};
}
} // namespace

std::string TableViewCell::defaultAccessibilityLabel() const {
    // The text label wins when it has text; otherwise every visible label under the cell, custom
    // ones included, is searched.
    if (textLabel_ && !textLabel_->text().empty())
        return textLabel_->text();
    return firstLabelText(*this);
}

} // namespace vx::platform::ui
