#pragma once

#include "platform/ui/View.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

// What alerts and action sheets share: titled buttons by index, a delegate told of clicks and
// dismissals, and the list of panels of the kind on screen, front-most last.
template <class Self, class Delegate> class ButtonPanel : public std::enable_shared_from_this<Self> {
public:
    Delegate* delegate() const { return delegate_; }
    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    int addButtonWithTitle(std::string title) {
        buttons_.push_back(std::move(title));
        return static_cast<int>(buttons_.size()) - 1;
    }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const {
        return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)]
                                                       : std::string();
    }
    int cancelButtonIndex() const { return cancelIndex_; }

    bool isVisible() const { return visible_; }
    // The views showing the panel in the window (the shade behind it at their root), null when none.
    View* panelView() const { return panelView_.get(); }

    // The user taps a button: clicked, will dismiss, (gone), did dismiss.
    void tapButton(int index) {
        if (!visible_ || index < 0 || index >= numberOfButtons())
            return;
        const auto keep = this->shared_from_this();
        if (delegate_)
            delegate_->clickedButtonAtIndex(*keep, index);
        dismissWithClickedButtonIndex(index, true);
    }

    // Dismissal in code: will and did dismiss, no click.
    void dismissWithClickedButtonIndex(int index, bool /*animated*/) {
        if (!visible_)
            return;
        const auto keep = this->shared_from_this();
        if (delegate_)
            delegate_->willDismissWithButtonIndex(*keep, index);
        visible_ = false;
        auto& list = shown();
        list.erase(std::remove(list.begin(), list.end(), keep), list.end());
        keep->removePanelView();
        if (delegate_)
            delegate_->didDismissWithButtonIndex(*keep, index);
    }

    // Removes every panel of the kind from the screen without telling delegates (tests between cases).
    static void dismissAll() {
        auto panels = std::move(shown());
        shown().clear();
        for (auto& panel : panels) {
            panel->visible_ = false;
            panel->removePanelView();
        }
    }

protected:
    // False when the panel was on screen already.
    bool present() {
        if (visible_)
            return false;
        visible_ = true;
        shown().push_back(this->shared_from_this());
        static_cast<Self*>(this)->addPanelView();
        return true;
    }

    static std::vector<std::shared_ptr<Self>>& shown() {
        static std::vector<std::shared_ptr<Self>> list;
        return list;
    }
    static std::shared_ptr<Self> front() { return shown().empty() ? nullptr : shown().back(); }

    // The panel's views in the key window while it shows (none without a window).
    void removePanelView() {
        if (!panelView_)
            return;
        const auto view = std::move(panelView_);
        panelView_.reset();
        view->endEditing(true);
        view->removeFromSuperview();
    }

    std::shared_ptr<View> panelView_;
    Delegate* delegate_ = nullptr;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    bool visible_ = false;
};

} // namespace vx::platform::ui
