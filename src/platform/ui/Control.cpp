#include "platform/ui/Control.hpp"

#include <algorithm>

namespace vx::platform::ui {

void Control::addTarget(const void* target, Action action, unsigned events) {
    entries_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    for (auto& e : entries_)
        if (e.target == target)
            e.events &= events ? ~events : 0u;
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
        entries_.end());
}

void Control::sendActionsForControlEvents(unsigned events) {
    if (!enabled_)
        return;
    const auto keep = weak_from_this().lock();
    const auto entries = entries_;
    for (const auto& e : entries)
        if ((e.events & events) && e.action)
            e.action(*this);
}

std::size_t Control::actionCount(unsigned events) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [events](const Entry& e) { return e.events & events; }));
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_)
        s |= ControlStateHighlighted;
    if (!enabled_)
        s |= ControlStateDisabled;
    if (selected_)
        s |= ControlStateSelected;
    return s;
}

} // namespace vx::platform::ui
