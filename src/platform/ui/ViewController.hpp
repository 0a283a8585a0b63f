#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/NavigationItem.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

class NavigationController;
class SplitViewController;
class View;
struct KeyEvent;
struct DropEvent;

// A screen: its view is made on first use, unloaded on a memory warning while off screen, and the
// screen hears of appearing, rotating and presenting as the platform told its screens. Screens belong
// to the main thread; work on other threads posts its UI steps there.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    // `nibName` is the interface file the screen was made from (empty when made in code).
    explicit ViewController(std::string nibName = {});
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& nibName() const { return nibName_; }

    // The view, loaded (loadView, then viewDidLoad) on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    // Default: releases the view when it is not in a window, then viewDidUnload.
    virtual void didReceiveMemoryWarning();

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    bool isVisible() const { return visible_; }
    // Containers call these around adding or removing a child's view.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
    Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(Size size) { popoverSize_ = size; }

    // Orientation.
    InterfaceOrientation interfaceOrientation() const;
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
        return orientation == InterfaceOrientation::Portrait;
    }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration);
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration);
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from);

    // Modal screens.
    void presentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Dismisses the screen this one presents, or, when it presents none, this one itself.
    virtual void dismissModalViewControllerAnimated(bool animated);
    const std::shared_ptr<ViewController>& modalViewController() const { return modal_; }
    ViewController* presentingViewController() const { return presenting_; }

    // Containers.
    ViewController* parentViewController() const { return parent_; }
    void setParentViewController(ViewController* parent) { parent_ = parent; }
    NavigationController* navigationController() const;
    SplitViewController* splitViewController() const;
    // The children that hear rotations and memory warnings through this screen.
    virtual std::vector<ViewController*> childControllers() const { return {}; }
    // A key that no view took (a screen's own shortcut, as Ctrl+C on the Sharing screen): asked of
    // the front screen, then of the screens holding it. True when taken.
    virtual bool keyCommand(const KeyEvent&) { return false; }
    // What another program hands over, offered by the window (Window::sendDrop, sendOutsidePaste)
    // to the screens under the point or holding the focus, then to those on show. True when taken;
    // by default a screen takes nothing.
    virtual bool performDrop(const DropEvent&) { return false; }
    // Another program's files or picture on the desktop's clipboard, pasted by the shortcut.
    virtual bool pasteFromOutside() { return false; }

private:
    std::string nibName_;
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    bool hidesBottomBarWhenPushed_ = false;
    Size popoverSize_{320, 1100};
    std::shared_ptr<ViewController> modal_;
    ViewController* presenting_ = nullptr;
    ViewController* parent_ = nullptr;
    bool visible_ = false;
    bool appearing_ = false;
    bool animatedAppearance_ = false;
};

} // namespace vx::platform::ui
