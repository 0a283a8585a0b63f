#include "platform/ui/TabBarController.hpp"

#include "platform/ui/View.hpp"

namespace vx::platform::ui {

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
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
    showSelected();
}

void TabBarController::showSelected() {
    if (auto* c = selectedViewController()) {
        const Rect b = view()->bounds();
        c->view()->setFrame({0, 0, b.width(), b.height() - 49});
        view()->addSubview(c->view());
    }
}

std::vector<ViewController*> TabBarController::childControllers() const {
    std::vector<ViewController*> out;
    if (auto* c = selectedViewController())
        out.push_back(c);
    return out;
}

} // namespace vx::platform::ui
