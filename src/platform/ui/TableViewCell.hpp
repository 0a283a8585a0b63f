#pragma once

#include "platform/ui/Control.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <string>

namespace vx::platform::ui {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
// Delete and Insert together ask for the selection circle of a list choosing several rows.
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2, MultipleSelection = 3 };

// A table row: a content view with a text label, a detail label (every style but the default), an
// image view, and an accessory on the right.
class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "UITableViewCell"; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Row; }
    // A row reads as the text it shows.
    std::string defaultAccessibilityLabel() const override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    Label* textLabel() const { return textLabel_.get(); }
    // Null for the default style.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    ImageView* imageView() const { return imageView_.get(); }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type) {
        accessoryType_ = type;
        setNeedsLayout();
        layoutIfNeeded();
        displayChanged();
    }
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) {
        selectionStyle_ = s;
        displayChanged();
    }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) {
        highlighted_ = highlighted;
        displayChanged();
    }
    // Edit mode as the table sets it: a row choosing among several shows a circle at its left, empty
    // or checked as the row is selected, and its content moves right to make room.
    bool isEditing() const { return editing_; }
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditing(bool editing, TableViewCellEditingStyle style);
    bool showsSelectionCircle() const {
        return editing_ && editingStyle_ == TableViewCellEditingStyle::MultipleSelection;
    }
    static constexpr double editingIndent = 38;
    static constexpr double selectionCircleSide = 22;

    bool showsDeleteConfirmation() const { return deleteShown_; }
    // Shows or hides the row's delete button (a tap on it confirms the delete to the table).
    void setShowsDeleteConfirmation(bool shown);
    void setDeleteConfirmationTitle(std::string title) { deleteTitle_ = std::move(title); }
    // The delete button while it shows, else null.
    Control* deleteConfirmationButton() const { return deleteButton_.get(); }

    void draw(Painter& painter, Rect dirty) override;
    static constexpr double deleteButtonWidth = 82;

    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false;
    bool highlighted_ = false;
    bool deleteShown_ = false;
    bool editing_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    std::string deleteTitle_ = "Delete";
    std::shared_ptr<Control> deleteButton_;
};

} // namespace vx::platform::ui
