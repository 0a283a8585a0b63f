#pragma once

#include "platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::platform::ui {

class BarButton;
class Label;
class NavigationItem;

// The bar at the top of a navigation controller: the back button (or the left item), the title (or
// the title view) and the right item, each a view of its own so that touches reach them. An item's
// prompt is a line of its own above them, and makes the bar that much taller.
class NavigationBar : public View {
public:
    explicit NavigationBar(Rect frame = {});
    std::string className() const override { return "UINavigationBar"; }

    // Shows the item of the top screen; `backTitle` set when there is a screen to go back to.
    void showItem(const NavigationItem* item, std::optional<std::string> backTitle,
                  std::function<void()> back);
    // 0 default, 1 black.
    void setBarStyle(int style);
    int barStyle() const { return barStyle_; }
    // A translucent bar lets what lies beneath show.
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return translucent_; }

    BarButton* backButton() const { return back_.get(); }
    View* leftView() const { return left_.get(); }
    View* rightView() const { return right_.get(); }
    Label* titleLabel() const { return title_.get(); }
    Label* promptLabel() const { return prompt_.get(); }
    View* titleView() const { return titleView_.get(); }

    void layoutSubviews() override;
    void draw(Painter& painter, Rect dirty) override;

    static constexpr double height = 44;
    static constexpr double promptHeight = 30;
    // The bar's height while it shows `item`.
    static double heightFor(const NavigationItem* item);

private:
    void clear();
    std::shared_ptr<View> viewForItem(const std::shared_ptr<class BarButtonItem>& item);

    int barStyle_ = 0;
    bool translucent_ = false;
    std::shared_ptr<BarButton> back_;
    std::shared_ptr<View> left_;
    std::shared_ptr<View> right_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Label> prompt_;
    std::shared_ptr<View> titleView_;
};

} // namespace vx::platform::ui
