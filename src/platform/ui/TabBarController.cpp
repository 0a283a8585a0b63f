/*
 * Keeps the child controllers, the selected index and a tab bar pinned to the bottom of its view.
 * A selection change removes the old child's view. Once the view is loaded, showSelected inserts
 * the new child above the bar's height and rebuilds the tabs from the children's titles; tapping a
 * tab calls back into setSelectedIndex. loadView creates the bar before its first showSelected.
 */
#include "platform/ui/TabBarController.hpp"

#include "platform/ui/TabBar.hpp"
#include "platform/ui/View.hpp"

namespace vx::platform::ui {

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    // Old children lose their parent link before the new list takes over. The selection returns to
    // 0 even for an empty list, where selectedViewController then gives null.
    for (auto& c : controllers_)
        c->setParentViewController(nullptr);
    controllers_ = std::move(controllers);
    for (auto& c : controllers_)
        c->setParentViewController(this);
    selected_ = 0;
    if (isViewLoaded())
        showSelected();
}

ViewController* TabBarController::selectedViewController() const {
    return selected_ >= 0 && selected_ < static_cast<int>(controllers_.size())
               ? controllers_[static_cast<std::size_t>(selected_)].get()
               : nullptr;
}

void TabBarController::setSelectedIndex(int index) {
    // Out-of-range indexes and the current index are ignored, so tapping the selected tab again
    // does nothing.
    if (index < 0 || index >= static_cast<int>(controllers_.size()) || index == selected_)
        return;
    if (auto* old = selectedViewController(); old && old->isViewLoaded())
        old->view()->removeFromSuperview();
    selected_ = index;
    if (isViewLoaded())
        showSelected();
}

void TabBarController::loadView() {
    ViewController::loadView();
    const Rect b = view()->bounds();
    tabBar_ = std::make_shared<TabBar>(Rect(0, b.height() - TabBar::height, b.width(), TabBar::height));
    view()->addSubview(tabBar_);
    showSelected();
}

void TabBarController::showSelected() {
    if (auto* c = selectedViewController()) {
        const Rect b = view()->bounds();
        // The child fills the view above the bar and stretches with it.
        c->view()->setFrame({0, 0, b.width(), b.height() - TabBar::height});
        c->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        view()->addSubview(c->view());
    }
    if (!tabBar_)
        return;
    std::vector<std::string> titles;
    for (auto& c : controllers_)
        titles.push_back(c->title());
    // The bar's buttons are rebuilt on each show, taking the children's current titles.
    tabBar_->setTabs(titles, [this](int index) { setSelectedIndex(index); });
    tabBar_->setSelectedIndex(selected_);
    // The child's view was just added on top, so the bar is brought back above it.
    view()->bringSubviewToFront(tabBar_.get());
}

// Only the selected child is reported; unselected children are left out.
std::vector<ViewController*> TabBarController::childControllers() const {
    std::vector<ViewController*> out;
    if (auto* c = selectedViewController())
        out.push_back(c);
    return out;
}

} // namespace vx::platform::ui
