#pragma once

#include "platform/ui/View.hpp"

#include <functional>
#include <vector>

namespace vx::platform::ui {

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4
};

enum class ContentAlignment { Center = 0, Start = 1, End = 2, Fill = 3 };

// A view that sends actions to targets on control events.
class Control : public View {
public:
    using Action = std::function<void(Control&)>;
    using View::View;
    std::string className() const override { return "UIControl"; }

    void addTarget(const void* target, Action action, unsigned events);
    // Removes the target's actions for those events (all events when 0).
    void removeTarget(const void* target, unsigned events = 0);
    void sendActionsForControlEvents(unsigned events);
    std::size_t actionCount(unsigned events) const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        displayChanged();
    }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) {
        selected_ = selected;
        displayChanged();
    }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) {
        highlighted_ = highlighted;
        displayChanged();
    }
    unsigned state() const;
    ContentAlignment contentHorizontalAlignment() const { return horizontal_; }
    void setContentHorizontalAlignment(ContentAlignment a) { horizontal_ = a; }
    ContentAlignment contentVerticalAlignment() const { return vertical_; }
    void setContentVerticalAlignment(ContentAlignment a) { vertical_ = a; }

    // A finger lifted inside the control.
    void tap() { sendActionsForControlEvents(ControlEventTouchUpInside); }

    // Touch tracking: highlighted while the finger is down and near; lifting inside is a
    // touch-up-inside, outside a touch-up-outside. A disabled control is not hit at all.
    View* hitTest(Point point) override;
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;
    bool isTracking() const { return tracking_; }

    // Keyboard: Tab reaches a control that acts; Return or Space then works it as a click does.
    bool canBecomeFirstResponder() const override;
    bool keyDown(const KeyEvent& key) override;
    bool insertText(const std::string& text) override;
    // What Return or Space does: a click (a switch flips).
    virtual void activateByKey() { tap(); }

    // How far outside its bounds a finger still counts as inside (points).
    static constexpr double touchMargin = 70;

protected:
    // Hooks for kinds that follow the finger (points in own coordinates).
    virtual void beginTracking(Point) {}
    virtual void continueTracking(Point) {}
    virtual void endTracking(Point, bool /*inside*/) {}
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::Button; }

private:
    bool touchInside(Point point) const;

    struct Entry {
        const void* target;
        Action action;
        unsigned events;
    };
    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool inside_ = false;
    ContentAlignment horizontal_ = ContentAlignment::Center;
    ContentAlignment vertical_ = ContentAlignment::Center;
};

} // namespace vx::platform::ui
