#pragma once

#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Control.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vx::platform::ui {

// The view of a bar item (or of a navigation bar's back button) in a navigation bar or toolbar: a
// control whose touch-up-inside taps the item. Custom-view items show their own view instead.
class BarButton : public Control {
public:
    enum class Kind { Navigation, Toolbar, Back };

    BarButton(std::shared_ptr<BarButtonItem> item, Kind kind);
    // A back button: taps run `back`.
    BarButton(std::string backTitle, std::function<void()> back);
    ~BarButton() override;
    std::string className() const override {
        return kind_ == Kind::Toolbar ? "UIToolbarButton" : "UINavigationButton";
    }

    const std::shared_ptr<BarButtonItem>& item() const { return item_; }
    Kind kind() const { return kind_; }
    // What the button shows as text (system items show their platform words); empty for icons.
    std::string title() const;
    // A back button short of room shows less than the previous screen's title ("Back", or its
    // chevron alone, for an empty text); it is still named after that screen.
    void setShownBackTitle(std::optional<std::string> text);
    // The freedesktop-backed image name of an icon-only system item, else empty.
    std::string iconName() const;
    std::string displayedText() const override { return title(); }
    // The text shown; an icon-only item reads as its icon's words in the string table.
    std::string defaultAccessibilityLabel() const override;
    std::string toolTip() const override { return title().empty() ? accessibilityLabel() : std::string(); }
    Size sizeThatFits(Size size) const override;
    void draw(Painter& painter, Rect dirty) override;

    static Font font(bool bold) { return bold ? Font::boldSystemFont(17) : Font::systemFont(17); }

private:
    std::shared_ptr<BarButtonItem> item_;
    Kind kind_;
    std::string backTitle_;
    std::optional<std::string> shownBackTitle_;
    std::string shownTitle() const { return shownBackTitle_ ? *shownBackTitle_ : title(); }
};

} // namespace vx::platform::ui
