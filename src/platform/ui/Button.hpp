#pragma once

#include "platform/ui/Control.hpp"
#include "platform/ui/ImageView.hpp"

#include <map>
#include <string>

namespace vx::platform::ui {

enum class ButtonType {
    Custom = 0,
    RoundedRect = 1,
    DetailDisclosure = 2,
    InfoLight = 3,
    InfoDark = 4,
    ContactAdd = 5
};

// A button with a title, image and background image per control state; a state without its own
// falls back to the normal state's.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, Rect frame = {});
    // A button of the kind at its natural size: the round badges (info, detail disclosure, contact
    // add) come sized to be seen and tapped; the other kinds start empty and are given a frame.
    static std::shared_ptr<Button> withType(ButtonType type);
    // The size of a round badge's touch area.
    static constexpr double badgeSide = 22;
    std::string className() const override { return "UIButton"; }
    std::string displayedText() const override { return currentTitle(); }
    // The title, else what the platform's own kinds of button stand for.
    std::string defaultAccessibilityLabel() const override;
    // A button without a title is known by its picture alone.
    std::string toolTip() const override {
        return currentTitle().empty() ? accessibilityLabel() : std::string();
    }

    ButtonType buttonType() const { return type_; }
    bool isBadge() const;
    // A badge's natural size; other kinds keep the size they are given.
    Size sizeThatFits(Size size) const override;

    void setTitle(std::string title, unsigned state = ControlStateNormal) {
        titles_[state] = std::move(title);
        displayChanged();
    }
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(Color color, unsigned state = ControlStateNormal) {
        titleColors_[state] = color;
        displayChanged();
    }
    Color titleColorForState(unsigned state) const;
    void setImage(ImagePtr image, unsigned state = ControlStateNormal) {
        images_[state] = std::move(image);
        displayChanged();
    }
    ImagePtr imageForState(unsigned state) const;
    void setBackgroundImage(ImagePtr image, unsigned state = ControlStateNormal) {
        backgrounds_[state] = std::move(image);
        displayChanged();
    }
    ImagePtr backgroundImageForState(unsigned state) const;
    // Stretchable background: the caps that keep their size when stretched.
    void setBackgroundCaps(int leftCapWidth, int topCapHeight) {
        leftCap_ = leftCapWidth;
        topCap_ = topCapHeight;
    }
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    const Font& titleFont() const { return font_; }
    void setTitleFont(Font font) {
        font_ = font;
        displayChanged();
    }

    void draw(Painter& painter, Rect dirty) override;

private:
    template <typename M> static auto pick(const M& map, unsigned state) -> typename M::mapped_type;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgrounds_;
    int leftCap_ = 0;
    int topCap_ = 0;
    Font font_ = Font::boldSystemFont(15);
};

} // namespace vx::platform::ui
