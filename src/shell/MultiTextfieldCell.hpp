#pragma once

#include "platform/ui/Label.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"

#include <memory>
#include <string>

namespace vx::shell {

// What the cell tells its delegate; each operation is sent only when the delegate answers it
// (a `responds…` override returning true).
class MultiTextFieldDelegate {
public:
    virtual ~MultiTextFieldDelegate() = default;
    virtual bool respondsToTextFieldDidReturn() const { return false; }
    virtual void textFieldDidReturnWithIndexPath(const platform::ui::IndexPath&) {}
    virtual void updateTextLabelAtIndexPath(const platform::ui::IndexPath&, const std::string&) {}
    virtual bool respondsToTextFieldDidBeginEditing() const { return false; }
    virtual void textFieldDidBeginEditingWithIndexPath(const platform::ui::IndexPath&) {}
};

// A table row with a caption on the left and a text field on the right.
class MultiTextfieldCell : public platform::ui::TableViewCell, public platform::ui::TextFieldDelegate {
public:
    MultiTextfieldCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier);

    MultiTextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(MultiTextFieldDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<platform::ui::Label>& leftLabel() const { return leftLabel_; }
    const std::shared_ptr<platform::ui::TextField>& rightTextField() const { return rightTextField_; }
    const platform::ui::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(platform::ui::IndexPath path) { indexPath_ = path; }
    // A caption that was never set (the platform's nil text) hides the label for good.
    bool hasCaption() const { return hasCaption_; }
    void setCaption(std::string text);

    void layoutSubviews() override;
    bool textFieldShouldReturn(platform::ui::TextField&) override;
    void textFieldDidBeginEditing(platform::ui::TextField&) override;

private:
    MultiTextFieldDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::ui::Label> leftLabel_;
    std::shared_ptr<platform::ui::TextField> rightTextField_;
    platform::ui::IndexPath indexPath_;
    bool hasCaption_ = false;
};

} // namespace vx::shell
