#pragma once

#include "platform/ui/ViewController.hpp"

#include <memory>
#include <vector>

namespace vx::platform::ui {

class NavigationBar;
class Toolbar;

// A stack of screens; the top one shows, with its navigation item in the bar and its toolbar items
// in the toolbar. Main thread only, as every screen.
class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = {});
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    ViewController* visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller,
                                                                     bool animated);

    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The bar's look: style 0 default, 1 black; translucent bars let the screen show beneath.
    int barStyle() const { return barStyle_; }
    void setBarStyle(int style);
    bool isBarTranslucent() const { return barTranslucent_; }
    void setBarTranslucent(bool translucent);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // The toolbar shows the top screen's items.
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItemsShown() const;
    // The back button of the bar: the previous screen's back item, or its title.
    bool hasBackButton() const;
    void tapBackButton() { popViewControllerAnimated(true); }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    std::vector<ViewController*> childControllers() const override;

    // The bars, made with the view.
    NavigationBar* navigationBar() const { return navigationBar_.get(); }
    Toolbar* toolbar() const { return toolbar_.get(); }
    // A child's bar items changed: the bars show the top screen's again.
    void childItemsChanged(ViewController* child);

    static constexpr double navigationBarHeight = 44;
    static constexpr double toolbarHeight = 44;
    // The area the top screen's view takes in this controller's view.
    Rect contentFrame() const;

private:
    void show(ViewController* controller);
    void layoutTop();
    void updateBars();
    void observeTop();

    std::vector<std::shared_ptr<ViewController>> stack_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    int barStyle_ = 0;
    bool barTranslucent_ = false;
    std::shared_ptr<NavigationBar> navigationBar_;
    std::shared_ptr<Toolbar> toolbar_;
    ViewController* observed_ = nullptr;
};

} // namespace vx::platform::ui
