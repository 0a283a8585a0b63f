#pragma once

#include <functional>

namespace vx::platform::ui {

// The one listener of an object's changes (the view showing it), named by its owner so that a
// listener that went away cannot remove a newer one.
class ChangeObserver {
public:
    void set(const void* owner, std::function<void()> listener) {
        owner_ = owner;
        listener_ = std::move(listener);
    }
    void clear(const void* owner) {
        if (owner_ != owner)
            return;
        owner_ = nullptr;
        listener_ = nullptr;
    }
    void notify() const {
        if (listener_)
            listener_();
    }

private:
    const void* owner_ = nullptr;
    std::function<void()> listener_;
};

} // namespace vx::platform::ui
