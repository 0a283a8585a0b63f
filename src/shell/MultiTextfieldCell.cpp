/*
 * Places a caption label and a text field inside the cell's content view, and forwards the field's
 * return and begin-editing events to the cell's delegate. Each forwarded event carries the index
 * path stored on the cell. The cell makes itself the field's delegate, so those events arrive here
 * first. Whoever configures the cell must set the index path, because the cell never works it out.
 */
#include "shell/MultiTextfieldCell.hpp"

#include "platform/graphics/Image.hpp"

namespace vx::shell {

using namespace platform::ui;

MultiTextfieldCell::MultiTextfieldCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    leftLabel_ = std::make_shared<Label>(Rect());
    leftLabel_->setBackgroundColor(Color::clear());
    leftLabel_->setTextColor(Color::black());
    leftLabel_->setFont(Font::boldSystemFont(16));
    leftLabel_->setTextAlignment(TextAlignment::Right);
    rightTextField_ = std::make_shared<TextField>(Rect());
    rightTextField_->setContentVerticalAlignment(ContentAlignment::Center);
    rightTextField_->setDelegate(this);
    rightTextField_->setFont(Font::systemFont(16));
    rightTextField_->setReturnKeyType(ReturnKeyType::Done);
    addSubview(leftLabel_);
    addSubview(rightTextField_);
}

// The flag is set before the forced layout, so the captioned arrangement applies at once, even to
// an empty caption.
void MultiTextfieldCell::setCaption(std::string text) {
    hasCaption_ = true;
    leftLabel_->setText(std::move(text));
    setNeedsLayout();
    layoutIfNeeded();
}

void MultiTextfieldCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect F = contentView()->frame();
    // With a caption, the label is fixed at 100 wide and the field starts 15 past it. Example: a
    // content width of 300 puts the field at x 115 with width 170.
    if (hasCaption_ || !leftLabel_->text().empty()) {
        leftLabel_->setFrame({F.x(), F.y(), 100, F.height() - 1});
        rightTextField_->setFrame({F.x() + 100 + 15, F.y(), F.width() - 130, F.height() - 1});
        return;
    }
    leftLabel_->setHidden(true);
    const auto& image = imageView()->image();
    // The icon's width plus 5 is truncated to a whole number. Example: width 29.6 gives an indent
    // of 34, so the field starts 44 in and is 54 narrower than the content.
    const double indent = image ? static_cast<double>(static_cast<long>(image->width() + 5)) : 0;
    rightTextField_->setFrame({F.x() + indent + 10, F.y(), F.width() - indent - 20, F.height() - 1});
}

bool MultiTextfieldCell::textFieldShouldReturn(TextField&) {
    if (delegate_ && delegate_->respondsToTextFieldDidReturn())
        delegate_->textFieldDidReturnWithIndexPath(indexPath_);
    // Returning true lets the field finish its return whether or not a delegate exists.
    return true;
}

void MultiTextfieldCell::textFieldDidBeginEditing(TextField&) {
    if (delegate_ && delegate_->respondsToTextFieldDidBeginEditing())
        delegate_->textFieldDidBeginEditingWithIndexPath(indexPath_);
}

} // namespace vx::shell
