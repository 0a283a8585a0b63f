#pragma once

#include <functional>
#include <string>

namespace vx::platform::ui {

// An entry of the edit menu shown over a selection.
class MenuItem {
public:
    using Action = std::function<void()>;
    MenuItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}
    virtual ~MenuItem() = default;

    const std::string& title() const { return title_; }
    void tap() {
        if (action_)
            action_();
    }

private:
    std::string title_;
    Action action_;
};

} // namespace vx::platform::ui
