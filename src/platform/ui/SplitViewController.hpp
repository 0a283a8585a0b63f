#pragma once

#include "platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace vx::platform::ui {

class BarButtonItem;
class PopoverController;
class SplitViewController;

class SplitViewControllerDelegate {
public:
    virtual ~SplitViewControllerDelegate() = default;
    // The master screen goes away (portrait): the item and popover that can show it instead.
    virtual void willHideViewController(SplitViewController&, ViewController* /*master*/,
                                        const std::shared_ptr<BarButtonItem>& /*item*/,
                                        const std::shared_ptr<PopoverController>& /*popover*/) {}
    // The master screen comes back (landscape): the item is no longer needed.
    virtual void willShowViewController(SplitViewController&, ViewController* /*master*/,
                                        const std::shared_ptr<BarButtonItem>& /*item*/) {}
    virtual void willPresentViewController(SplitViewController&, PopoverController&,
                                           ViewController* /*master*/) {}
};

// The tablet's two-pane layout: the master on the left in landscape, hidden behind a bar item and a
// popover in portrait, and the detail filling the rest.
class SplitViewController : public ViewController {
public:
    SplitViewController() = default;
    ~SplitViewController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    ViewController* master() const { return controllers_.empty() ? nullptr : controllers_[0].get(); }
    ViewController* detail() const { return controllers_.size() < 2 ? nullptr : controllers_[1].get(); }

    SplitViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SplitViewControllerDelegate* delegate) { delegate_ = delegate; }

    bool isMasterHidden() const { return masterHidden_; }
    const std::shared_ptr<BarButtonItem>& masterBarButtonItem() const { return barItem_; }
    const std::shared_ptr<PopoverController>& masterPopover() const { return popover_; }

    static constexpr double masterWidth = 320;
    static constexpr double widestMaster = 480;
    // The master pane's width in a split of that width: the tablet's 320 points, and in a desktop
    // window a third of the width between 320 and 480, so that long names are not cut.
    static double masterWidthFor(double splitWidth);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override;
    std::vector<ViewController*> childControllers() const override;

private:
    // Each step of a turn reaches both panes, the hidden master too, and what this screen presents.
    void forwardRotation(const std::function<void(ViewController&)>& step);
    void layoutFor(InterfaceOrientation orientation);
    void adopt(const std::shared_ptr<View>& pane);

    std::vector<std::shared_ptr<ViewController>> controllers_;
    SplitViewControllerDelegate* delegate_ = nullptr;
    bool masterHidden_ = false;
    bool laidOut_ = false;
    std::shared_ptr<BarButtonItem> barItem_;
    std::shared_ptr<PopoverController> popover_;
};

} // namespace vx::platform::ui
