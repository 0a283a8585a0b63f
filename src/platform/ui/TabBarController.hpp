#pragma once

#include "platform/ui/ViewController.hpp"

#include <memory>
#include <vector>

namespace vx::platform::ui {

class TabBar;

// Screens side by side behind a tab bar; one shows at a time.
class TabBarController : public ViewController {
public:
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    int selectedIndex() const { return selected_; }
    ViewController* selectedViewController() const;
    // The user taps a tab.
    void setSelectedIndex(int index);

    TabBar* tabBar() const { return tabBar_.get(); }

    void loadView() override;
    std::vector<ViewController*> childControllers() const override;

private:
    void showSelected();

    std::vector<std::shared_ptr<ViewController>> controllers_;
    int selected_ = 0;
    std::shared_ptr<TabBar> tabBar_;
};

} // namespace vx::platform::ui
