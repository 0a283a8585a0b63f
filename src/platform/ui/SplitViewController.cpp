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
// Lays the panes out itself whenever the window gives it a new size. Autoresizing would stretch the
// master pane under the detail, or, on a narrower window, squeeze it below nothing, which its own
// subviews never recover from.
class SplitView : public View {
public:
    SplitView(Rect frame, std::function<void()> layout) : View(frame), layout_(std::move(layout)) {
        setAutoresizesSubviews(false);
    }
    void forget() { layout_ = nullptr; }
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

SplitViewController::~SplitViewController() {
    if (auto* split = dynamic_cast<SplitView*>(isViewLoaded() ? view().get() : nullptr))
        split->forget();
}

void SplitViewController::loadView() {
    ViewController::loadView();
    auto split = std::make_shared<SplitView>(view()->frame(), [this] { layoutFor(interfaceOrientation()); });
    split->setAutoresizingMask(view()->autoresizingMask());
    setView(std::move(split));
    // Shows as the line between the panes.
    view()->setBackgroundColor(style::barHairline());
    layoutFor(interfaceOrientation());
}

void SplitViewController::layoutFor(InterfaceOrientation orientation) {
    const bool hide = isPortrait(orientation);
    auto* m = master();
    // A master that comes or goes while the split is on screen hears of it as a pushed or popped
    // screen does: the browser there starts and stops its work on that.
    bool tell = false;
    if (m && (!laidOut_ || hide != masterHidden_)) {
        tell = laidOut_ && isVisible();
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
        if (tell)
            m->beginAppearance(!masterHidden_, false);
        if (masterHidden_) {
            if (m->isViewLoaded())
                m->view()->removeFromSuperview();
        } else {
            m->view()->setFrame({0, 0, width, b.height()});
            adopt(m->view());
        }
        if (tell)
            m->endAppearance();
    }
    if (auto* d = detail()) {
        d->view()->setFrame({left, 0, b.width() - left, b.height()});
        adopt(d->view());
    }
}

void SplitViewController::adopt(const std::shared_ptr<View>& pane) {
    // Moving a pane that is already there would end the editing in it.
    if (pane->superview() != view().get())
        view()->addSubview(pane);
}

void SplitViewController::viewWillAppear(bool animated) {
    for (auto* c : childControllers())
        c->beginAppearance(true, animated);
}

void SplitViewController::viewDidAppear(bool) {
    for (auto* c : childControllers())
        c->endAppearance();
}

void SplitViewController::forwardRotation(const std::function<void(ViewController&)>& step) {
    // The master hides in portrait, but what it presented (a reader over the whole window) stays:
    // a pane that heard the turn begin hears it end, or it waits for the end forever.
    for (const auto& c : std::vector<std::shared_ptr<ViewController>>(controllers_))
        step(*c);
    if (const auto modal = modalViewController())
        step(*modal);
}

void SplitViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
    forwardRotation([&](ViewController& c) { c.willRotateToInterfaceOrientation(to, duration); });
    layoutFor(to);
}

void SplitViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to,
                                                                    double duration) {
    forwardRotation([&](ViewController& c) { c.willAnimateRotationToInterfaceOrientation(to, duration); });
    layoutFor(to);
}

void SplitViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
    forwardRotation([&](ViewController& c) { c.didRotateFromInterfaceOrientation(from); });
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
