/*
 * Declares a View that shows one string in a chosen font, colour, alignment, line-break mode and
 * line count, with an optional offset shadow. Every setter stores its value and then calls
 * displayChanged, so nothing needs to be redrawn by hand. Label.cpp reads these fields to measure
 * and draw. The text is also reported as the displayed text and as static text for accessibility.
 */
#pragma once

#include "platform/ui/View.hpp"

#include <string>

namespace vx::platform::ui {

class Label : public View {
public:
    explicit Label(Rect frame = {});
    std::string className() const override { return "UILabel"; }
    std::string displayedText() const override { return text_; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::StaticText; }

    const std::string& text() const { return text_; }
    // No equality check: setting the same value still asks for a redraw.
    void setText(std::string text) {
        text_ = std::move(text);
        displayChanged();
    }
    const Font& font() const { return font_; }
    void setFont(Font font) {
        font_ = font;
        displayChanged();
    }
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) {
        textColor_ = color;
        displayChanged();
    }
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(Color color) {
        shadowColor_ = color;
        displayChanged();
    }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) {
        shadowOffset_ = offset;
        displayChanged();
    }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) {
        alignment_ = alignment;
        displayChanged();
    }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) {
        lineBreakMode_ = mode;
        displayChanged();
    }
    // 0: as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    // The value is stored as given; only 1, 0 and values above 1 are told apart when measuring.
    void setNumberOfLines(int lines) {
        numberOfLines_ = lines;
        displayChanged();
    }

    Size sizeThatFits(Size size) const override;
    void draw(Painter& painter, Rect dirty) override;
    // Where the text lies in the bounds: centred vertically, as the platform placed it.
    Rect textRect() const;

private:
    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    // draw skips the shadow whenever this colour's alpha is 0.
    Color shadowColor_;
    // The shadow sits one point above the text by default.
    Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
    // With the default of 1, the text is measured as a single unwrapped line.
    int numberOfLines_ = 1;
};

} // namespace vx::platform::ui
