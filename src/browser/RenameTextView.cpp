/*
 * Edits one item's name on the batch-rename screen. The constructor splits a file's name into a
 * name field and an extension field, and text() joins them back. Both fields report to this view,
 * which passes begin-editing and return on to its delegate with its index path, so the screen
 * knows which entry spoke.
 */
#include "browser/RenameTextView.hpp"

#include "common/StringUtil.hpp"

namespace vx::browser {

namespace ui = platform::ui;

namespace {
constexpr double kExtensionWidth = 70;
}

RenameTextView::RenameTextView(ui::Rect frame, const std::string& filename, bool isDir)
    : View(frame), isDir_(isDir) {
    tField_ = std::make_shared<ui::TextField>();
    extField_ = std::make_shared<ui::TextField>();
    // The last dot splits, so "report.final.pdf" gives "report.final" and "pdf". A folder, or a
    // name without a dot, stays whole in the name field and the extension field stays empty.
    const auto dot = filename.rfind('.');
    if (isDir || dot == std::string::npos) {
        tField_->setText(filename);
    } else {
        tField_->setText(filename.substr(0, dot));
        extField_->setText(filename.substr(dot + 1));
    }
    for (const auto& field : {tField_, extField_}) {
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        field->setFont(ui::Font::systemFont(14));
        field->setDelegate(this);
        addSubview(field);
    }
    // Sets the fields' frames at once from the given frame, before any later layout pass.
    layoutSubviews();
}

std::string RenameTextView::text() const {
    if (isDir_)
        return tField_->text();
    const std::string name = StringUtil::trim(tField_->text());
    const std::string extension = StringUtil::trim(extField_->text());
    if (!name.empty() && !extension.empty())
        return name + "." + extension;
    // With one part empty, the other stands alone without a dot.
    return name.empty() ? extension : name;
}

void RenameTextView::layoutSubviews() {
    const auto size = bounds().size;
    if (isDir_) {
        tField_->setFrame(ui::Rect(0, 0, size.width, size.height));
        extField_->setFrame(ui::Rect(0, 0, 0, 0));
    } else {
        // A 300-wide view gives the name field 230 and the extension field the last 70.
        tField_->setFrame(ui::Rect(0, 0, size.width - kExtensionWidth, size.height));
        extField_->setFrame(ui::Rect(size.width - kExtensionWidth, 0, kExtensionWidth, size.height));
    }
}

bool RenameTextView::becomeFirstResponder() {
    tField_->becomeFirstResponder();
    return true;
}

bool RenameTextView::resignFirstResponder() {
    tField_->resignFirstResponder();
    extField_->resignFirstResponder();
    return true;
}

bool RenameTextView::textFieldShouldReturn(ui::TextField&) {
    if (delegate_)
        delegate_->textFieldDidReturnWithIndexPath(indexPath_);
    return true;
}

void RenameTextView::textFieldDidBeginEditing(ui::TextField&) {
    if (delegate_)
        delegate_->textFieldDidBeginEditingWithIndexPath(indexPath_);
}

} // namespace vx::browser
