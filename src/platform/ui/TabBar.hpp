#pragma once

#include "platform/ui/Control.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

// One tab of a tab bar: a control showing the screen's title; a tap selects it.
class TabBarButton : public Control {
public:
    TabBarButton(std::string title, std::function<void()> select);
    std::string className() const override { return "UITabBarButton"; }
    const std::string& title() const { return title_; }
    std::string displayedText() const override { return title_; }
    void draw(Painter& painter, Rect dirty) override;

private:
    std::string title_;
};

// The bar at the bottom of a tab bar controller, one button per screen.
class TabBar : public View {
public:
    explicit TabBar(Rect frame = {});
    std::string className() const override { return "UITabBar"; }

    // The titles of the tabs and what a tap on each does.
    void setTabs(const std::vector<std::string>& titles, std::function<void(int)> select);
    void setSelectedIndex(int index);
    const std::vector<std::shared_ptr<TabBarButton>>& buttons() const { return buttons_; }

    void layoutSubviews() override;
    void draw(Painter& painter, Rect dirty) override;

    static constexpr double height = 49;

private:
    std::vector<std::shared_ptr<TabBarButton>> buttons_;
};

} // namespace vx::platform::ui
