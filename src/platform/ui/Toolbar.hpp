#pragma once

#include "platform/ui/View.hpp"

#include <memory>
#include <vector>

namespace vx::platform::ui {

class BarButtonItem;

// The bar at the bottom of a navigation controller showing the top screen's items left to right;
// flexible spaces share what the other items leave.
class Toolbar : public View {
public:
    explicit Toolbar(Rect frame = {});
    std::string className() const override { return "UIToolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    // The view showing the item (its custom view or a bar button), null for spaces.
    View* viewForItem(const BarButtonItem* item) const;
    // The bar's look: style 0 default, 1 black; a translucent bar lets what lies beneath show.
    int barStyle() const { return barStyle_; }
    void setBarStyle(int style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);

    void layoutSubviews() override;
    void draw(Painter& painter, Rect dirty) override;

    static constexpr double height = 44;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_; // one per item; null for spaces
    int barStyle_ = 0;
    bool translucent_ = false;
};

} // namespace vx::platform::ui
