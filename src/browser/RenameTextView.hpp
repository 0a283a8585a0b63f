#pragma once

#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <string>

namespace vx::browser {

// One entry of the batch-rename screen: a name field and, for a file, an extension field.
class RenameTextView : public platform::ui::View, public platform::ui::TextFieldDelegate {
public:
    // What the screen hears from an entry.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void textFieldDidBeginEditingWithIndexPath(const platform::ui::IndexPath&) {}
        virtual void textFieldDidReturnWithIndexPath(const platform::ui::IndexPath&) {}
    };

    RenameTextView(platform::ui::Rect frame, const std::string& filename, bool isDir);

    const std::shared_ptr<platform::ui::TextField>& tField() const { return tField_; }
    const std::shared_ptr<platform::ui::TextField>& extField() const { return extField_; }
    bool isDir() const { return isDir_; }
    const platform::ui::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(platform::ui::IndexPath indexPath) { indexPath_ = indexPath; }
    void setDelegate(Delegate* delegate) { delegate_ = delegate; }

    // A folder: the name as typed. A file: name and extension trimmed, joined by "." when both are
    // there.
    std::string text() const;
    void layoutSubviews() override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool textFieldShouldReturn(platform::ui::TextField&) override;
    void textFieldDidBeginEditing(platform::ui::TextField&) override;

private:
    std::shared_ptr<platform::ui::TextField> tField_;
    std::shared_ptr<platform::ui::TextField> extField_;
    bool isDir_ = false;
    platform::ui::IndexPath indexPath_;
    Delegate* delegate_ = nullptr;
};

} // namespace vx::browser
