/*
 * Holds what one screen shows in the navigation bar: a title or title view, left, right and back
 * items, a prompt and whether to hide the back button. Every setter calls changed, which
 * synchronously runs the single observer if one is set. A navigation controller registers that
 * observer for its top screen and clears it through the same owner key when the screen stops being
 * on top.
 */
#pragma once

#include "platform/ui/BarButtonItem.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx::platform::ui {

class View;

// What a screen shows in the navigation bar while it is on top.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    // The observer runs on every set, even when the value is unchanged.
    void setTitle(std::string title) {
        title_ = std::move(title);
        changed();
    }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view) {
        titleView_ = std::move(view);
        changed();
    }
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        left_ = std::move(item);
        changed();
    }
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        right_ = std::move(item);
        changed();
    }
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        back_ = std::move(item);
        changed();
    }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides) {
        hidesBackButton_ = hides;
        changed();
    }
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) {
        prompt_ = std::move(prompt);
        changed();
    }

    // The bar showing the item hears of its changes; `owner` names that bar's controller.
    void setObserver(const void* owner, std::function<void()> observer) {
        // The new observer replaces any earlier one, whoever owned it.
        observerOwner_ = owner;
        observer_ = std::move(observer);
    }
    void clearObserver(const void* owner) {
        // A different owner's call leaves the current observer in place, so a former controller
        // cannot remove a newer one.
        if (observerOwner_ == owner) {
            observerOwner_ = nullptr;
            observer_ = nullptr;
        }
    }

private:
    void changed() {
        // With no observer set, changes are only stored.
        if (observer_)
            observer_();
    }

    // Only compared with the key passed in, never used to reach the owner.
    const void* observerOwner_ = nullptr;
    std::function<void()> observer_;
    std::string title_;
    std::string prompt_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
};

} // namespace vx::platform::ui
