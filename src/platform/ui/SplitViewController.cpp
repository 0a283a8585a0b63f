#include "platform/ui/SplitViewController.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vx::platform::ui {

void SplitViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    for (auto& c : controllers_)
        c->setParentViewController(nullptr);
    controllers_ = std::move(controllers);
    for (auto& c : controllers_)
        c->setParentViewController(this);
    if (isViewLoaded())
        layoutFor(interfaceOrientation());
}

namespace {
// Lays the panes out again whenever its size changes (a desktop window being resized).
class SplitPanesView : public View {
public:
    SplitPanesView(Rect frame, std::function<void()> layout) : View(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_)
            layout_();
    }

private:
    std::function<void()> layout_;
};
} // namespace

double SplitViewController::masterWidthFor(double splitWidth) {
    if (!Application::sharedApplication().isInDesktopWindow())
        return masterWidth;
    return std::clamp(std::round(splitWidth / 3), masterWidth, widestMaster);
}

void SplitViewController::loadView() {
    const Rect frame = Application::sharedApplication().applicationFrame();
    auto panes = std::make_shared<SplitPanesView>(Rect(0, 0, frame.width(), frame.height()), [this] {
        if (laidOut_)
            layoutFor(interfaceOrientation());
    });
    panes->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(panes);
    // Shows as the line between the panes.
    view()->setBackgroundColor(style::barHairline());
    layoutFor(interfaceOrientation());
}

void SplitViewController::layoutFor(InterfaceOrientation orientation) {
    const bool hide = isPortrait(orientation);
    auto* m = master();
    if (m && (!laidOut_ || hide != masterHidden_)) {
        if (hide) {
            barItem_ = BarButtonItem::withTitle(m->title(), BarButtonItemStyle::Bordered);
            popover_ = std::make_shared<PopoverController>(controllers_[0]);
            barItem_->setAction([popover = std::weak_ptr(popover_)](BarButtonItem& item) {
                if (auto p = popover.lock())
                    p->presentFromBarButtonItem(&item, true);
            });
            if (delegate_)
                delegate_->willHideViewController(*this, m, barItem_, popover_);
        } else {
            if (popover_)
                popover_->dismissPopoverAnimated(false);
            if (delegate_ && laidOut_)
                delegate_->willShowViewController(*this, m, barItem_);
            barItem_.reset();
            popover_.reset();
        }
        masterHidden_ = hide;
        laidOut_ = true;
    }
    if (!isViewLoaded())
        return;
    const Rect b = view()->bounds();
    const double width = masterWidthFor(b.width());
    const double left = masterHidden_ ? 0 : width + 1;
    if (m) {
        if (masterHidden_) {
            if (m->isViewLoaded())
                m->view()->removeFromSuperview();
        } else {
            m->view()->setFrame({0, 0, width, b.height()});
            view()->addSubview(m->view());
        }
    }
    if (auto* d = detail()) {
        d->view()->setFrame({left, 0, b.width() - left, b.height()});
        view()->addSubview(d->view());
    }
}

void SplitViewController::viewWillAppear(bool animated) {
    for (auto* c : childControllers())
        c->beginAppearance(true, animated);
}

void SplitViewController::viewDidAppear(bool) {
    for (auto* c : childControllers())
        c->endAppearance();
}

void SplitViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
    ViewController::willRotateToInterfaceOrientation(to, duration);
    layoutFor(to);
}

void SplitViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to,
                                                                    double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(to, duration);
    layoutFor(to);
}

std::vector<ViewController*> SplitViewController::childControllers() const {
    std::vector<ViewController*> out;
    if (master() && !masterHidden_)
        out.push_back(master());
    if (detail())
        out.push_back(detail());
    return out;
}

} // namespace vx::platform::ui
